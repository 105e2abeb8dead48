import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import FuzzyFinder, { FOCUS_DELAY_MS, SEARCH_DELAY_MS } from '../src/components/FuzzyFinder';
import { useEntryStore } from '../src/stores/entryStore';
import { useFeedStore } from '../src/stores/feedStore';
import { useUiStore } from '../src/stores/uiStore';
import { answer, callLog, fail, pending } from './support/deferredApi';
import { resetStores } from './support/stores';
import { entries, entry, feed } from './support/records';
import { acting, key, mount, type, type Mounted } from './support/render';

vi.mock('../src/api', async () => ({ api: (await import('./support/deferredApi')).deferredApi }));

let mounted: Mounted;

beforeEach(async () => {
  resetStores();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  useFeedStore.setState({
    feeds: [feed('f1', { title: 'Rust Blog' }), feed('f2', { title: 'Go News' })],
  });
  mounted = await mount(<FuzzyFinder />);
  await acting(() => useUiStore.getState().setShowFuzzyFinder(true));
});
afterEach(async () => {
  await mounted.unmount();
  vi.useRealTimers();
});

const input = () => document.querySelector<HTMLInputElement>('[placeholder="Search feeds and articles..."]')!;
const shown = () => mounted.container.textContent ?? '';
const titles = () =>
  [...mounted.container.querySelectorAll('[data-selected]')].map(
    (row) => row.querySelector('.font-medium')?.textContent,
  );
const highlighted = () =>
  mounted.container.querySelector('[data-selected="true"] .font-medium')?.textContent ?? null;
const searches = () => pending.filter((call) => call.method === 'getEntries');

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
}

async function typeQuery(text: string) {
  await acting(() => type(input(), text));
}

