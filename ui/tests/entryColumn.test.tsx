import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AddFeedDialog from '../src/components/AddFeedDialog';
import Sidebar from '../src/components/Sidebar';
import { markShownRead, reloadEntryContent } from '../src/stores/entryActions';
import { useEntryStore } from '../src/stores/entryStore';
import { useFeedStore, type View } from '../src/stores/feedStore';
import { useUiStore } from '../src/stores/uiStore';
import { answer, callLog, fail, pendingMethods, take } from './support/deferredApi';
import { resetStores } from './support/stores';
import { entry } from './support/records';
import { acting, byText, mount, type, type Mounted } from './support/render';

vi.mock('../src/api', async () => ({ api: (await import('./support/deferredApi')).deferredApi }));

let mounted: Mounted | null = null;

beforeEach(() => {
  resetStores();
});
afterEach(async () => {
  await mounted?.unmount();
  mounted = null;
});

describe('"Mark all as read" marks what the list shows', () => {
  it.each([
    ['feed', 'f1', null, ['f1', undefined]],
    ['category', null, 'c1', [undefined, 'c1']],
    ['all', null, null, [undefined, undefined]],
  ] as [View, string | null, string | null, unknown[]][])(
    'view %s without a search: one mark_all_read',
    async (view, feedId, categoryId, args) => {
      useFeedStore.setState({ selectedView: view, selectedFeedId: feedId, selectedCategoryId: categoryId });
      void markShownRead();
      expect(take('markAllRead').args).toEqual(args);
      expect(pendingMethods()).toEqual([]);
    },
  );

  it.each([
    ['starred', null, '', { starred: true }],
    ['all', null, 'rust', { search: 'rust' }],
    ['feed', 'f1', 'rust', { feed_id: 'f1', search: 'rust' }],
    [null, null, 'rust', { search: 'rust' }],
  ] as [View | null, string | null, string, object][])(
    'view %s, search "%s": the unread matches one by one, then the counts',
    async (view, feedId, search, filter) => {
      useFeedStore.setState({ selectedView: view, selectedFeedId: feedId });
      useUiStore.setState({ searchQuery: search });
      useEntryStore.setState({ entries: [entry('m1'), entry('shown-only')] });
      const done = markShownRead();
      const list = await answer('getEntries', [entry('m1'), entry('m2')]);
      expect(list.args).toEqual([{ unread_only: true, ...filter, limit: 100, offset: 0 }]);
      expect((await answer('markRead')).args).toEqual(['m1']);
      expect((await answer('markRead')).args).toEqual(['m2']);
      await answer('getUnreadCounts', {});
      await done;
      expect(callLog).toEqual(['getEntries', 'markRead', 'markRead', 'getUnreadCounts']);
      expect(useEntryStore.getState().entries.map((e) => e.has_read)).toEqual([true, false]);
    },
  );

  it('before any view and with nothing listed, marks nothing', async () => {
    await markShownRead();
    expect(callLog).toEqual([]);
  });
});

describe('"Reload content"', () => {
  it('fetches the article again and saves it, although a copy is saved', async () => {
    const item = entry('e1', { has_read: true });
    useEntryStore.setState({ entries: [item], contentCache: { [item.url!]: 'old' } });
    const done = reloadEntryContent(item);
    expect(useEntryStore.getState()).toMatchObject({ selectedEntryId: 'e1', loadingContent: true });
    expect((await answer('fetchArticleContent', '<p>new</p>')).args).toEqual([item.url]);
    expect((await answer('saveEntryContent')).args).toEqual(['e1', '<p>new</p>']);
    await done;
    expect(callLog).toEqual(['fetchArticleContent', 'saveEntryContent']);
    expect(useEntryStore.getState()).toMatchObject({ fullContent: '<p>new</p>', loadingContent: false });
  });
});

describe('the add-feed dialog', () => {
  async function openAndSubmit(url: string) {
    useUiStore.setState({ showAddFeedDialog: true });
    const dialog = await mount(<AddFeedDialog />);
    await acting(() => type(dialog.container.querySelector('input')!, url));
    await acting(() =>
      dialog.container.querySelector('form')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true })),
    );
    return dialog;
  }

  it('sends the trimmed URL, shows the failure and keeps the URL', async () => {
    mounted = await openAndSubmit('  https://feeds.example/x.xml ');
    expect(byText(mounted.container, 'button', 'Adding...')).toBeTruthy();
    const call = take('addFeed');
    expect(call.args).toEqual(['https://feeds.example/x.xml', undefined]);
    await acting(() => call.reject('Failed to fetch feed: refused'));
    expect(mounted.container.textContent).toContain('Failed to fetch feed: refused');
    expect(byText(mounted.container, 'button', 'Add Feed')).toBeTruthy();
    expect(useUiStore.getState().showAddFeedDialog).toBe(true);
  });

  it('closes once the feed is added, even when a reload fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    mounted = await openAndSubmit('https://feeds.example/x.xml');
    await acting(() => answer('addFeed', { id: 'f9', isNew: true }));
    await acting(() => fail('getFeeds', 'database is locked'));
    expect(useUiStore.getState().showAddFeedDialog).toBe(false);
    expect(pendingMethods()).toEqual([]);
  });

  it('a run of an earlier opening never closes the reopened dialog', async () => {
    const first = await openAndSubmit('https://feeds.example/x.xml');
    await acting(() => useUiStore.getState().setShowAddFeedDialog(false));
    await first.unmount();
    useUiStore.setState({ showAddFeedDialog: true });
    mounted = await mount(<AddFeedDialog />);
    await acting(() => answer('addFeed', { id: 'f9', isNew: true }));
    await acting(() => answer('getFeeds', []));
    await acting(() => answer('getUnreadCounts', {}));
    expect(useUiStore.getState().showAddFeedDialog).toBe(true);
  });
});

describe('the sidebar refresh', () => {
  it('stops spinning when the refresh fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    mounted = await mount(<Sidebar />);
    const button = mounted.container.querySelector<HTMLElement>('[title="Refresh all feeds"]')!;
    await acting(() => button.click());
    expect(button.querySelector('svg')!.getAttribute('class')).toContain('animate-spin');
    await acting(() => fail('refreshAll', 'no network'));
    expect(button.querySelector('svg')!.getAttribute('class')).not.toContain('animate-spin');
  });
});
