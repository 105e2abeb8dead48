import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from '../src/components/App';
import { useEntryStore } from '../src/stores/entryStore';
import { useFeedStore } from '../src/stores/feedStore';
import { useUiStore } from '../src/stores/uiStore';
import { resetBackend } from './support/fakeBackend';
import { installFakeMatchMedia } from './support/fakeMatchMedia';
import { resetStores } from './support/stores';
import { entry, feed } from './support/records';
import { acting, key, mount, type Mounted } from './support/render';

vi.mock('../src/api', async () => {
  const fake = await import('./support/fakeBackend');
  return { api: fake.fakeApi, listen: fake.fakeListen };
});


// Every store action the keys may start is wrapped so the test sees which ran, with what.
const spied: Record<'entries' | 'feeds' | 'ui', string[]> = {
  entries: ['navigateNext', 'navigatePrev', 'selectEntry', 'markRead', 'toggleStar', 'clearSelection'],
  feeds: ['refreshAll', 'selectAllFeeds', 'clearSelection', 'setEditingFeedId', 'setEditingCategoryId'],
  ui: ['setShowAddFeedDialog', 'setShowDeleteConfirm', 'setShowFuzzyFinder', 'toggleSidebar'],
};
const stores = { entries: useEntryStore, feeds: useFeedStore, ui: useUiStore };
let log: string[] = [];

function wrapActions(): void {
  for (const name of ['entries', 'feeds', 'ui'] as const) {
    const store = stores[name];
    const state = store.getState() as unknown as Record<string, (...a: unknown[]) => unknown>;
    const patch: Record<string, unknown> = {};
    for (const action of spied[name]) {
      const real = state[action];
      patch[action] = (...args: unknown[]) => {
        log.push(`${name}.${action}(${args.map((a) => JSON.stringify(a)).join(',')})`);
        return real(...args);
      };
    }
    (store.setState as (p: object) => void)(patch);
  }
}

let mounted: Mounted | null = null;

beforeEach(async () => {
  resetBackend();
  installFakeMatchMedia();
  resetStores();
  mounted = await mount(<App />);
  await acting(() => {
    useEntryStore.setState({ entries: [entry('e1'), entry('e2')] });
    useFeedStore.setState({
      feeds: [feed('f1'), feed('f2')],
      categories: [{ id: 'c1', name: 'Tech', sort_order: 0 }],
    });
    wrapActions();
  });
  log = [];
});

afterEach(async () => {
  await mounted?.unmount();
  mounted = null;
});

const openReader = () => useEntryStore.setState({ selectedEntryId: 'e1', selectedEntry: entry('e1') });
const multi = (...ids: string[]) => () => useFeedStore.setState({ multiSelectedFeedIds: ids });
const both = (...steps: (() => void)[]) => () => steps.forEach((step) => step());
const feedRow = () => document.querySelector<HTMLElement>('[role=treeitem]')!;
const readerShown = () => document.querySelector('[title="Toggle star (s)"]') !== null;

type Target = 'body' | 'search' | 'select';
interface Case {
  name: string;
  given?: () => void;
  press: KeyboardEventInit;
  target?: Target;
  calls: string[];
  prevented: boolean;
  then?: () => void;
}

