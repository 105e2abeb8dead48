import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ArticleList from '../src/components/ArticleList';
import { formatRelativeTime } from '../src/lib/format';
import { useEntryStore } from '../src/stores/entryStore';
import { useUiStore, type ViewMode } from '../src/stores/uiStore';
import type { EntryWithFeed } from '../src/api/types';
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
    const footer = () => mounted!.container.querySelector('[role=article]')!.closest('.overflow-y-auto')!.lastElementChild!;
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

// Rows are drawn in chunks of a page: whatever the list becomes, the rows show it in order, one
// row an entry, with the selection on the one selected entry.
describe.each(['cards', 'list', 'compact'] as ViewMode[])('rows follow the list in %s mode', (mode) => {
  const shown = () =>
    [...mounted!.container.querySelectorAll('[role=article]')].map((row) => row.querySelector('h3')!.textContent);
  const selected = () =>
    [...mounted!.container.querySelectorAll('[role=article][aria-selected=true]')].map(
      (row) => row.querySelector('h3')!.textContent,
    );
  // List and compact rows draw the line between rows themselves: above every row but the first.
  const divided = () =>
    [...mounted!.container.querySelectorAll('[role=article]')].map((row) => row.classList.contains('border-t'));

  it.each([
    ['a page appended to a part-filled chunk', 75, (list: EntryWithFeed[]) => [...list, ...entries(50, 'n')]],
    ['an entry taken out of the first chunk', 120, (list: EntryWithFeed[]) => list.filter((e) => e.id !== 'e10')],
    ['the list reversed', 120, (list: EntryWithFeed[]) => [...list].reverse()],
    ['a shorter list in place of a long one', 120, (list: EntryWithFeed[]) => list.slice(30, 40)],
    ['an entry read at a chunk edge', 120, (list: EntryWithFeed[]) => list.map((e) => (e.id === 'e49' ? { ...e, title: 'Read e49', has_read: true } : e))],
  ] as [string, number, (list: EntryWithFeed[]) => EntryWithFeed[]][])('after %s', async (_name, count, change) => {
    useUiStore.setState({ viewMode: mode });
    useEntryStore.setState({ entries: entries(count), selectedEntryId: 'e35' });
    mounted = await mount(<ArticleList />);
    const next = change(useEntryStore.getState().entries);
    await acting(() => useEntryStore.setState({ entries: next }));
    expect(shown()).toEqual(next.map((e) => e.title));
    expect(selected()).toEqual(next.filter((e) => e.id === 'e35').map((e) => e.title));
    expect(divided()).toEqual(next.map((_, i) => mode !== 'cards' && i > 0));
    await acting(() => useEntryStore.setState({ selectedEntryId: next[next.length - 1].id }));
    expect(selected()).toEqual([next[next.length - 1].title]);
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
