// An in-memory backend behind the api object for view and caching tests: entries by feed, saved
// copies, article pages, chosen failures, and a log of every call.
import type { Api } from '../../src/api';
import type { EntryFilter, EntryWithFeed } from '../../src/api/types';

export interface Backend {
  entries: EntryWithFeed[];
  saved: Record<string, string>;
  /** Article URLs whose fetch fails. */
  fetchFails: Set<string>;
  /** Entry ids whose save fails, and whose saved-copy check fails. */
  saveFails: Set<string>;
  checkFails: Set<string>;
  calls: { method: string; args: unknown[] }[];
  /** Runs inside a call before it answers, to change things while a run is under way. */
  during?: (method: string, args: unknown[]) => void;
}

export const backend: Backend = {
  entries: [],
  saved: {},
  fetchFails: new Set(),
  saveFails: new Set(),
  checkFails: new Set(),
  calls: [],
};

export function resetBackend(): void {
  backend.entries = [];
  backend.saved = {};
  backend.fetchFails = new Set();
  backend.saveFails = new Set();
  backend.checkFails = new Set();
  backend.calls = [];
  backend.during = undefined;
}

export function callsOf(method: string): unknown[][] {
  return backend.calls.filter((call) => call.method === method).map((call) => call.args);
}

function listEntries(filter: EntryFilter): EntryWithFeed[] {
  const matching = backend.entries.filter(
    (entry) =>
      (!filter.feed_id || entry.feed_id === filter.feed_id) &&
      (!filter.unread_only || !entry.has_read) &&
      (!filter.starred || entry.starred) &&
      (!filter.search || (entry.title ?? '').includes(filter.search)),
  );
  const offset = filter.offset ?? 0;
  return matching.slice(offset, offset + (filter.limit ?? 50));
}

const answers: Partial<Record<keyof Api, (...args: never[]) => unknown>> = {
  getEntries: (filter: EntryFilter) => listEntries(filter),
  getEntryContent: (id: string) => {
    if (backend.checkFails.has(id)) throw `cannot read ${id}`;
    return backend.saved[id] ?? null;
  },
  fetchArticleContent: (url: string) => {
    if (backend.fetchFails.has(url)) throw `Failed to fetch ${url}`;
    return `<p>article at ${url}</p>`;
  },
  saveEntryContent: (id: string, content: string) => {
    if (backend.saveFails.has(id)) throw `cannot save ${id}`;
    backend.saved[id] = content;
    return null;
  },
  getFeeds: () => [],
  getCategories: () => [],
  getUnreadCounts: () => ({}),
  getSetting: () => null,
};

export const fakeApi = new Proxy({} as Api, {
  get(_target, method: string) {
    return async (...args: unknown[]) => {
      backend.calls.push({ method, args });
      backend.during?.(method, args);
      const answer = answers[method as keyof Api] as ((...a: unknown[]) => unknown) | undefined;
      return answer ? answer(...args) : null;
    };
  },
});

/** Stands in for the bridge's listen: subscribes to nothing and unsubscribes from nothing. */
export async function fakeListen(): Promise<() => Promise<void>> {
  return async () => {};
}