const cases: Case[] = [
  { name: 'j steps to the next entry', given: openReader, press: { key: 'j' }, calls: ['entries.navigateNext()', 'entries.selectEntry("e2")'], prevented: true },
  { name: 'ArrowDown with nothing open opens the first', press: { key: 'ArrowDown' }, calls: ['entries.selectEntry("e1")'], prevented: true },
  { name: 'Shift+ArrowDown acts as ArrowDown', press: { key: 'ArrowDown', shiftKey: true }, calls: ['entries.selectEntry("e1")'], prevented: true },
  { name: 'j with an empty list does nothing but keeps the page still', given: () => useEntryStore.setState({ entries: [] }), press: { key: 'j' }, calls: [], prevented: true },
  { name: 'k steps back', given: () => useEntryStore.setState({ selectedEntryId: 'e2' }), press: { key: 'k' }, calls: ['entries.navigatePrev()', 'entries.selectEntry("e1")'], prevented: true },
  { name: 'ArrowUp with nothing open does nothing', press: { key: 'ArrowUp' }, calls: [], prevented: true },
  { name: 'm marks the open entry read', given: openReader, press: { key: 'm' }, calls: ['entries.markRead("e1")'], prevented: true },
  { name: 'm with nothing open is left alone', press: { key: 'm' }, calls: [], prevented: false },
  { name: 's stars the open entry', given: openReader, press: { key: 's' }, calls: ['entries.toggleStar("e1")'], prevented: true },
  { name: 'Ctrl+S acts as s', given: openReader, press: { key: 's', ctrlKey: true }, calls: ['entries.toggleStar("e1")'], prevented: true },
  { name: 's with nothing open is left alone', press: { key: 's' }, calls: [], prevented: false },
  { name: 'r refreshes every feed', press: { key: 'r' }, calls: ['feeds.refreshAll()'], prevented: true },
  { name: 'Ctrl+R acts as r', press: { key: 'r', ctrlKey: true }, calls: ['feeds.refreshAll()'], prevented: true },
  { name: 'a opens the add-feed dialog', press: { key: 'a' }, calls: ['ui.setShowAddFeedDialog(true)'], prevented: true, then: () => expect(document.querySelector('[aria-label="Add Feed"]')).not.toBeNull() },
  { name: 'Ctrl+A multi-selects every feed', press: { key: 'a', ctrlKey: true }, calls: ['feeds.selectAllFeeds()'], prevented: true, then: () => expect(useFeedStore.getState().multiSelectedFeedIds).toEqual(['f1', 'f2']) },
  { name: 'Meta+A multi-selects every feed', press: { key: 'a', metaKey: true }, calls: ['feeds.selectAllFeeds()'], prevented: true },
  { name: '/ focuses the search field', press: { key: '/' }, calls: [], prevented: true, then: () => expect(document.activeElement?.getAttribute('placeholder')).toBe('Search...') },
  { name: 'Ctrl+F with nothing open focuses the search field', press: { key: 'f', ctrlKey: true }, calls: [], prevented: true, then: () => expect(document.activeElement?.getAttribute('placeholder')).toBe('Search...') },
  { name: 'Ctrl+F with an entry open is left to the web view', given: openReader, press: { key: 'f', ctrlKey: true }, calls: [], prevented: false },
  { name: 'f alone is nothing', press: { key: 'f' }, calls: [], prevented: false },
  { name: 'Ctrl+Shift+F opens the finder', press: { key: 'F', ctrlKey: true, shiftKey: true }, calls: ['ui.setShowFuzzyFinder(true)'], prevented: true },
  { name: 'Ctrl+Shift+F closes an open finder', given: () => useUiStore.setState({ showFuzzyFinder: true }), press: { key: 'F', metaKey: true, shiftKey: true }, calls: ['ui.setShowFuzzyFinder(false)'], prevented: true },
  { name: 'b toggles the sidebar', press: { key: 'b' }, calls: ['ui.toggleSidebar()'], prevented: true, then: () => expect(useUiStore.getState().sidebarCollapsed).toBe(true) },
  { name: 'Delete with two multi-selected asks', given: multi('f1', 'f2'), press: { key: 'Delete' }, calls: ['ui.setShowDeleteConfirm(true)'], prevented: true, then: () => expect(document.body.textContent).toContain('Remove 2 selected feeds?') },
  { name: 'Backspace with two multi-selected asks', given: multi('f1', 'f2'), press: { key: 'Backspace' }, calls: ['ui.setShowDeleteConfirm(true)'], prevented: true },
  { name: 'Delete with one multi-selected is left alone', given: multi('f1'), press: { key: 'Delete' }, calls: [], prevented: false },
  { name: 'F2 renames the selected feed', given: () => useFeedStore.getState().selectFeed('f2'), press: { key: 'F2' }, calls: ['feeds.setEditingFeedId("sub-f2")'], prevented: true },
  { name: 'F2 on a removed feed only suppresses', given: () => useFeedStore.getState().selectFeed('gone'), press: { key: 'F2' }, calls: [], prevented: true },
  { name: 'F2 renames the selected category', given: () => useFeedStore.getState().selectCategory('c1'), press: { key: 'F2' }, calls: ['feeds.setEditingCategoryId("c1")'], prevented: true },
  { name: 'F2 with nothing selected is left alone', press: { key: 'F2' }, calls: [], prevented: false },
  { name: 'Shift+J matches no row', press: { key: 'J', shiftKey: true }, calls: [], prevented: false },
  { name: 'keys typed into a text field are the field\'s', given: openReader, press: { key: 'j' }, target: 'search', calls: [], prevented: false },
  { name: 'a drop-down list does not stop the keys', press: { key: 'j' }, target: 'select', calls: ['entries.selectEntry("e1")'], prevented: true },
  { name: 'Escape empties the multi-selection', given: multi('f1'), press: { key: 'Escape' }, calls: ['feeds.clearSelection()'], prevented: true },
  { name: 'Escape without a multi-selection is left alone', press: { key: 'Escape' }, calls: [], prevented: false },
  {
    name: 'Escape closes the reader and empties the multi-selection',
    given: both(openReader, multi('f1', 'f2')),
    press: { key: 'Escape' },
    calls: ['feeds.clearSelection()', 'entries.clearSelection()'],
    prevented: true,
    then: () => expect(document.querySelector('.article-content, [title="Toggle star (s)"]')).toBeNull(),
  },
  // One press closes the topmost thing only: an overlay above the reader, else the reader.
  {
    name: 'Escape with settings open over the reader closes only the dialog',
    given: both(openReader, multi('f1', 'f2'), () => useUiStore.setState({ showSettingsDialog: true })),
    press: { key: 'Escape' },
    calls: [],
    prevented: false,
    then: () => {
      expect(useUiStore.getState().showSettingsDialog).toBe(false);
      expect(readerShown()).toBe(true);
      expect(useFeedStore.getState().multiSelectedFeedIds).toEqual(['f1', 'f2']);
    },
  },
  {
    name: 'Escape with a feed menu open over the reader closes only the menu',
    given: both(openReader, multi('f1', 'f2'), () => feedRow().dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }))),
    press: { key: 'Escape' },
    calls: [],
    prevented: false,
    then: () => {
      expect(document.querySelector('[role=menu]')).toBeNull();
      expect(readerShown()).toBe(true);
      expect(useFeedStore.getState().multiSelectedFeedIds).toEqual(['f1', 'f2']);
    },
  },
  {
    name: 'Escape with the remove question open over the reader closes only the question',
    given: both(openReader, () => feedRow().querySelector<HTMLElement>('[aria-label="Remove feed"]')!.click()),
    press: { key: 'Escape' },
    calls: [],
    prevented: false,
    then: () => {
      expect(document.querySelector('[role=dialog]')).toBeNull();
      expect(readerShown()).toBe(true);
    },
  },
  {
    name: 'Escape with the add-feed dialog open closes it and keeps the multi-selection',
    given: both(multi('f1', 'f2'), () => useUiStore.setState({ showAddFeedDialog: true })),
    press: { key: 'Escape' },
    calls: ['ui.setShowAddFeedDialog(false)'],
    prevented: false,
    then: () => expect(useFeedStore.getState().multiSelectedFeedIds).toEqual(['f1', 'f2']),
  },
  {
    name: 'Escape with the delete question open closes it and keeps the multi-selection',
    given: both(multi('f1', 'f2'), () => useUiStore.setState({ showDeleteConfirm: true })),
    press: { key: 'Escape' },
    calls: ['ui.setShowDeleteConfirm(false)'],
    prevented: false,
    then: () => expect(useFeedStore.getState().multiSelectedFeedIds).toEqual(['f1', 'f2']),
  },
];

describe('keyboard shortcuts', () => {
  it.each(cases)('$name', async ({ given, press, target = 'body', calls, prevented, then }) => {
    await acting(() => given?.());
    log = [];
    let element: HTMLElement = document.body;
    if (target === 'search') element = document.querySelector<HTMLElement>('[placeholder="Search..."]')!;
    if (target === 'select') {
      element = document.createElement('select');
      document.body.appendChild(element);
    }
    element.focus();
    let event: KeyboardEvent | null = null;
    await acting(() => (event = key(element, press)));
    expect(log).toEqual(calls);
    expect(event!.defaultPrevented).toBe(prevented);
    then?.();
    if (target === 'select') element.remove();
  });

  it('keeps one listener for the page, whatever the root re-renders', async () => {
    for (let i = 0; i < 3; i++) await acting(() => useUiStore.getState().setShowAddFeedDialog(i % 2 === 0));
    await acting(() => useUiStore.setState({ showAddFeedDialog: false }));
    log = [];
    await acting(() => key(document.body, { key: 'r' }));
    expect(log).toEqual(['feeds.refreshAll()']);
  });
});
