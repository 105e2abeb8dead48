import { beforeEach, describe, expect, it, vi } from 'vitest';
import { applyTheme, unwatchSystemTheme, useUiStore } from '../src/stores/uiStore';
import { answer, callLog, fail, pendingMethods, settle, take } from './support/deferredApi';
import { resetStores } from './support/stores';
import { installFakeMatchMedia } from './support/fakeMatchMedia';

vi.mock('../src/api', async () => ({ api: (await import('./support/deferredApi')).deferredApi }));

const ui = () => useUiStore.getState();
const isDark = () => document.documentElement.classList.contains('dark');
let desktop: ReturnType<typeof installFakeMatchMedia>;

beforeEach(() => {
  resetStores();
  unwatchSystemTheme();
  desktop = installFakeMatchMedia();
  document.documentElement.className = 'keep-me';
});

describe('theme', () => {
  type Stored = string | null | { fails: string };
  // stored setting, desktop dark?, resulting theme, dark class?, following the desktop?
  const cases: [Stored, boolean, string, boolean, boolean][] = [
    ['light', true, 'light', false, false],
    ['dark', false, 'dark', true, false],
    ['system', true, 'system', true, true],
    ['system', false, 'system', false, true],
    [null, true, 'system', true, true],
    ['', false, 'system', false, true],
    ['Dark', false, 'system', false, true],
    ['"dark"', false, 'system', false, true],
    [{ fails: 'db error' }, true, 'system', true, true],
  ];

  it.each(cases)('stored %j with a dark desktop %s gives %s', async (stored, dark, theme, darkClass, follows) => {
    desktop.setInitial(dark);
    applyTheme('system'); // the load-time step
    expect(isDark()).toBe(dark);
    const done = ui().initTheme();
    if (typeof stored === 'object' && stored) await fail('getSetting', stored.fails);
    else await answer('getSetting', stored);
    await done;
    expect(callLog).toEqual(['getSetting']); // nothing is written back
    expect(ui().theme).toBe(theme);
    expect(isDark()).toBe(darkClass);
    expect(document.documentElement.classList.contains('keep-me')).toBe(true);
    expect(desktop.listenerCount()).toBe(follows ? 1 : 0);
    desktop.change(!dark);
    expect(isDark()).toBe(follows ? !dark : darkClass);
  });

  it('setTheme keeps at most one listener and stores the bare word', async () => {
    ui().setTheme('system');
    ui().setTheme('system');
    expect(desktop.listenerCount()).toBe(1);
    desktop.change(true);
    expect(isDark()).toBe(true);
    ui().setTheme('light');
    expect(desktop.listenerCount()).toBe(0);
    expect(isDark()).toBe(false);
    desktop.change(false);
    desktop.change(true);
    expect(isDark()).toBe(false);
    ui().setTheme('dark');
    expect(isDark()).toBe(true);
    const writes = [1, 2, 3, 4].map(() => take('setSetting').args);
    expect(writes).toEqual([['theme', 'system'], ['theme', 'system'], ['theme', 'light'], ['theme', 'dark']]);
  });

  it('keeps the new theme when storing it fails', async () => {
    ui().setTheme('dark');
    await fail('setSetting', 'disk full');
    expect(ui().theme).toBe('dark');
    expect(isDark()).toBe(true);
  });
});

describe('expanded categories', () => {
  const unchanged = ['kept'];
  const cases: [string, string | null | { fails: string }, string[]][] = [
    ['an array', '["a","b"]', ['a', 'b']],
    ['an empty array', '[]', []],
    ['no setting', null, unchanged],
    ['an empty text', '', unchanged],
    ['null', 'null', unchanged],
    ['an object', '{}', unchanged],
    ['a number', '5', unchanged],
    ['text that is not JSON', '[a,b', unchanged],
    ['a failed read', { fails: 'db error' }, unchanged],
  ];

  it.each(cases)('%s', async (_, stored, expected) => {
    useUiStore.setState({ expandedCategoryIds: unchanged });
    const done = ui().initExpandedCategories();
    if (typeof stored === 'object' && stored) await fail('getSetting', stored.fails);
    else await answer('getSetting', stored);
    await expect(done).resolves.toBeUndefined();
    expect(ui().expandedCategoryIds).toEqual(expected);
    expect(callLog).toEqual(['getSetting']);
  });

  it('stores the whole list as compact JSON on every toggle', async () => {
    ui().toggleCategory('A');
    ui().toggleCategory('B');
    ui().toggleCategory('A');
    ui().toggleCategory('B');
    await settle();
    expect(pendingMethods()).toEqual(['setSetting', 'setSetting', 'setSetting', 'setSetting']);
    const values = [1, 2, 3, 4].map(() => take('setSetting').args);
    expect(values).toEqual([
      ['expandedCategories', '["A"]'],
      ['expandedCategories', '["A","B"]'],
      ['expandedCategories', '["B"]'],
      ['expandedCategories', '[]'],
    ]);
    expect(ui().expandedCategoryIds).toEqual([]);
  });
});

describe('view settings', () => {
  it('starts from the defaults and changes only the named field', () => {
    expect(ui()).toMatchObject({
      theme: 'system', viewMode: 'cards', sidebarCollapsed: false, searchQuery: '',
      showAddFeedDialog: false, showSettingsDialog: false, showDeleteConfirm: false,
      showFuzzyFinder: false, expandedCategoryIds: [],
    });
    ui().toggleSidebar();
    ui().setViewMode('compact');
    ui().setSearchQuery(' q ');
    ui().setShowFuzzyFinder(true);
    expect(ui()).toMatchObject({
      sidebarCollapsed: true, viewMode: 'compact', searchQuery: ' q ', showFuzzyFinder: true,
      showAddFeedDialog: false,
    });
    expect(callLog).toEqual([]);
  });
});
