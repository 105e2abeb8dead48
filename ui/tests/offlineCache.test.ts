import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { EntryWithFeed } from '../src/api/types';
import { useEntryStore } from '../src/stores/entryStore';
import { useFeedStore } from '../src/stores/feedStore';
import { cacheEntryContents, fetchAllEntries } from '../src/stores/offlineCache';
import { backend, callsOf, resetBackend } from './support/fakeBackend';
import { resetStores } from './support/stores';
import { entry, feed } from './support/records';

vi.mock('../src/api', async () => ({ api: (await import('./support/fakeBackend')).fakeApi }));

const YT = 'https://www.youtube.com/watch?v=abc';

beforeEach(() => {
  resetBackend();
  resetStores();
});

function many(count: number, feedId = 'f1'): EntryWithFeed[] {
  return Array.from({ length: count }, (_, i) =>
    entry(`${feedId}-${i}`, { feed_id: feedId, url: `https://example.test/${feedId}/${i}` }),
  );
}

describe('fetchAllEntries', () => {
  it.each([
    [0, 100, [0]],
    [99, 100, [0]],
    [100, 100, [0, 100]],
    [101, 100, [0, 100]],
    [250, 100, [0, 100, 200]],
    [5, 2, [0, 2, 4]],
  ])('%i entries in pages of %i ask at offsets %j', async (total, pageSize, offsets) => {
    backend.entries = many(total);
    const result = await fetchAllEntries({ feed_id: 'f1', unread_only: true }, pageSize);
    expect(result.map((e) => e.id)).toEqual(backend.entries.map((e) => e.id));
    expect(callsOf('getEntries')).toEqual(
      offsets.map((offset) => [{ feed_id: 'f1', unread_only: true, limit: pageSize, offset }]),
    );
  });
});

describe('cacheEntryContents', () => {
  type Case = {
    name: string;
    entry: EntryWithFeed;
    setup?: () => void;
    commands: string[];
    cached: boolean;
  };
  const url = 'https://example.test/a';
  const cases: Case[] = [
    { name: 'an entry without URL', entry: entry('e', { url: null }), commands: [], cached: false },
    { name: 'a YouTube entry', entry: entry('e', { url: YT }), commands: [], cached: false },
    {
      name: 'an already saved copy',
      entry: entry('e', { url }),
      setup: () => (backend.saved.e = '<p>saved</p>'),
      commands: ['getEntryContent'],
      cached: false,
    },
    {
      name: 'an empty saved copy',
      entry: entry('e', { url }),
      setup: () => (backend.saved.e = ''),
      commands: ['getEntryContent', 'fetchArticleContent', 'saveEntryContent'],
      cached: true,
    },
    {
      name: 'a failed fetch',
      entry: entry('e', { url }),
      setup: () => backend.fetchFails.add(url),
      commands: ['getEntryContent', 'fetchArticleContent'],
      cached: false,
    },
    {
      name: 'a failed save',
      entry: entry('e', { url }),
      setup: () => backend.saveFails.add('e'),
      commands: ['getEntryContent', 'fetchArticleContent', 'saveEntryContent'],
      cached: false,
    },
  ];

  it.each(cases)('$name', async ({ entry: item, setup, commands, cached }) => {
    setup?.();
    const progress: [number, number][] = [];
    const cache = await cacheEntryContents([item], {}, (done, total) => progress.push([done, total]));
    expect(backend.calls.map((c) => c.method)).toEqual(commands);
    expect(cache).toEqual(cached ? { [url]: `<p>article at ${url}</p>` } : {});
    expect(progress).toEqual([[1, 1]]);
  });

  it('counts failures as done and goes on with the next entry', async () => {
    const list = [entry('a', { url: 'https://x.test/a' }), entry('b', { url: 'https://x.test/b' })];
    backend.fetchFails.add('https://x.test/a');
    const progress: [number, number][] = [];
    const cache = await cacheEntryContents(list, {}, (d, t) => progress.push([d, t]));
    expect(Object.keys(cache)).toEqual(['https://x.test/b']);
    expect(backend.saved).toEqual({ b: '<p>article at https://x.test/b</p>' });
    expect(progress).toEqual([[1, 2], [2, 2]]);
  });
});

