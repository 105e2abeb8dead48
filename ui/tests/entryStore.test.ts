import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { EntryFilter } from '../src/api/types';
import { useEntryStore } from '../src/stores/entryStore';
import { useFeedStore, type View } from '../src/stores/feedStore';
import { useUiStore } from '../src/stores/uiStore';
import { answer, callLog, fail, pendingMethods, settle, take } from './support/deferredApi';
import { resetStores } from './support/stores';
import { entries, entry } from './support/records';

vi.mock('../src/api', async () => ({ api: (await import('./support/deferredApi')).deferredApi }));

const store = () => useEntryStore.getState();

beforeEach(() => {
  resetStores();
});

describe('list filter', () => {
  type Case = [View | null, string | null, string | null, string, EntryFilter];
  const cases: Case[] = [
    [null, null, null, '', { limit: 50, offset: 0 }],
    ['all', null, null, '', { limit: 50, offset: 0 }],
    ['starred', null, null, '', { limit: 50, offset: 0, starred: true }],
    ['feed', 'f1', null, '', { limit: 50, offset: 0, feed_id: 'f1' }],
    ['feed', null, null, '', { limit: 50, offset: 0 }],
    ['category', null, 'c1', '', { limit: 50, offset: 0, category_id: 'c1' }],
    ['category', null, null, '', { limit: 50, offset: 0 }],
    ['all', null, null, 'rust', { limit: 50, offset: 0, search: 'rust' }],
    ['feed', 'f1', null, '  ', { limit: 50, offset: 0, feed_id: 'f1', search: '  ' }],
    ['starred', null, null, ' x ', { limit: 50, offset: 0, starred: true, search: ' x ' }],
  ];

  it.each(cases)('view %s, feed %s, category %s, search "%s"', async (view, f, c, q, expected) => {
    useFeedStore.setState({ selectedView: view, selectedFeedId: f, selectedCategoryId: c });
    useUiStore.setState({ searchQuery: q });
    const done = store().loadEntries();
    expect(take('getEntries').args).toEqual([expected]);
    void done;
  });
});

describe('paging', () => {
  it('appends pages at the next offset; a full page keeps hasMore, the empty one after it ends it', async () => {
    const first = store().loadEntries();
    expect(store().loading).toBe(true);
    await answer('getEntries', entries(50));
    await first;
    expect(store()).toMatchObject({ offset: 50, hasMore: true, loading: false });

    const second = store().loadMore();
    expect(pendingMethods()).toEqual(['getEntries']);
    const call = await answer('getEntries', []);
    await second;
    expect(call.args[0]).toEqual({ limit: 50, offset: 50 });
    expect(store().entries).toHaveLength(50);
    expect(store()).toMatchObject({ offset: 50, hasMore: false, loading: false });
  });

  it('resets to the first page and replaces the list', async () => {
    useEntryStore.setState({ entries: entries(60, 'old'), offset: 60, hasMore: true });
    const done = store().loadEntries(true);
    await answer('getEntries', entries(3));
    await done;
    expect(store()).toMatchObject({ offset: 3, hasMore: false });
    expect(store().entries.map((e) => e.id)).toEqual(['e0', 'e1', 'e2']);
  });

  it('drops a late page of the previous view instead of appending it', async () => {
    useEntryStore.setState({ entries: entries(50, 'a'), offset: 50 });
    const oldPage = store().loadMore();
    useFeedStore.getState().selectStarred();
    const fresh = store().loadEntries(true);
    await answer('getEntries', entries(50, 'a-late')); // the old view's page comes first...
    expect(store().loading).toBe(true); // ...and is not the load the list waits for
    await answer('getEntries', entries(2, 'star'));
    await Promise.all([oldPage, fresh]);
    expect(store().entries.map((e) => e.id)).toEqual(['star0', 'star1']);
    expect(store()).toMatchObject({ offset: 2, hasMore: false, loading: false });
  });

  it('drops an older reset answer that arrives after a newer one', async () => {
    useUiStore.setState({ searchQuery: 'a' });
    const first = store().loadEntries();
    useUiStore.setState({ searchQuery: 'ab' });
    const second = store().loadEntries();
    const older = take('getEntries');
    await answer('getEntries', [entry('ab')]);
    older.resolve([entry('a1'), entry('a2')]);
    await Promise.all([first, second]);
    expect(store().entries.map((e) => e.id)).toEqual(['ab']);
  });

  it('clears loading when the load fails', async () => {
    const done = store().loadEntries();
    await fail('getEntries', 'database is locked');
    await expect(done).rejects.toBe('database is locked');
    expect(store().loading).toBe(false);
  });
});

