import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ArticleList from '../src/components/ArticleList';
import { formatRelativeTime } from '../src/lib/format';
import { useEntryStore } from '../src/stores/entryStore';
import { useUiStore, type ViewMode } from '../src/stores/uiStore';
import { entries, entry } from './support/records';
import { resetStores } from './support/stores';
import { acting, mount, type Mounted } from './support/render';

vi.mock('../src/api', async () => ({ api: (await import('./support/deferredApi')).deferredApi }));
// Every drawing of a row writes its time once: the calls count the rows drawn.
vi.mock('../src/lib/format', async (original) => {
  const actual = await original<typeof import('../src/lib/format')>();
  return { ...actual, formatRelativeTime: vi.fn(actual.formatRelativeTime) };
});

let mounted: Mounted | null = null;
const drawn = vi.mocked(formatRelativeTime);

beforeEach(() => {
  resetStores();
});
afterEach(async () => {
  await mounted?.unmount();
  mounted = null;
});

// The list draws every loaded entry; a change that concerns one row must not draw the others again.
describe.each(['cards', 'list', 'compact'] as ViewMode[])('rows drawn again in %s mode', (mode) => {
  beforeEach(async () => {
    useUiStore.setState({ viewMode: mode });
    useEntryStore.setState({ entries: entries(200), hasMore: true });
    mounted = await mount(<ArticleList />);
    expect(mounted.container.querySelectorAll('[role=article]')).toHaveLength(200);
    drawn.mockClear();
  });

  it.each([
    ['selecting an entry', 1, () => useEntryStore.setState({ selectedEntryId: 'e7' })],
    [
      'an entry marked read',
      1,
      () =>
        useEntryStore.setState((s) => ({
          entries: s.entries.map((e) => (e.id === 'e3' ? { ...e, has_read: true } : e)),
        })),
    ],
    [
      'a page appended',
      50,
      () =>
        useEntryStore.setState((s) => ({
          entries: [...s.entries, ...Array.from({ length: 50 }, (_, i) => entry(`n${i}`))],
        })),
    ],
    ['a load starting', 0, () => useEntryStore.setState({ loading: true })],
    [
      'the entry menu opening',
      0,
      () =>
        mounted!.container
          .querySelector('[role=article]')!
          .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })),
    ],
  ] as [string, number, () => void][])('%s draws %i rows', async (_name, rows, change) => {
    await acting(change);
    expect(drawn).toHaveBeenCalledTimes(rows);
  });

  it('moving the selection draws the two rows concerned', async () => {
    await acting(() => useEntryStore.setState({ selectedEntryId: 'e7' }));
    drawn.mockClear();
    await acting(() => useEntryStore.setState({ selectedEntryId: 'e150' }));
    expect(drawn).toHaveBeenCalledTimes(2);
    const selected = [...mounted!.container.querySelectorAll('[role=article][aria-selected=true]')];
    expect(selected.map((row) => row.textContent)).toEqual([expect.stringContaining('Entry e150')]);
  });

  // Taking a block out after the rows makes WebKit lay out every row again: a page load changes
  // what the footer says, never which box it is.
  it('keeps one footer box from "Load more" through "Loading..." and back', async () => {
    const footer = () => mounted!.container.querySelector('[role=article]')!.parentElement!.nextElementSibling!;
    const box = footer();
    expect(box.textContent).toBe('Load more');
    await acting(() => useEntryStore.setState({ loading: true }));
    expect([footer(), box.textContent]).toEqual([box, 'Loading...']);
    await acting(() =>
      useEntryStore.setState((s) => ({
        loading: false,
        entries: [...s.entries, ...Array.from({ length: 50 }, (_, i) => entry(`n${i}`))],
      })),
    );
    expect([footer(), box.textContent]).toEqual([box, 'Load more']);
  });

  it('draws every row in the new mode when the mode changes', async () => {
    const other: ViewMode = mode === 'cards' ? 'list' : 'cards';
    await acting(() => useUiStore.setState({ viewMode: other }));
    expect(drawn).toHaveBeenCalledTimes(200);
  });
});

// Line breaking costs grow with the text: a title of a megabyte would take seconds per layout.
describe.each(['cards', 'list', 'compact'] as ViewMode[])('titles in %s mode', (mode) => {
  it.each([
    ['a title of 500 characters whole', 'y'.repeat(500), 'y'.repeat(500)],
    ['a title of 100,000 characters cut after 500', 'z'.repeat(100_000), `${'z'.repeat(500)}...`],
    ['a missing title as "Untitled"', '', 'Untitled'],
  ])('shows %s', async (_name, title, shown) => {
    useUiStore.setState({ viewMode: mode });
    useEntryStore.setState({ entries: [entry('e1', { title })] });
    mounted = await mount(<ArticleList />);
    expect(mounted.container.querySelector('h3')!.textContent).toBe(shown);
  });
});
