import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AboutTab from '../src/components/AboutTab';
import App from '../src/components/App';
import ImportExportTab, {
  EXPORT_FILE_NAME,
  MESSAGE_MS,
  REVOKE_DELAY_MS,
  exportMessage,
  importMessage,
  progressPercent,
} from '../src/components/ImportExportTab';
import StorageTab from '../src/components/StorageTab';
import { useUiStore } from '../src/stores/uiStore';
import { answer, callLog, emit, fail, listeners, pending, take } from './support/deferredApi';
import { resetStores } from './support/stores';
import { acting, byText, key, mount, type, type Mounted } from './support/render';

vi.mock('../src/api', async () => ({
  api: (await import('./support/deferredApi')).deferredApi,
  listen: () => new Promise(() => {}),
}));

let mounted: Mounted | null = null;

beforeEach(() => {
  resetStores();
});
afterEach(async () => {
  await mounted?.unmount();
  mounted = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function text(): string {
  return mounted!.container.textContent ?? '';
}

/** Values of the cleanup setting written since the last call, in order. */
function cleanupWrites(): string[] {
  const writes = pending.filter((call) => call.method === 'setSetting');
  for (const call of writes) pending.splice(pending.indexOf(call), 1);
  return writes.map((call) => {
    expect(call.args[0]).toBe('cleanup_older_than_days');
    return call.args[1] as string;
  });
}

describe('the dialog frame', () => {
  async function openSettings() {
    mounted = await mount(<App />);
    await acting(() => useUiStore.getState().setShowSettingsDialog(true));
    return mounted.container.querySelector<HTMLElement>('[aria-label=Settings]')!;
  }

  it('mounts only the active tab, whose start-up runs again when shown again', async () => {
    await openSettings();
    expect(byText(document.body, '[role=tab]', 'General').getAttribute('aria-selected')).toBe('true');
    expect(text()).toContain('Keyboard Shortcuts');
    await acting(() => byText(document.body, '[role=tab]', 'Storage').click());
    expect(text()).not.toContain('Keyboard Shortcuts');
    await acting(() => byText(document.body, '[role=tab]', 'General').click());
    await acting(() => byText(document.body, '[role=tab]', 'Storage').click());
    expect(callLog.filter((method) => method === 'getCurrentDbPath')).toHaveLength(2);
  });

  it('closes on Escape even from the days field, stays for the backdrop, and reopens on General', async () => {
    const panel = await openSettings();
    await acting(() => (panel.parentElement as HTMLElement).click());
    expect(useUiStore.getState().showSettingsDialog).toBe(true);
    await acting(() => byText(document.body, '[role=tab]', 'Storage').click());
    await acting(() => key(document.querySelector('[aria-label=Days]')!, { key: 'Escape' }));
    expect(useUiStore.getState().showSettingsDialog).toBe(false);
    expect(document.querySelector('[aria-label=Settings]')).toBeNull();
    await acting(() => useUiStore.getState().setShowSettingsDialog(true));
    expect(byText(document.body, '[role=tab]', 'General').getAttribute('aria-selected')).toBe('true');
  });

  it('the theme select applies the choice through the store', async () => {
    await openSettings();
    const select = document.querySelector<HTMLSelectElement>('[aria-label=Settings] select')!;
    expect(select.value).toBe('system');
    await acting(() => {
      select.value = 'dark';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(useUiStore.getState().theme).toBe('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    useUiStore.getState().setTheme('light');
  });
});

describe('Storage tab', () => {
  async function openStorage(stored: string | null = '30') {
    mounted = await mount(<StorageTab />);
    await act(() => answer('getCurrentDbPath', '/home/u/.local/share/quillpost/quillpost.db'));
    await act(() => answer('getSetting', stored));
    return {
      box: mounted.container.querySelector<HTMLInputElement>('input[type=checkbox]')!,
      field: mounted.container.querySelector<HTMLInputElement>('[aria-label=Days]')!,
      runNow: byText(mounted.container, 'button', 'Run Now'),
    };
  }

  it.each([
    [null, false, '30'],
    ['', false, '30'],
    ['0', false, '30'],
    ['-3', false, '30'],
    ['abc', false, '30'],
    ['45', true, '45'],
    [' 12days', true, '12'],
  ])('stored %j: box on %s, field %s', async (stored, on, days) => {
    const { box, field, runNow } = await openStorage(stored);
    expect(box.checked).toBe(on);
    expect(field.value).toBe(days);
    expect(field.disabled).toBe(!on);
    expect((runNow as HTMLButtonElement).disabled).toBe(!on);
  });

  it('the box writes the field value or the empty text', async () => {
    const { box, field } = await openStorage(null);
    await acting(() => box.click());
    await acting(() => box.click());
    expect(cleanupWrites()).toEqual(['30', '']);
    await acting(() => box.click());
    await acting(() => type(field, '7'));
    await acting(() => box.click());
    await acting(() => box.click());
    expect(cleanupWrites()).toEqual(['30', '7', '', '7']);
  });

  it.each([
    ['typed digit by digit', ['4', '45'], ['4', '45'], '45'],
    ['emptied, then retyped', ['', '8'], ['8'], '8'],
    ['emptied and left', [''], [], '30'],
    ['0', ['0'], ['1'], '1'],
    ['a negative number', ['-5'], ['1'], '1'],
    ['a fraction', ['2.5'], ['2'], '2'],
  ])('the days field %s', async (_name, typed, writes, shownAfterLeaving) => {
    const { field } = await openStorage('30');
    for (const value of typed) await acting(() => type(field, value));
    expect(cleanupWrites()).toEqual(writes);
    if (typed.at(-1) === '') expect(field.value).toBe('');
    await acting(() => field.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(field.value).toBe(shownAfterLeaving);
    expect(cleanupWrites()).toEqual([]);
  });

  it.each([
    [(n: unknown) => answer('runCleanupNow', n), 0, 'Deleted 0 entries.'],
    [(n: unknown) => answer('runCleanupNow', n), 1, 'Deleted 1 entries.'],
    [() => fail('runCleanupNow', 'database is locked'), null, 'Cleanup failed.'],
  ])('"Run Now" reports the cleanup (%#)', async (settle, deleted, shown) => {
    const { runNow } = await openStorage('30');
    await acting(() => runNow.click());
    expect(runNow.textContent).toBe('Cleaning...');
    expect((runNow as HTMLButtonElement).disabled).toBe(true);
    await act(() => settle(deleted));
    expect(runNow.textContent).toBe('Run Now');
    expect(text()).toContain(shown);
  });

  it('shows the size, or "Unknown" with a console line when it cannot be read', async () => {
    await openStorage();
    expect(text()).toContain('Total disk usage: Loading...');
    await act(() => answer('getDbSize', 2048));
    expect(text()).toContain('Total disk usage: 2.0 KB');
    await mounted!.unmount();

    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await openStorage();
    await act(() => fail('getDbSize', 'gone'));
    expect(text()).toContain('Total disk usage: Unknown');
    expect(logged).toHaveBeenCalledWith('getDbSize failed:', 'gone');
  });

  it('"Move to..." ends without a folder', async () => {
    await openStorage();
    await acting(() => byText(mounted!.container, 'button', 'Move to...').click());
    await act(() => answer('selectFolder', null));
    expect(pending.map((call) => call.method)).not.toContain('checkDbExists');
    expect(document.querySelector('[role=dialog]')).toBeNull();
  });

  it.each([
    [false, 'Move Database', 'Move', 'replace'],
    [true, 'Existing Database Found', 'Use Existing', 'use-existing'],
    [true, 'Existing Database Found', 'Replace', 'replace'],
    [true, 'Existing Database Found', 'Cancel', null],
  ])('a folder where a database exists: %s; "%s", "%s" moves with %s', async (exists, title, choice, mode) => {
    await openStorage();
    const move = byText(mounted!.container, 'button', 'Move to...') as HTMLButtonElement;
    await acting(() => move.click());
    await act(() => answer('selectFolder', '/sync/quillpost'));
    const check = await act(() => answer('checkDbExists', { exists, path: '/sync/quillpost/quillpost.db' }));
    expect(check.args).toEqual(['/sync/quillpost']);
    expect(document.querySelector(`[aria-label="${title}"]`)).not.toBeNull();
    await acting(() => byText(document.body, 'button', choice).click());
    expect(document.querySelector(`[aria-label="${title}"]`)).toBeNull();
    if (mode === null) {
      expect(pending.map((call) => call.method)).not.toContain('moveDb');
      expect(move.textContent).toBe('Move to...');
    } else {
      expect(take('moveDb').args).toEqual(['/sync/quillpost', mode]);
      expect(move.textContent).toBe('Moving...');
      expect(move.disabled).toBe(true);
    }
  });
});

describe('the import and export texts', () => {
  it.each([
    [{ imported: 0, errors: [] }, 'Imported 0 feeds'],
    [{ imported: 1, errors: [] }, 'Imported 1 feed'],
    [{ imported: 4, errors: ['http://a.test/f: HTTP 404'] }, 'Imported 4 feeds (1 error)\nhttp://a.test/f'],
    [
      { imported: 0, errors: ['http://a.test/1: x', 'http://a.test/2: y: z', 'no separator'] },
      'Imported 0 feeds (3 errors)\nhttp://a.test/1\nhttp://a.test/2\nno separator',
    ],
    [
      { imported: 2, errors: ['u1: a', 'u2: b', 'u3: c', 'u4: d', 'u5: e'] },
      'Imported 2 feeds (5 errors)\nu1\nu2\nu3\n...and 2 more',
    ],
    [{ imported: 1, errors: ['http://a.test:8080/f: refused'] }, 'Imported 1 feed (1 error)\nhttp://a.test:8080/f'],
  ])('import answer %j', (result, message) => {
    expect(importMessage(result)).toBe(message);
  });

  it.each([
    [0, 0, 0],
    [1, 3, 33],
    [2, 3, 67],
    [1, 8, 13],
    [1, 2, 50],
    [3, 3, 100],
    [0, 5, 0],
  ])('%i of %i feeds is %i %', (imported, total, percent) => {
    expect(progressPercent({ imported, total, errors: 0 })).toBe(percent);
  });

  it.each([
    ['<body></body>', 'Exported 0 subscriptions'],
    ['<outline xmlUrl="a"/>', 'Exported 1 subscription'],
    ['<outline xmlUrl="a"/><outline xmlUrl="a"/><outline xmlurl="b"/>', 'Exported 2 subscriptions'],
  ])('export of %s', (opml, message) => {
    expect(exportMessage(opml)).toBe(message);
  });
});

// Node's own, which the page's file reader answers on; the fake timers leave it alone.
const nextImmediate = (globalThis as unknown as { setImmediate: (run: () => void) => void }).setImmediate;

describe('Import / Export tab', () => {
  let downloads: { href: string; download: string }[];
  let revoked: string[];
  let chooser: HTMLInputElement | null;

  beforeEach(() => {
    // The page's file reader answers on an immediate, which stays real.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    downloads = [];
    revoked = [];
    chooser = null;
    URL.createObjectURL = vi.fn(() => `blob:page/${downloads.length}`);
    URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      downloads.push({ href: this.href, download: this.download });
    });
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
      if (this.type === 'file') chooser = this;
    });
  });

  async function advance(ms: number) {
    await act(async () => {
      vi.advanceTimersByTime(ms);
    });
  }

  async function chooseFile(content: string) {
    await acting(() => byText(mounted!.container, 'button', 'Import OPML').click());
    expect(chooser?.accept).toBe('.opml,.xml');
    Object.defineProperty(chooser!, 'files', { value: [new File([content], 'subs.opml')] });
    await acting(() => chooser!.dispatchEvent(new Event('change')));
    await act(async () => {
      for (let i = 0; i < 2; i++) await new Promise<void>((resolve) => nextImmediate(resolve));
    });
  }

  const messageLine = () => mounted!.container.querySelector('p.whitespace-pre-line');

  it('downloads the export under its name and releases the URL only after a while', async () => {
    mounted = await mount(<ImportExportTab />);
    const button = byText(mounted.container, 'button', 'Export OPML');
    await acting(() => button.click());
    expect(button.textContent).toBe('Exporting...');
    await act(() => answer('exportOPML', '<opml><outline xmlUrl="a"/></opml>'));
    expect(downloads).toEqual([{ href: 'blob:page/0', download: EXPORT_FILE_NAME }]);
    expect(revoked).toEqual([]);
    expect(text()).toContain('Exported 1 subscription');
    await advance(MESSAGE_MS);
    expect(text()).not.toContain('Exported');
    await mounted.unmount();
    mounted = null;
    await advance(REVOKE_DELAY_MS);
    expect(revoked).toEqual(['blob:page/0']);
  });

  it('a second message within 5000 ms replaces the first and is kept its full time', async () => {
    mounted = await mount(<ImportExportTab />);
    const button = byText(mounted.container, 'button', 'Export OPML');
    await acting(() => button.click());
    await act(() => fail('exportOPML', 'no database'));
    expect(text()).toContain('Export failed: no database');
    await advance(3000);
    await acting(() => button.click());
    await act(() => answer('exportOPML', ''));
    expect(text()).toContain('Exported 0 subscriptions');
    expect(text()).not.toContain('Export failed');
    await advance(MESSAGE_MS - 1);
    expect(text()).toContain('Exported 0 subscriptions');
    await advance(1);
    expect(text()).not.toContain('Exported');
  });

  it('shows the bar while feeds arrive, then the result with the failed URL', async () => {
    mounted = await mount(<ImportExportTab />);
    await chooseFile('<opml>é</opml>');
    expect(pending.find((call) => call.method === 'importOPML')?.args).toEqual(['<opml>é</opml>']);
    expect(byText(mounted.container, 'button', 'Importing...')).toBeTruthy();
    expect(mounted.container.querySelector('[role=progressbar]')).toBeNull();

    await acting(() => emit('onImportProgress', { total: 3, imported: 1, errors: 0 }));
    const bar = mounted.container.querySelector<HTMLElement>('[role=progressbar]')!;
    expect((bar.firstElementChild as HTMLElement).style.width).toBe('33%');
    expect(text()).toContain('1 / 3 feeds');
    expect(callLog.slice(-2)).toEqual(['getFeeds', 'getUnreadCounts']);
    await acting(() => emit('onImportProgress', { total: 3, imported: 2, errors: 1 }));
    expect(text()).toContain('2 / 3 feeds (1 errors)');

    await act(() => answer('importOPML', { imported: 2, errors: ['http://127.0.0.1:9/bad.xml: refused'] }));
    for (let i = 0; i < 3; i++) await act(() => answer('getFeeds', []));
    for (let i = 0; i < 3; i++) await act(() => answer('getUnreadCounts', {}));
    expect(mounted.container.querySelector('[role=progressbar]')).toBeNull();
    expect(messageLine()?.textContent).toBe('Imported 2 feeds (1 error)\nhttp://127.0.0.1:9/bad.xml');
    expect(messageLine()?.className).toContain('text-red-500');
    expect(chooser!.value).toBe('');
    await advance(MESSAGE_MS);
    expect(messageLine()).toBeNull();

    await mounted.unmount();
    mounted = null;
    expect(listeners.onImportProgress).toEqual([]);
  });

  it('a failed reload after a good import keeps the import result and says so on its own', async () => {
    mounted = await mount(<ImportExportTab />);
    await chooseFile('<opml/>');
    await act(() => answer('importOPML', { imported: 2, errors: [] }));
    await act(() => fail('getFeeds', 'database is locked'));
    expect(messageLine()?.textContent).toBe('Imported 2 feeds');
    expect(messageLine()?.className).toContain('text-green-600');
    expect(text()).toContain('database is locked');
    expect(text()).not.toContain('Import failed');
    expect(byText(mounted.container, 'button', 'Import OPML')).toBeTruthy();
  });

  it('a rejected import shows the backend text', async () => {
    mounted = await mount(<ImportExportTab />);
    await chooseFile('not xml');
    await act(() => fail('importOPML', 'Invalid OPML: no body'));
    expect(messageLine()?.textContent).toBe('Import failed: Invalid OPML: no body');
    expect(pending.map((call) => call.method)).not.toContain('getFeeds');
  });
});

describe('About tab', () => {
  it('shows the version; a rejected check shows the error with "Retry"', async () => {
    mounted = await mount(<AboutTab />);
    expect(text()).toContain('Version: ...');
    await act(() => answer('getVersion', '0.36.2'));
    expect(text()).toContain('Version: 0.36.2');

    await acting(() => byText(mounted!.container, 'button', 'Check for Updates').click());
    expect(text()).toContain('Checking for updates...');
    await act(() => fail('checkForUpdates', 'Command check_for_updates not found'));
    expect(text()).toContain('Error: Command check_for_updates not found');
    await acting(() => byText(mounted!.container, 'button', 'Retry').click());
    expect(text()).toContain('Checking for updates...');
    expect(callLog.filter((method) => method === 'checkForUpdates')).toHaveLength(2);
  });

  it('events set the status from any state; a late rejection does not undo them', async () => {
    mounted = await mount(<AboutTab />);
    await acting(() => emit('onUpdateAvailable', { version: '0.40.0' }));
    expect(text()).toContain('Update v0.40.0 available');
    await acting(() => byText(mounted!.container, 'button', 'Download Update').click());
    await acting(() => emit('onUpdateDownloadProgress', { percent: 42.5 }));
    expect(text()).toContain('Downloading... 43%');
    await acting(() => emit('onUpdateDownloaded'));
    expect(byText(mounted!.container, 'button', 'Restart & Install')).toBeTruthy();

    await mounted!.unmount();
    mounted = await mount(<AboutTab />);
    await acting(() => byText(mounted!.container, 'button', 'Check for Updates').click());
    await acting(() => emit('onUpdateNotAvailable'));
    await act(() => fail('checkForUpdates', 'late'));
    expect(text()).toContain('Up to date');
    await mounted.unmount();
    mounted = null;
    expect(Object.values(listeners).every((handlers) => handlers.length === 0)).toBe(true);
  });
});
