// Offline caching: fetches and saves the readable copy of many entries ahead of reading, one at a time.
import { api } from '../api';
import type { EntryFilter, EntryWithFeed, FeedWithSubscription } from '../api/types';
import { isYouTubeUrl } from '../lib/format';

export const cachePageSize = 100;

/** Article URL to readable HTML. */
export type ContentCache = Record<string, string>;

export type ProgressCallback = (done: number, total: number) => void;

/** Every entry that matches the filter, read in pages until a short page ends the list. */
export async function fetchAllEntries(
  filter: Omit<EntryFilter, 'limit' | 'offset'>,
  pageSize: number = cachePageSize,
): Promise<EntryWithFeed[]> {
  const result: EntryWithFeed[] = [];
  let offset = 0;
  for (;;) {
    const page = await api.getEntries({ ...filter, limit: pageSize, offset });
    result.push(...page);
    if (page.length < pageSize) return result;
    offset += page.length;
  }
}

/**
 * Fetches and saves the article of every entry that has no saved copy yet, filling `cache` with
 * what it fetched. A failed fetch or save only skips its entry; a failing saved-copy check ends
 * the run (the cache keeps what was filled so far).
 */
export async function cacheEntryContents(
  list: EntryWithFeed[],
  cache: ContentCache,
  onProgress?: ProgressCallback,
): Promise<ContentCache> {
  const total = list.length;
  let done = 0;
  for (const entry of list) {
    const url = entry.url;
    if (url && !isYouTubeUrl(url)) {
      const saved = await api.getEntryContent(entry.id);
      if (!saved) {
        try {
          const html = await api.fetchArticleContent(url);
          await api.saveEntryContent(entry.id, html);
          cache[url] = html;
        } catch {
          // Tried again by the next run, or by the reader when the entry is opened.
        }
      }
    }
    done += 1;
    onProgress?.(done, total);
  }
  return cache;
}

/** The part of the entry store a caching run reads and writes. */
export interface CachingStore {
  getState(): { contentCache: ContentCache };
  setState(partial: { contentCache?: ContentCache; downloading?: boolean }): void;
}

// A run collects its own additions and merges them into the cache as it stands at the end, so
// entries cached or dropped meanwhile by the reader survive, and so does a failed run's work.
async function cachingRun(
  store: CachingStore,
  collect: () => Promise<EntryWithFeed[]>,
  onProgress: ProgressCallback | undefined,
): Promise<void> {
  store.setState({ downloading: true });
  const fetched: ContentCache = {};
  try {
    const list = await collect();
    await cacheEntryContents(list, fetched, onProgress);
  } finally {
    if (Object.keys(fetched).length > 0) {
      store.setState({
        contentCache: { ...store.getState().contentCache, ...fetched },
        downloading: false,
      });
    } else {
      store.setState({ downloading: false });
    }
  }
}

/** Every entry of one feed, read or unread, with or without a URL. */
export function downloadFeedContent(
  store: CachingStore,
  feedId: string,
  onProgress?: ProgressCallback,
): Promise<void> {
  return cachingRun(store, () => fetchAllEntries({ feed_id: feedId }), onProgress);
}

/** The unread entries of the given feeds, each article URL once, in feed order. */
export function downloadAllContent(
  store: CachingStore,
  feeds: FeedWithSubscription[],
  onProgress?: ProgressCallback,
): Promise<void> {
  return cachingRun(
    store,
    async () => {
      const seen = new Set<string>();
      const list: EntryWithFeed[] = [];
      for (const feed of feeds) {
        const entries = await fetchAllEntries({ feed_id: feed.id, unread_only: true });
        for (const entry of entries) {
          if (entry.url && !seen.has(entry.url)) {
            seen.add(entry.url);
            list.push(entry);
          }
        }
      }
      return list;
    },
    onProgress,
  );
}
