import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useFeedStore, type FeedState } from '../src/stores/feedStore';
import { useEntryStore } from '../src/stores/entryStore';
import { answer, callLog, fail, pendingMethods, settle, take } from './support/deferredApi';
import { feed } from './support/records';
import { resetStores } from './support/stores';

vi.mock('../src/api', async () => ({ api: (await import('./support/deferredApi')).deferredApi }));

beforeEach(() => {
  resetStores();
});

describe('selection', () => {
  type Case = [string, (s: FeedState) => void, Partial<FeedState>];
  const cases: Case[] = [
    ['selectFeed', (s) => s.selectFeed('b'), {
      selectedView: 'feed', selectedFeedId: 'b', selectedCategoryId: null, multiSelectedFeedIds: [],
    }],
    ['selectCategory', (s) => s.selectCategory('c1'), {
      selectedView: 'category', selectedFeedId: null, selectedCategoryId: 'c1',
      multiSelectedFeedIds: ['a', 'b', 'c'],
    }],
    ['selectAll', (s) => s.selectAll(), {
      selectedView: 'all', selectedFeedId: null, selectedCategoryId: null,
      multiSelectedFeedIds: ['a', 'b', 'c'],
    }],
    ['selectStarred', (s) => s.selectStarred(), {
      selectedView: 'starred', selectedFeedId: null, selectedCategoryId: null,
      multiSelectedFeedIds: ['a', 'b', 'c'],
    }],
    ['toggleSelectFeed keeps the view', (s) => s.toggleSelectFeed('d'), {
      selectedView: 'feed', selectedFeedId: 'x', multiSelectedFeedIds: ['a', 'b', 'c', 'd'],
    }],
    ['clearSelection keeps the view', (s) => s.clearSelection(), {
      selectedView: 'feed', selectedFeedId: 'x', multiSelectedFeedIds: [],
    }],
  ];

  it.each(cases)('%s, starting from feed x with a, b and c multi-selected', (_, act, expected) => {
    useFeedStore.setState({
      selectedView: 'feed',
      selectedFeedId: 'x',
      multiSelectedFeedIds: ['a', 'b', 'c'],
    });
    act(useFeedStore.getState());
    expect(useFeedStore.getState()).toMatchObject(expected);
    expect(callLog).toEqual([]);
  });

  it('toggles ids in pick order and selects every feed in list order', () => {
    const s = () => useFeedStore.getState();
    s().toggleSelectFeed('a');
    s().toggleSelectFeed('b');
    s().toggleSelectFeed('a');
    expect(s().multiSelectedFeedIds).toEqual(['b']);
    s().selectAllFeeds();
    expect(s().multiSelectedFeedIds).toEqual([]);
    useFeedStore.setState({ feeds: [feed('z'), feed('y')] });
    s().selectAllFeeds();
    expect(s().multiSelectedFeedIds).toEqual(['z', 'y']);
  });
});

describe('changes and what they reload', () => {
  // Each step is answered in turn; the commands must come in exactly this order, one at a time.
  type Case = [string, (s: FeedState) => Promise<unknown>, string[]];
  const cases: Case[] = [
    ['addFeed', (s) => s.addFeed('https://a.test/feed'), ['addFeed', 'getFeeds', 'getUnreadCounts']],
    ['removeFeed', (s) => s.removeFeed('a'), ['removeFeed', 'getFeeds', 'getUnreadCounts']],
    ['refreshFeed', (s) => s.refreshFeed('a'), ['refreshFeed', 'getUnreadCounts']],
    ['refreshAll', (s) => s.refreshAll(), ['refreshAll', 'getUnreadCounts']],
    ['createCategory', (s) => s.createCategory('News'), ['createCategory', 'getCategories']],
    ['renameCategory', (s) => s.renameCategory('c1', 'Old'), ['renameCategory', 'getCategories']],
    ['deleteCategory', (s) => s.deleteCategory('c1'),
      ['deleteCategory', 'getCategories', 'getFeeds']],
    ['removeMultipleFeeds', (s) => s.removeMultipleFeeds(['a', 'b']),
      ['removeFeed', 'removeFeed', 'getFeeds', 'getUnreadCounts']],
  ];

  it.each(cases)('%s', async (_, act, expected) => {
    const done = act(useFeedStore.getState());
    for (const method of expected) {
      await settle();
      expect(pendingMethods()).toEqual([method]);
      await answer(method, method === 'getFeeds' || method === 'getCategories' ? [] : null);
    }
    await done;
    expect(callLog).toEqual(expected);
  });

  it('stops at a failed command and reloads nothing', async () => {
    const done = useFeedStore.getState().addFeed('https://a.test/feed');
    await fail('addFeed', 'Network error');
    await expect(done).rejects.toBe('Network error');
    expect(callLog).toEqual(['addFeed']);
  });

  it('createCategory resolves to the new id only after the categories are reloaded', async () => {
    let id: string | undefined;
    const done = useFeedStore.getState().createCategory('News').then((v) => (id = v));
    await answer('createCategory', 'c-new');
    expect(id).toBeUndefined();
    await answer('getCategories', [{ id: 'c-new', name: 'News', sort_order: 0 }]);
    await done;
    expect(id).toBe('c-new');
    expect(useFeedStore.getState().categories).toHaveLength(1);
  });

  it('removing feeds never changes the view', async () => {
    useFeedStore.setState({ selectedView: 'feed', selectedFeedId: 'a', feeds: [feed('a')] });
    const done = useFeedStore.getState().removeFeed('a');
    await answer('removeFeed', null);
    await answer('getFeeds', []);
    await answer('getUnreadCounts', {});
    await done;
    expect(useFeedStore.getState()).toMatchObject({
      selectedView: 'feed', selectedFeedId: 'a', feeds: [],
    });
  });
});

