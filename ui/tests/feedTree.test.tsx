import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import FeedTree from '../src/components/FeedTree';
import { droppedSubscriptionId } from '../src/components/feedDrag';
import Sidebar from '../src/components/Sidebar';
import { useFeedStore } from '../src/stores/feedStore';
import { useUiStore } from '../src/stores/uiStore';
import { backend, callsOf, resetBackend } from './support/fakeBackend';
import { feed } from './support/records';
import { resetStores } from './support/stores';
import { acting, byText, key, mount, type, type Mounted } from './support/render';

vi.mock('../src/api', async () => ({ api: (await import('./support/fakeBackend')).fakeApi }));

let mounted: Mounted;

beforeEach(async () => {
  resetBackend();
  resetStores();
  useFeedStore.setState({
    feeds: [
      feed('f1', { custom_title: 'Mine', title: 'Original' }),
      feed('f2', { category_id: 'c1' }),
    ],
    categories: [{ id: 'c1', name: 'Tech', sort_order: 0 }],
    unreadCounts: { f1: 2, f2: 5 },
  });
  useUiStore.setState({ expandedCategoryIds: ['c1'] });
  mounted = await mount(<FeedTree />);
});

afterEach(() => mounted.unmount());

const input = () => mounted.container.querySelector<HTMLInputElement>('input')!;

describe('renaming', () => {
  it.each([
    ['feed', () => useFeedStore.getState().setEditingFeedId('sub-f1'), 'editingFeedId'],
    ['category', () => useFeedStore.getState().setEditingCategoryId('c1'), 'editingCategoryId'],
  ] as const)('Escape cancels a %s rename even when the removal fires a blur', async (_kind, open, field) => {
    await acting(open);
    const rename = input();
    await acting(() => type(rename, 'Changed'));
    await acting(() => {
      key(rename, { key: 'Escape' });
      rename.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
    });
    expect(useFeedStore.getState()[field]).toBeNull();
    expect(callsOf('renameFeed')).toEqual([]);
    expect(callsOf('renameCategory')).toEqual([]);
  });

  it('submits a feed rename once, trimmed, an empty one as null', async () => {
    await acting(() => useFeedStore.getState().setEditingFeedId('sub-f1'));
    expect(input().value).toBe('Mine');
    await acting(() => type(input(), '   '));
    await acting(() => key(input(), { key: 'Enter' }));
    expect(callsOf('renameFeed')).toEqual([['sub-f1', null]]);
    expect(useFeedStore.getState().editingFeedId).toBeNull();
    expect(byText(mounted.container, 'span', 'Original')).toBeTruthy();
  });

  it('keeps a category rename open while its text is blank', async () => {
    await acting(() => useFeedStore.getState().setEditingCategoryId('c1'));
    expect(input().value).toBe('Tech');
    await acting(() => type(input(), '  '));
    await acting(() => key(input(), { key: 'Enter' }));
    expect(callsOf('renameCategory')).toEqual([]);
    expect(useFeedStore.getState().editingCategoryId).toBe('c1');
  });
});

describe('drag and drop', () => {
  it.each([
    ['{"type":"feed","feedId":"f1","subscriptionId":"sub-f1"}', 'sub-f1'],
    ['{"type":"feed","subscriptionId":""}', null],
    ['{"type":"entry","subscriptionId":"sub-f1"}', null],
    ['{"type":"feed","subscriptionId":7}', null],
    ['null', null],
    ['"feed"', null],
    ['plain text from elsewhere', null],
    ['', null],
  ])('drag data %j names subscription %j', (raw, expected) => {
    expect(droppedSubscriptionId(raw)).toBe(expected);
  });

  it('moves a dropped feed onto a header, and ignores a foreign drop', async () => {
    const header = byText(mounted.container, 'span', 'Tech').closest('.group')!;
    const drop = (data: string) => {
      const event = new Event('drop', { bubbles: true, cancelable: true }) as DragEvent;
      Object.defineProperty(event, 'dataTransfer', {
        value: { types: ['application/json'], getData: () => data },
      });
      header.dispatchEvent(event);
    };
    await acting(() => drop('not json'));
    expect(callsOf('moveFeedToCategory')).toEqual([]);
    await acting(() => drop(JSON.stringify({ type: 'feed', feedId: 'f1', subscriptionId: 'sub-f1' })));
    expect(callsOf('moveFeedToCategory')).toEqual([['sub-f1', 'c1']]);
    expect(useFeedStore.getState().feeds.find((f) => f.id === 'f1')!.category_id).toBe('c1');
  });
});