describe('selectEntry', () => {
  const youtube = 'https://www.youtube.com/watch?v=abc';
  type Step = [method: string, result: 'ok' | 'fail', value?: unknown];
  interface Case {
    name: string;
    list?: ReturnType<typeof entry>[];
    id?: string;
    cache?: Record<string, string>;
    steps: Step[];
    fullContent: string;
    cached?: string | null;
    saved?: boolean;
  }
  const url = 'https://example.test/articles/e1';
  const cases: Case[] = [
    { name: 'an id that is not loaded', id: 'missing', steps: [], fullContent: '' },
    {
      name: 'a read entry without a URL', list: [entry('e1', { has_read: true, url: null })],
      steps: [], fullContent: '<p>own e1</p>',
    },
    {
      name: 'an unread YouTube entry',
      list: [entry('e1', { url: youtube, content: 'video description' })],
      steps: [['markRead', 'ok', null], ['getUnreadCounts', 'ok', {}]],
      fullContent: 'video description',
    },
    {
      name: 'an article in the cache', list: [entry('e1', { has_read: true })],
      cache: { [url]: '<p>cached</p>' }, steps: [], fullContent: '<p>cached</p>',
    },
    {
      name: 'an empty cache slot counts as none', list: [entry('e1', { has_read: true })],
      cache: { [url]: '' }, steps: [['getEntryContent', 'ok', '<p>saved</p>']],
      fullContent: '<p>saved</p>', cached: '<p>saved</p>',
    },
    {
      name: 'a saved copy, even with a different list copy',
      list: [entry('e1', { has_read: true, readable_content: '<p>stale</p>' })],
      steps: [['getEntryContent', 'ok', '<p>saved</p>']],
      fullContent: '<p>saved</p>', cached: '<p>saved</p>',
    },
    {
      name: 'no saved copy: fetched and saved', list: [entry('e1')],
      steps: [
        ['markRead', 'ok', null], ['getUnreadCounts', 'ok', {}],
        ['getEntryContent', 'ok', null], ['fetchArticleContent', 'ok', '<p>fetched</p>'],
      ],
      fullContent: '<p>fetched</p>', cached: '<p>fetched</p>', saved: true,
    },
    {
      name: 'an empty saved copy counts as none', list: [entry('e1', { has_read: true })],
      steps: [['getEntryContent', 'ok', ''], ['fetchArticleContent', 'ok', '<p>fetched</p>']],
      fullContent: '<p>fetched</p>', cached: '<p>fetched</p>', saved: true,
    },
    {
      name: 'a failed saved-copy read shows the own content', list: [entry('e1', { has_read: true })],
      steps: [['getEntryContent', 'fail', 'db error']],
      fullContent: '<p>own e1</p>', cached: null,
    },
    {
      name: 'a failed fetch shows the own content and keeps nothing',
      list: [entry('e1', { has_read: true, content: null })],
      steps: [['getEntryContent', 'ok', null], ['fetchArticleContent', 'fail', 'HTTP 404']],
      fullContent: '', cached: null,
    },
  ];

  it.each(cases)('$name', async (c) => {
    useEntryStore.setState({ entries: c.list ?? [], contentCache: c.cache ?? {} });
    const done = store().selectEntry(c.id ?? 'e1');
    expect(store().selectedEntryId).toBe(c.id ?? 'e1');
    expect(store().selectedEntry?.id).toBe(c.list ? 'e1' : undefined);
    for (const [method, result, value] of c.steps) {
      await settle();
      expect(store().loadingContent).toBe(true);
      expect(pendingMethods()).toEqual([method]);
      if (result === 'ok') await answer(method, value);
      else await fail(method, value as string);
    }
    await done;
    const saves = c.saved ? ['saveEntryContent'] : [];
    expect(callLog).toEqual([...c.steps.map(([m]) => m), ...saves]);
    if (c.saved) expect(take('saveEntryContent').args).toEqual(['e1', c.fullContent]);
    expect(store()).toMatchObject({ fullContent: c.fullContent, loadingContent: false });
    if (c.cached !== undefined) expect(store().contentCache[url]).toBe(c.cached ?? undefined);
  });

  it('marks an unread entry read in the list and the reader before the content arrives', async () => {
    const list = [entry('e1'), entry('e2')];
    useEntryStore.setState({ entries: list });
    const done = store().selectEntry('e1');
    await answer('markRead', null);
    expect(store().entries[0].has_read).toBe(true);
    expect(store().selectedEntry?.has_read).toBe(true);
    expect(store().entries[1]).toBe(list[1]);
    await answer('getUnreadCounts', { f1: 1 });
    expect(useFeedStore.getState().unreadCounts).toEqual({ f1: 1 });
    expect(store().loadingContent).toBe(true);
    await answer('getEntryContent', '<p>x</p>');
    await done;
  });

  it('still loads the article when mark_read fails, then reports the failure', async () => {
    useEntryStore.setState({ entries: [entry('e1')] });
    const done = store().selectEntry('e1');
    await fail('markRead', 'database is locked');
    await answer('getEntryContent', '<p>saved</p>');
    await expect(done).rejects.toBe('database is locked');
    expect(store()).toMatchObject({ fullContent: '<p>saved</p>', loadingContent: false });
    expect(store().entries[0].has_read).toBe(false);
  });

  it('a superseded selection never writes the reader, but caches and saves what it fetched', async () => {
    const b = 'https://example.test/articles/e2';
    useEntryStore.setState({
      entries: [entry('e1', { has_read: true }), entry('e2', { has_read: true })],
      contentCache: { [b]: '<p>B</p>' },
    });
    const first = store().selectEntry('e1');
    await answer('getEntryContent', null);
    const fetch = take('fetchArticleContent');
    await store().selectEntry('e2');
    expect(store()).toMatchObject({ fullContent: '<p>B</p>', loadingContent: false });
    fetch.resolve('<p>A, late</p>');
    await first;
    expect(store()).toMatchObject({ selectedEntryId: 'e2', fullContent: '<p>B</p>' });
    expect(store().selectedEntry?.id).toBe('e2');
    expect(store().contentCache[url]).toBe('<p>A, late</p>');
    expect(take('saveEntryContent').args).toEqual(['e1', '<p>A, late</p>']);
  });

  it('a late answer after the reader was closed leaves it closed', async () => {
    useEntryStore.setState({ entries: [entry('e1', { has_read: true })] });
    const done = store().selectEntry('e1');
    store().clearSelection();
    await answer('getEntryContent', '<p>late</p>');
    await done;
    expect(store()).toMatchObject({ selectedEntryId: null, selectedEntry: null, fullContent: null });
  });
});

