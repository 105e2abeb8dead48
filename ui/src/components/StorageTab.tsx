// Where the database lives and how big it is, the request to move it, and the age limit of entries
// with its cleanup on demand.
import { useEffect, useRef, useState } from 'react';
import { api } from '../api';
import { formatSize } from '../lib/format';
import ConfirmDialog, { type ConfirmAction } from './ConfirmDialog';

export const CLEANUP_KEY = 'cleanup_older_than_days';
const DEFAULT_DAYS = 30;

/** Reads a whole number the way the backend's settings are written: leading digits, base 10. */
function leadingInteger(text: string): number | null {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? null : value;
}

/** The age limit a stored setting turns on, or null when it leaves the cleanup off. */
function storedCleanupDays(stored: string | null): number | null {
  if (!stored) return null;
  const value = leadingInteger(stored);
  return value !== null && value > 0 ? value : null;
}

/**
 * The age limit a typed field text stands for: at least 1, so the box never shows a cleanup that
 * the backend would not run; null for a field being retyped, which must write nothing yet.
 */
function fieldCleanupDays(text: string): number | null {
  const value = leadingInteger(text);
  if (value === null) return null;
  return Math.max(1, value);
}

interface ConfirmRequest {
  title: string;
  message: string;
  actions: ConfirmAction[];
  handle: (value: string) => void;
}

function ignore(result: Promise<unknown>): void {
  result.catch(() => {});
}

function report(result: Promise<unknown>): void {
  result.catch((error) => console.error(error));
}

const sectionRule = 'border-t border-zinc-200 pt-4 dark:border-zinc-700';
const muted = 'text-xs text-zinc-500 dark:text-zinc-400';
const borderedButton =
  'rounded border border-zinc-300 px-3 py-1 text-xs hover:bg-zinc-100 disabled:opacity-50 disabled:hover:bg-transparent dark:border-zinc-600 dark:hover:bg-zinc-800';