describe('removeMultipleFeeds', () => {
  it('removes one feed at a time, dropping each cache first, then clears the selection', async () => {
    const steps: string[] = [];
    useEntryStore.setState({ clearCacheForFeed: (id: string) => void steps.push(`clear ${id}`) });
    useFeedStore.setState({ multiSelectedFeedIds: ['a', 'b'] });
    const done = useFeedStore.getState().removeMultipleFeeds(['a', 'b']);
    for (let removed = 0; removed < 2; removed++) {
      await settle();
      expect(pendingMethods()).toEqual(['removeFeed']);
      const call = take('removeFeed');
      steps.push(`remove ${call.args[0]}`);
      call.resolve(null);
    }
    await settle();
    expect(steps).toEqual(['clear a', 'remove a', 'clear b', 'remove b']);
    expect(useFeedStore.getState().multiSelectedFeedIds).toEqual([]);
    await answer('getFeeds', []);
    await answer('getUnreadCounts', {});
    await done;
  });

  it('stops at the failing id, reloads what the database holds and rejects with its text', async () => {
    const clearCacheForFeed = vi.fn();
    useEntryStore.setState({ clearCacheForFeed });
    useFeedStore.setState({ multiSelectedFeedIds: ['a', 'b', 'c'] });
    const done = useFeedStore.getState().removeMultipleFeeds(['a', 'b', 'c']);
    await answer('removeFeed', null);
    const failing = await fail('removeFeed', 'Feed is locked');
    expect(failing.args).toEqual(['b']);
    await answer('getFeeds', [feed('b'), feed('c')]);
    await answer('getUnreadCounts', { b: 2 });
    await expect(done).rejects.toBe('Feed is locked');
    expect(callLog).toEqual(['removeFeed', 'removeFeed', 'getFeeds', 'getUnreadCounts']);
    expect(clearCacheForFeed.mock.calls).toEqual([['a'], ['b']]);
    const state = useFeedStore.getState();
    expect(state.multiSelectedFeedIds).toEqual(['a', 'b', 'c']);
    expect(state.feeds.map((f) => f.id)).toEqual(['b', 'c']);
    expect(state.unreadCounts).toEqual({ b: 2 });
  });
});

describe('local updates', () => {
  const start = () => {
    const feeds = [feed('a', { category_id: 'c1' }), feed('b', { category_id: 'c1' }), feed('c')];
    useFeedStore.setState({ feeds });
    return feeds;
  };

  it('moves the feed before the command answers and keeps the other items', async () => {
    const before = start();
    const done = useFeedStore.getState().moveFeedToCategory('sub-b', null);
    const after = useFeedStore.getState().feeds;
    expect(after[1].category_id).toBeNull();
    expect(after[0]).toBe(before[0]);
    expect(after[2]).toBe(before[2]);
    const call = take('moveFeedToCategory');
    expect(call.args).toEqual(['sub-b', null]);
    call.resolve(null);
    await done;
    expect(useFeedStore.getState().feeds[1].category_id).toBeNull();
  });

  it('puts a feed back in its category when the move fails', async () => {
    start();
    const done = useFeedStore.getState().moveFeedToCategory('sub-a', 'c2');
    useFeedStore.setState({ unreadCounts: { a: 1 } }); // a write meanwhile must survive
    await fail('moveFeedToCategory', 'no such category');
    await expect(done).rejects.toBe('no such category');
    expect(useFeedStore.getState().feeds[0].category_id).toBe('c1');
    expect(useFeedStore.getState().unreadCounts).toEqual({ a: 1 });
  });

  it('renames only after the command succeeded, and not at all when it fails', async () => {
    start();
    const done = useFeedStore.getState().renameFeed('sub-a', 'Mine');
    expect(useFeedStore.getState().feeds[0].custom_title).toBeNull();
    await answer('renameFeed', null);
    await done;
    expect(useFeedStore.getState().feeds[0].custom_title).toBe('Mine');

    const failed = useFeedStore.getState().renameFeed('sub-a', null);
    await fail('renameFeed', 'db error');
    await expect(failed).rejects.toBe('db error');
    expect(useFeedStore.getState().feeds[0].custom_title).toBe('Mine');
  });

  it('sends the command for an unknown subscription and changes nothing', async () => {
    const before = start();
    const done = useFeedStore.getState().renameFeed('sub-zzz', 'X');
    await answer('renameFeed', null);
    await done;
    expect(useFeedStore.getState().feeds).toBe(before);
    expect(callLog).toEqual(['renameFeed']);
  });
});