describe('navigation', () => {
  type Case = [string, string | null, 'next' | 'prev', string | null];
  const cases: Case[] = [
    ['nothing selected', null, 'next', null],
    ['nothing selected', null, 'prev', null],
    ['the middle entry', 'e1', 'next', 'e2'],
    ['the middle entry', 'e1', 'prev', 'e0'],
    ['the last entry', 'e2', 'next', 'e2'],
    ['the first entry', 'e0', 'prev', 'e0'],
    ['an entry not in the list', 'gone', 'next', 'e0'],
    ['an entry not in the list', 'gone', 'prev', 'gone'],
  ];

  it.each(cases)('%s, %s: %s selects %s', (_, selected, direction, expected) => {
    useEntryStore.setState({
      entries: entries(3).map((e) => ({ ...e, has_read: true, url: null })),
      selectedEntryId: selected,
      hasMore: true,
    });
    if (direction === 'next') store().navigateNext();
    else store().navigatePrev();
    expect(store().selectedEntryId).toBe(expected);
    expect(callLog).toEqual([]); // no further page is loaded at the end
  });
});

describe('marking and caches', () => {
  it('markAllRead marks every loaded entry in any view, then reloads the counts', async () => {
    useEntryStore.setState({ entries: [entry('a'), entry('b', { feed_id: 'other' })] });
    const done = store().markAllRead(undefined, 'c1');
    const call = await answer('markAllRead', null);
    expect(call.args).toEqual([undefined, 'c1']);
    await answer('getUnreadCounts', {});
    await done;
    expect(callLog).toEqual(['markAllRead', 'getUnreadCounts']);
    expect(store().entries.every((e) => e.has_read)).toBe(true);
  });

  it('toggleStar flips the list item and the open entry, reloading nothing', async () => {
    useEntryStore.setState({ entries: [entry('a')], selectedEntryId: 'a', selectedEntry: entry('a') });
    const done = store().toggleStar('a');
    await answer('toggleStar', null);
    await done;
    expect(store().entries[0].starred).toBe(true);
    expect(store().selectedEntry?.starred).toBe(true);
    expect(callLog).toEqual(['toggleStar']);
  });

  it('clearCacheForFeed drops only the loaded entries of that feed', () => {
    const cache = {
      'https://example.test/articles/a': 'A',
      'https://example.test/articles/b': 'B',
      'https://example.test/not-loaded': 'C',
    };
    useEntryStore.setState({
      entries: [entry('a'), entry('b', { feed_id: 'f2' }), entry('n', { url: null })],
      contentCache: cache,
    });
    store().clearCacheForFeed('f3');
    expect(store().contentCache).toBe(cache);
    store().clearCacheForFeed('f1');
    expect(store().contentCache).toEqual({
      'https://example.test/articles/b': 'B',
      'https://example.test/not-loaded': 'C',
    });
    store().clearCacheForEntry('b');
    expect(Object.keys(store().contentCache)).toEqual(['https://example.test/not-loaded']);
  });
});