describe('opening and the article search', () => {
  it('focuses the input 50 ms after opening and shows the hint for an empty query', async () => {
    expect(document.activeElement).not.toBe(input());
    await advance(FOCUS_DELAY_MS);
    expect(document.activeElement).toBe(input());
    expect(shown()).toContain('Type to search feeds and articles');
    await advance(SEARCH_DELAY_MS);
    expect(callLog).toEqual([]);
  });

  it('searches once, 300 ms after the last change, with the query as typed and nothing else', async () => {
    await typeQuery('r');
    await advance(200);
    await typeQuery('ru');
    await advance(200);
    await typeQuery('Ru ');
    expect(shown()).toContain('Searching articles...');
    await advance(SEARCH_DELAY_MS - 1);
    expect(searches()).toEqual([]);
    await advance(1);
    expect(searches().map((call) => call.args)).toEqual([[{ search: 'Ru ', limit: 10 }]]);
  });

  it('feeds match at once, articles follow their answer; the highlight stays', async () => {
    await typeQuery('rust');
    expect(titles()).toEqual(['Rust Blog']);
    expect(highlighted()).toBe('Rust Blog');
    await advance(SEARCH_DELAY_MS);
    await act(() => answer('getEntries', [entry('e1', { title: 'Rust 2.0' }), entry('e2', { title: null, feed_title: null })]));
    expect(titles()).toEqual(['Rust Blog', 'Rust 2.0', 'Untitled']);
    expect(shown()).toContain('Articles');
    expect(shown()).not.toContain('Searching articles...');
    expect(highlighted()).toBe('Rust Blog');
  });

  it('shows "No results found" only once the search has answered nothing', async () => {
    await typeQuery('zzz');
    expect(shown()).not.toContain('No results found');
    await advance(SEARCH_DELAY_MS);
    await act(() => fail('getEntries', 'database is locked'));
    expect(shown()).toContain('No results found');
  });

  // Each case sends a search for "rust", changes something while it is in flight, then answers it.
  it.each([
    ['the query changed', () => typeQuery('rusty'), 'rusty'],
    ['the query was emptied', () => typeQuery(''), ''],
    ['the finder was closed and reopened', async () => {
      await acting(() => useUiStore.getState().setShowFuzzyFinder(false));
      await acting(() => useUiStore.getState().setShowFuzzyFinder(true));
    }, ''],
  ])('a late answer is dropped when %s', async (_name, change, query) => {
    await typeQuery('rust');
    await advance(SEARCH_DELAY_MS);
    const stale = searches()[0];
    await change();
    stale.resolve([entry('old', { title: 'Stale rust' })]);
    await act(async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
    expect(titles()).not.toContain('Stale rust');
    expect(input().value).toBe(query);
    if (query === '') {
      expect(shown()).toContain('Type to search feeds and articles');
      return;
    }
    // The search of the current query still answers, and that answer is shown.
    expect(shown()).toContain('Searching articles...');
    await advance(SEARCH_DELAY_MS);
    const current = searches().at(-1)!;
    expect(current.args).toEqual([{ search: query, limit: 10 }]);
    current.resolve([entry('new', { title: 'Fresh rust' })]);
    await act(async () => {
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
    expect(titles()).toContain('Fresh rust');
  });
});

describe('keys and choices', () => {
  const panel = () => document.querySelector<HTMLElement>('[aria-label="Search feeds and articles"]')!;

  it('arrows move within the list; Enter with nothing highlighted does nothing', async () => {
    await typeQuery('zzz');
    const down = await act(async () => key(input(), { key: 'ArrowDown' }));
    expect(down.defaultPrevented).toBe(true);
    await advance(SEARCH_DELAY_MS);
    await act(() => answer('getEntries', [entry('e1', { title: 'One zzz' }), entry('e2', { title: 'Two zzz' })]));
    expect(highlighted()).toBeNull();
    const enter = await act(async () => key(input(), { key: 'Enter' }));
    expect(enter.defaultPrevented).toBe(true);
    expect(useFeedStore.getState().selectedView).toBeNull();
    expect(useUiStore.getState().showFuzzyFinder).toBe(true);

    await acting(() => key(input(), { key: 'ArrowDown' }));
    expect(highlighted()).toBe('One zzz');
    await acting(() => key(input(), { key: 'ArrowDown' }));
    await acting(() => key(input(), { key: 'ArrowDown' }));
    expect(highlighted()).toBe('Two zzz');
    await acting(() => key(input(), { key: 'ArrowUp' }));
    await acting(() => key(input(), { key: 'ArrowUp' }));
    expect(highlighted()).toBe('One zzz');
  });

  it('a feed is chosen with Enter and the finder closes at once', async () => {
    await typeQuery('go');
    await acting(() => key(input(), { key: 'Enter' }));
    expect(useFeedStore.getState()).toMatchObject({ selectedView: 'feed', selectedFeedId: 'f2' });
    expect(useUiStore.getState().showFuzzyFinder).toBe(false);
    expect(panel()).toBeNull();
  });

  it('an article beyond the first page of its feed opens in the reader, then the finder closes', async () => {
    await typeQuery('deep');
    await advance(SEARCH_DELAY_MS);
    const deep = entry('deep', { title: 'Deep archive', feed_id: 'f1', has_read: true });
    await act(() => answer('getEntries', [deep]));
    const row = [...mounted.container.querySelectorAll<HTMLElement>('[data-selected]')][0];
    await acting(() => row.click());
    expect(useFeedStore.getState().selectedFeedId).toBe('f1');
    const load = await act(() => answer('getEntries', entries(50)));
    expect(load.args).toEqual([{ feed_id: 'f1', limit: 50, offset: 0 }]);
    expect(useEntryStore.getState().selectedEntry?.id).toBe('deep');
    // The finder stays until the article's content is there.
    expect(useUiStore.getState().showFuzzyFinder).toBe(true);
    await act(() => answer('getEntryContent', '<p>kept copy</p>'));
    expect(useEntryStore.getState().fullContent).toBe('<p>kept copy</p>');
    expect(useUiStore.getState().showFuzzyFinder).toBe(false);
  });

  it('a failed list load leaves the finder open', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await typeQuery('qq');
    await advance(SEARCH_DELAY_MS);
    await act(() => answer('getEntries', [entry('e1', { title: 'qq' })]));
    await acting(() => key(input(), { key: 'Enter' }));
    await act(() => fail('getEntries', 'database is locked'));
    expect(useUiStore.getState().showFuzzyFinder).toBe(true);
    expect(logged).toHaveBeenCalledWith('database is locked');
    logged.mockRestore();
  });

  it('Escape and the backdrop close it; a click in the panel does not', async () => {
    await acting(() => panel().click());
    expect(useUiStore.getState().showFuzzyFinder).toBe(true);
    await acting(() => (panel().parentElement as HTMLElement).click());
    expect(useUiStore.getState().showFuzzyFinder).toBe(false);
    await acting(() => useUiStore.getState().setShowFuzzyFinder(true));
    await acting(() => key(input(), { key: 'Escape' }));
    expect(useUiStore.getState().showFuzzyFinder).toBe(false);
  });
});