describe('the feed menu', () => {
  it('"Copy link" closes the menu when there is no clipboard', async () => {
    const row = byText(mounted.container, 'span', 'Mine').closest<HTMLElement>('[role=treeitem]')!;
    await acting(() =>
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 10, clientY: 20 })),
    );
    await acting(() => byText(document.body, 'button', 'Copy link').click());
    expect(document.querySelector('[role=menu]')).toBeNull();
  });

  it('"Delete" asks with the feed title, not its custom title, and removes on "Remove"', async () => {
    const row = byText(mounted.container, 'span', 'Mine').closest<HTMLElement>('[role=treeitem]')!;
    await acting(() => row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true })));
    await acting(() => byText(document.body, 'button', 'Delete').click());
    expect(document.body.textContent).toContain('Remove "Original"? This cannot be undone.');
    await acting(() => byText(document.body, 'button', 'Remove').click());
    expect(backend.calls.map((c) => c.method)).toEqual(['removeFeed', 'getFeeds', 'getUnreadCounts']);
  });
});

describe('the feed picture', () => {
  it('falls back to the plain square when the picture fails to load', async () => {
    await acting(() =>
      useFeedStore.setState({ feeds: [feed('f1', { title: 'Pictured', image_url: 'http://icons.test/a.png' })] }),
    );
    const row = byText(mounted.container, 'span', 'Pictured').closest<HTMLElement>('[role=treeitem]')!;
    const picture = row.querySelector('img')!;
    expect(picture.getAttribute('src')).toBe('http://icons.test/a.png');
    await acting(() => picture.dispatchEvent(new Event('error')));
    expect(row.querySelector('img')).toBeNull();
    expect(row.querySelector('span.bg-zinc-300')).not.toBeNull();
  });
});

describe('an expanded category without feeds', () => {
  it.each([
    ['expanded and empty', ['c1', 'c2'], true],
    ['collapsed and empty', ['c1'], false],
  ])('says so when %s, so the feeds below are not read as its own', async (_name, expanded, note) => {
    await acting(() => {
      useFeedStore.setState({
        categories: [
          { id: 'c1', name: 'Tech', sort_order: 0 },
          { id: 'c2', name: 'Empty', sort_order: 1 },
        ],
      });
      useUiStore.setState({ expandedCategoryIds: expanded });
    });
    const notes = [...mounted.container.querySelectorAll('div')].filter((el) => el.textContent === 'No feeds');
    expect(notes.length).toBe(note ? 1 : 0);
    if (note) {
      const order = mounted.container.textContent!;
      expect(order.indexOf('Empty')).toBeLessThan(order.indexOf('No feeds'));
      expect(order.indexOf('No feeds')).toBeLessThan(order.indexOf('Mine'));
    }
  });
});