export default function StorageTab() {
  const [dbPath, setDbPath] = useState('');
  const [moving, setMoving] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [request, setRequest] = useState<ConfirmRequest | null>(null);
  const [enabled, setEnabled] = useState(false);
  const [days, setDays] = useState(DEFAULT_DAYS);
  const [daysText, setDaysText] = useState(String(DEFAULT_DAYS));
  const [cleaning, setCleaning] = useState(false);
  const [cleanupResult, setCleanupResult] = useState('');
  const [dbSize, setDbSize] = useState<number | null>(null);
  const [sizeFailed, setSizeFailed] = useState(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    api.getCurrentDbPath().then(setDbPath, () => {});
    api.getDbSize().then(setDbSize, (error) => {
      console.error('getDbSize failed:', error);
      setSizeFailed(true);
    });
    api.getSetting(CLEANUP_KEY).then(
      (stored) => {
        const value = storedCleanupDays(stored);
        if (value === null) return;
        setEnabled(true);
        setDays(value);
        setDaysText(String(value));
      },
      () => {},
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  const setCleanupEnabled = (on: boolean) => {
    setEnabled(on);
    setDaysText(String(days));
    ignore(api.setSetting(CLEANUP_KEY, on ? String(days) : ''));
  };

  const changeDays = (text: string) => {
    const value = fieldCleanupDays(text);
    if (value === null) {
      setDaysText(text);
      return;
    }
    // A typed value below 1 shows as the 1 it stands for; others stay as typed until the field is left.
    setDaysText(leadingInteger(text)! < 1 ? String(value) : text);
    setDays(value);
    if (enabled) ignore(api.setSetting(CLEANUP_KEY, String(value)));
  };

  const runCleanup = async () => {
    setCleaning(true);
    setCleanupResult('');
    try {
      const deleted = await api.runCleanupNow();
      setCleanupResult(`Deleted ${deleted} entries.`);
    } catch {
      setCleanupResult('Cleanup failed.');
    } finally {
      setCleaning(false);
    }
  };

  const startMove = (folder: string, mode: 'use-existing' | 'replace') => {
    setMoving(true);
    // The backend restarts the program once the database is in place; a failure leaves "Moving...".
    report(api.moveDb(folder, mode));
  };

  const ask = (next: ConfirmRequest) => {
    setRequest(next);
    setConfirmOpen(true);
  };

  const moveFlow = async () => {
    const folder = await api.selectFolder();
    if (!folder || !mounted.current) return;
    const { exists } = await api.checkDbExists(folder);
    if (!mounted.current) return;
    if (exists) {
      ask({
        title: 'Existing Database Found',
        message: 'A database already exists at this location.\n\nUse existing data or replace it?',
        actions: [
          { label: 'Use Existing', value: 'use-existing', variant: 'primary' },
          { label: 'Replace', value: 'replace', variant: 'danger' },
          { label: 'Cancel', value: 'cancel' },
        ],
        handle: (value) => {
          if (value === 'use-existing' || value === 'replace') startMove(folder, value);
        },
      });
    } else {
      ask({
        title: 'Move Database',
        message:
          'Move database to the selected folder?\n\nThe database will be copied and the app will restart.',
        actions: [
          { label: 'Move', value: 'move', variant: 'primary' },
          { label: 'Cancel', value: 'cancel' },
        ],
        handle: (value) => {
          if (value === 'move') startMove(folder, 'replace');
        },
      });
    }
  };

  const sizeText =
    dbSize !== null ? formatSize(dbSize) : sizeFailed ? 'Unknown' : 'Loading...';

  return (
    <div className="flex flex-col gap-6">
      <section className="flex flex-col gap-2">
        <h3 className="text-sm font-medium">Storage Location</h3>
        <p className={`truncate ${muted}`} title={dbPath}>
          {dbPath === '' ? 'Loading...' : dbPath}
        </p>
        <div>
          <button
            type="button"
            className={borderedButton}
            disabled={moving}
            onClick={() => report(moveFlow())}
          >
            {moving ? 'Moving...' : 'Move to...'}
          </button>
        </div>
      </section>

      <section className={`flex flex-col gap-2 ${sectionRule}`}>
        <h3 className="text-sm font-medium">Sync Across Devices</h3>
        <p className={muted}>
          <span>
            Quillpost stores all data in a single DB file. To sync across machines, use{' '}
          </span>
          <span>"Move to..."</span>
          <span>
            {' '}
            to point it at a folder synced by your cloud provider (ownCloud, Nextcloud, Dropbox,
            etc). Share the same folder across devices and each instance will use the same DB.
          </span>
        </p>
      </section>

      <section className={`flex flex-col gap-2 ${sectionRule}`}>
        <h3 className="text-sm font-medium">Data Cleanup</h3>
        <p className={muted}>Automatically remove old entries to save disk space.</p>
        <p className={muted}>Total disk usage: {sizeText}</p>
        <label className="flex items-center gap-2">
          <input
            type="checkbox"
            checked={enabled}
            onChange={(event) => setCleanupEnabled(event.target.checked)}
          />
          <span className="text-sm">Remove entries older than</span>
          <input
            type="number"
            min={1}
            value={daysText}
            disabled={!enabled}
            aria-label="Days"
            onChange={(event) => changeDays(event.target.value)}
            onBlur={() => setDaysText(String(days))}
            className="w-16 rounded border border-zinc-300 bg-white px-2 py-1 text-sm outline-none focus:border-blue-500 disabled:opacity-50 dark:border-zinc-600 dark:bg-zinc-800"
          />
          <span className="text-sm">days</span>
        </label>
        <div className="flex items-center gap-3">
          <button
            type="button"
            className={borderedButton}
            disabled={cleaning || !enabled}
            onClick={() => void runCleanup()}
          >
            {cleaning ? 'Cleaning...' : 'Run Now'}
          </button>
          {cleanupResult !== '' && (
            <span className="text-xs text-zinc-500">{cleanupResult}</span>
          )}
        </div>
      </section>

      <ConfirmDialog
        open={confirmOpen}
        title={request?.title ?? ''}
        message={request?.message ?? ''}
        actions={request?.actions ?? []}
        onAction={(value) => request?.handle(value)}
        onClose={() => setConfirmOpen(false)}
      />
    </div>
  );
}