describe('caching runs', () => {
  it('one feed: read and unread, URL-less entries counted, articles land in the cache', async () => {
    backend.entries = [
      entry('a', { url: 'https://x.test/a', has_read: true }),
      entry('b', { url: null }),
      entry('c', { url: YT }),
      entry('other', { feed_id: 'f2', url: 'https://x.test/other' }),
    ];
    const totals: number[] = [];
    const run = useEntryStore.getState().downloadFeedContent('f1', (_d, total) => totals.push(total));
    expect(useEntryStore.getState().downloading).toBe(true);
    await run;
    expect(totals).toEqual([3, 3, 3]);
    expect(callsOf('fetchArticleContent')).toEqual([['https://x.test/a']]);
    expect(useEntryStore.getState()).toMatchObject({
      downloading: false,
      contentCache: { 'https://x.test/a': '<p>article at https://x.test/a</p>' },
    });
  });

  it('all feeds: unread only, each URL once, URL-less entries left out of the total', async () => {
    useFeedStore.setState({ feeds: [feed('f1'), feed('f2')] });
    backend.entries = [
      entry('a1', { feed_id: 'f1', url: 'https://x.test/shared' }),
      entry('a2', { feed_id: 'f1', url: null }),
      entry('a3', { feed_id: 'f1', url: 'https://x.test/read', has_read: true }),
      entry('b1', { feed_id: 'f2', url: 'https://x.test/shared' }),
      entry('b2', { feed_id: 'f2', url: YT }),
    ];
    const progress: [number, number][] = [];
    await useEntryStore.getState().downloadAllContent((d, t) => progress.push([d, t]));
    expect(progress).toEqual([[1, 2], [2, 2]]);
    expect(callsOf('getEntries').map(([f]) => f)).toEqual([
      { feed_id: 'f1', unread_only: true, limit: 100, offset: 0 },
      { feed_id: 'f2', unread_only: true, limit: 100, offset: 0 },
    ]);
    expect(callsOf('fetchArticleContent')).toEqual([['https://x.test/shared']]);
    expect(callsOf('getEntryContent')).toEqual([['a1']]);
  });

  it('with nothing to do reports nothing and ends at once', async () => {
    const progress = vi.fn();
    await useEntryStore.getState().downloadAllContent(progress);
    expect(progress).not.toHaveBeenCalled();
    expect(useEntryStore.getState().downloading).toBe(false);
  });

  it('merges into the cache as it stands at the end, keeping changes made meanwhile', async () => {
    useEntryStore.setState({ contentCache: { 'https://x.test/old': 'old', 'https://x.test/gone': 'gone' } });
    backend.entries = [entry('a', { url: 'https://x.test/a' })];
    backend.during = (method) => {
      if (method !== 'saveEntryContent') return;
      // The reader caches another article and "Reload content" drops one while the run waits.
      useEntryStore.setState((s) => {
        const next: Record<string, string> = { ...s.contentCache, 'https://x.test/read': 'read' };
        delete next['https://x.test/gone'];
        return { contentCache: next };
      });
    };
    await useEntryStore.getState().downloadFeedContent('f1');
    expect(useEntryStore.getState().contentCache).toEqual({
      'https://x.test/old': 'old',
      'https://x.test/read': 'read',
      'https://x.test/a': '<p>article at https://x.test/a</p>',
    });
  });

  it('a failing run rejects, keeps what it cached and is no longer downloading', async () => {
    backend.entries = [entry('a', { url: 'https://x.test/a' }), entry('b', { url: 'https://x.test/b' })];
    backend.checkFails.add('b');
    await expect(useEntryStore.getState().downloadFeedContent('f1')).rejects.toBe('cannot read b');
    expect(useEntryStore.getState()).toMatchObject({
      downloading: false,
      contentCache: { 'https://x.test/a': '<p>article at https://x.test/a</p>' },
    });
  });
});