describe('by keyboard', () => {
  const row = (label: string) => byText(mounted.container, 'span', label).closest<HTMLElement>('[role=treeitem]')!;
  const focusable = () =>
    [...mounted.container.querySelectorAll<HTMLElement>('button, input, [tabindex]')].filter(
      (el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled,
    );

  it('reaches every category and feed row in the order they are drawn', async () => {
    const stops = focusable();
    const tech = byText(mounted.container, 'span', 'Tech').closest('button')!;
    const inTech = row('Feed f2');
    const mine = row('Mine');
    expect(stops).toContain(tech);
    expect(stops.indexOf(tech)).toBeLessThan(stops.indexOf(inTech));
    expect(stops.indexOf(inTech)).toBeLessThan(stops.indexOf(mine));
  });

  it.each([
    ['Enter', { key: 'Enter' }, { selectedFeedId: 'f1', multiSelectedFeedIds: [] }],
    ['Space', { key: ' ' }, { selectedFeedId: 'f1', multiSelectedFeedIds: [] }],
    ['Ctrl+Enter', { key: 'Enter', ctrlKey: true }, { selectedFeedId: null, multiSelectedFeedIds: ['f1'] }],
    ['F10 alone', { key: 'F10' }, { selectedFeedId: null, multiSelectedFeedIds: [] }],
  ])('%s on a focused row chooses it as a click would', async (_name, press, expected) => {
    const mine = row('Mine');
    mine.focus();
    let event: KeyboardEvent | null = null;
    await acting(() => (event = key(mine, press)));
    const { selectedFeedId, multiSelectedFeedIds } = useFeedStore.getState();
    expect({ selectedFeedId, multiSelectedFeedIds }).toEqual(expected);
    expect(event!.defaultPrevented).toBe(press.key !== 'F10');
    expect(document.querySelector('[role=menu]')).toBeNull();
  });

  it.each([
    ['the context-menu key', { key: 'ContextMenu' }],
    ['Shift+F10', { key: 'F10', shiftKey: true }],
  ])('%s opens the row menu with the focus on it, and Escape gives the focus back', async (_name, press) => {
    const mine = row('Mine');
    mine.focus();
    await acting(() => key(mine, press));
    const menu = document.querySelector<HTMLElement>('[role=menu]');
    expect(menu).not.toBeNull();
    expect(document.activeElement).toBe(byText(menu!, 'button', 'Rename'));
    expect(useFeedStore.getState().selectedFeedId).toBeNull();
    await acting(() => key(document.activeElement!, { key: 'Escape' }));
    expect(document.querySelector('[role=menu]')).toBeNull();
    expect(document.activeElement).toBe(mine);
  });

  // The focus stays on the row behind a backdrop or an open menu; the row's own keys must not
  // change what the overlay is about (the feed to remove, the feeds selected for deletion).
  describe('behind an open overlay', () => {
    const overlays: [string, () => Promise<void>, string][] = [
      [
        '"Remove Feed"',
        () => acting(() => row('Mine').querySelector<HTMLElement>('[aria-label="Remove feed"]')!.click()),
        'Remove Feed',
      ],
      [
        '"Delete Category"',
        () => acting(() => mounted.container.querySelector<HTMLElement>('[title="Delete category"]')!.click()),
        'Delete Category',
      ],
      [
        'the delete-selected question',
        () => acting(() => useUiStore.getState().setShowDeleteConfirm(true)),
        'Delete Feeds',
      ],
      [
        'a feed menu opened by the pointer',
        () => acting(() => row('Feed f2').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }))),
        'menu',
      ],
    ];

    it.each(overlays)('%s: Enter, Space, Shift+F10 and the menu key on the row do nothing', async (_name, open, shown) => {
      await mounted.unmount();
      mounted = await mount(<Sidebar />);
      await acting(() => useFeedStore.setState({ multiSelectedFeedIds: ['f1', 'f2'] }));
      await open();
      const stillShown = () =>
        shown === 'menu'
          ? document.querySelectorAll('[role=menu]').length === 1
          : document.querySelector(`[role=dialog][aria-label="${shown}"]`) !== null;
      expect(stillShown()).toBe(true);
      const mine = row('Mine');
      mine.focus();
      for (const press of [{ key: 'Enter' }, { key: ' ' }, { key: 'F10', shiftKey: true }, { key: 'ContextMenu' }]) {
        let event: KeyboardEvent | null = null;
        await acting(() => (event = key(mine, press)));
        const { selectedFeedId, multiSelectedFeedIds } = useFeedStore.getState();
        expect({ selectedFeedId, multiSelectedFeedIds }, press.key).toEqual({
          selectedFeedId: null,
          multiSelectedFeedIds: ['f1', 'f2'],
        });
        expect(stillShown(), press.key).toBe(true);
        expect(event!.defaultPrevented, press.key).toBe(false);
      }
    });

    it('act again once the overlay has closed', async () => {
      await acting(() => row('Mine').querySelector<HTMLElement>('[aria-label="Remove feed"]')!.click());
      await acting(() => key(document.body, { key: 'Escape' }));
      expect(document.querySelector('[role=dialog]')).toBeNull();
      const mine = row('Mine');
      mine.focus();
      await acting(() => key(mine, { key: 'Enter' }));
      expect(useFeedStore.getState().selectedFeedId).toBe('f1');
    });
  });

  it('leaves Enter and Space in the rename input to the input', async () => {
    await acting(() => useFeedStore.getState().setEditingFeedId('sub-f1'));
    await acting(() => type(input(), 'New name'));
    await acting(() => key(input(), { key: ' ' }));
    await acting(() => key(input(), { key: 'Enter' }));
    expect(useFeedStore.getState().selectedFeedId).toBeNull();
    expect(callsOf('renameFeed')).toEqual([['sub-f1', 'New name']]);
  });
});
