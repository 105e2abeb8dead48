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

  it('draws every row in the new mode when the mode changes', async () => {
    const other: ViewMode = mode === 'cards' ? 'list' : 'cards';
    await acting(() => useUiStore.setState({ viewMode: other }));
    expect(drawn).toHaveBeenCalledTimes(200);
  });
});
