// OPML out and in: saves all subscriptions as a file, and subscribes to every feed of a chosen file
// while showing the backend's progress and growing the feed tree.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Info, Upload } from 'lucide-react';
import { api } from '../api';
import type { ImportProgress, ImportResult } from '../api/types';
import { errorText } from '../lib/errors';
import { useFeedStore } from '../stores/feedStore';
import ExportSection, { borderedButton, messageClass } from './ExportSection';

export const EXPORT_FILE_NAME = 'quillpost-subscriptions.opml';
export const MESSAGE_MS = 5000;
// The window fetches the file from the object URL only after the click has been handled and the
// download has been accepted, so the URL must outlive the click by a margin.
export const REVOKE_DELAY_MS = 60000;
const LISTED_ERRORS = 3;

function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

/** "Exported ..." for the written OPML: one subscription per xmlUrl attribute. */
export function exportMessage(opml: string): string {
  return `Exported ${plural(opml.split('xmlUrl=').length - 1, 'subscription')}`;
}

/** The import's summary, with the URLs of the first failures, one per line. */
export function importMessage(result: ImportResult): string {
  const failed = result.errors.length;
  let text = `Imported ${plural(result.imported, 'feed')}`;
  if (failed === 0) return text;
  text += ` (${plural(failed, 'error')})`;
  for (const error of result.errors.slice(0, LISTED_ERRORS)) {
    const cut = error.indexOf(': ');
    text += '\n' + (cut < 0 ? error : error.slice(0, cut));
  }
  if (failed > LISTED_ERRORS) text += `\n...and ${failed - LISTED_ERRORS} more`;
  return text;
}

/** Share of the file's URLs added so far, as a whole percent (halves up); 0 before a total is known. */
export function progressPercent(progress: ImportProgress): number {
  if (progress.total <= 0) return 0;
  return Math.round((progress.imported * 100) / progress.total);
}

interface Message {
  text: string;
  isError: boolean;
  /** A reload after a successful import that failed, shown on a line of its own. */
  note?: string;
}

const NO_MESSAGE: Message = { text: '', isError: false };

/** A message that empties itself 5000 ms after it was last shown; nothing is shown once unmounted. */
function useTimedMessage(mounted: { current: boolean }) {
  const [message, setMessage] = useState<Message>(NO_MESSAGE);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const show = useCallback(
    (next: Message) => {
      if (!mounted.current) return;
      if (timer.current !== null) clearTimeout(timer.current);
      setMessage(next);
      timer.current = setTimeout(() => {
        timer.current = null;
        setMessage(NO_MESSAGE);
      }, MESSAGE_MS);
    },
    [mounted],
  );
  return [message, show] as const;
}

function downloadText(text: string, fileName: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/xml' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.click();
  // Not tied to the tab: a download started just before the dialog closed still needs its URL.
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_DELAY_MS);
}

function readText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error ?? new Error('the file cannot be read'));
    reader.readAsText(file, 'UTF-8');
  });
}

function chooseFile(accept: string, onChosen: (file: File, input: HTMLInputElement) => void): void {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = accept;
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    if (file) onChosen(file, input);
  });
  input.click();
}

export default function ImportExportTab() {
  const mounted = useRef(true);
  const [importing, setImporting] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [exportMsg, showExport] = useTimedMessage(mounted);
  const [importMsg, showImport] = useTimedMessage(mounted);
  const [progress, setProgress] = useState<ImportProgress>({ total: 0, imported: 0, errors: 0 });
  const [explained, setExplained] = useState(false);

  useEffect(() => {
    mounted.current = true;
    const unsubscribe = api.onImportProgress((payload) => {
      setProgress({ total: payload.total, imported: payload.imported, errors: payload.errors });
      const feeds = useFeedStore.getState();
      feeds.loadFeeds().catch((error) => console.error(error));
      feeds.loadUnreadCounts().catch((error) => console.error(error));
    });
    return () => {
      mounted.current = false;
      unsubscribe().catch(() => {});
    };
  }, []);

  const runExport = async () => {
    setExporting(true);
    try {
      const opml = await api.exportOPML();
      downloadText(opml, EXPORT_FILE_NAME);
      showExport({ text: exportMessage(opml), isError: false });
    } catch (error) {
      showExport({ text: `Export failed: ${errorText(error)}`, isError: true });
    } finally {
      setExporting(false);
    }
  };

  const runImport = async (file: File, input: HTMLInputElement) => {
    setImporting(true);
    setProgress({ total: 0, imported: 0, errors: 0 });
    try {
      let result: ImportResult;
      try {
        result = await api.importOPML(await readText(file));
      } catch (error) {
        showImport({ text: `Import failed: ${errorText(error)}`, isError: true });
        return;
      }
      // The feeds are subscribed by now; a failed reload must not report the import as failed.
      let note: string | undefined;
      try {
        const feeds = useFeedStore.getState();
        await feeds.loadFeeds();
        await feeds.loadUnreadCounts();
      } catch (error) {
        note = `Reloading the feed list failed: ${errorText(error)}`;
      }
      showImport({ text: importMessage(result), isError: result.errors.length > 0, note });
    } finally {
      setImporting(false);
      input.value = '';
    }
  };

  const percent = progressPercent(progress);

  return (
    <div className="flex flex-col gap-6">
      <ExportSection
        exporting={exporting}
        onExport={() => void runExport()}
        message={exportMsg.text}
        isError={exportMsg.isError}
      />

      <section className="flex flex-col gap-2">
        <div className="flex items-center gap-1.5">
          <h3 className="text-sm font-medium">Import</h3>
          <button
            type="button"
            title="What is OPML?"
            aria-label="What is OPML?"
            className="rounded p-0.5 text-zinc-400 hover:bg-zinc-100 hover:text-zinc-600 dark:hover:bg-zinc-800 dark:hover:text-zinc-300"
            onClick={() => setExplained((shown) => !shown)}
          >
            <Info size={14} />
          </button>
        </div>
        {explained && (
          <p className="rounded border border-zinc-200 bg-zinc-50 p-2 text-xs text-zinc-600 dark:border-zinc-700 dark:bg-zinc-800 dark:text-zinc-300">
            OPML (Outline Processor Markup Language) is an XML format used to store lists of feed
            subscriptions. It lets you move your feeds between different RSS readers.
          </p>
        )}
        <p className="text-xs text-zinc-500 dark:text-zinc-400">
          Upload an OPML file to import subscriptions.
        </p>
        <div className="flex items-start gap-3">
          <button
            type="button"
            className={`shrink-0 ${borderedButton}`}
            disabled={importing}
            onClick={() => chooseFile('.opml,.xml', (file, input) => void runImport(file, input))}
          >
            <Upload size={14} />
            {importing ? 'Importing...' : 'Import OPML'}
          </button>
          {importMsg.text !== '' && !importing && (
            <div className="min-w-0 break-words">
              <p className={`whitespace-pre-line ${messageClass(importMsg.isError)}`}>
                {importMsg.text}
              </p>
              {importMsg.note && <p className="text-xs text-red-500">{importMsg.note}</p>}
            </div>
          )}
        </div>
        {importing && progress.total > 0 && (
          <div className="flex flex-col gap-1">
            <div
              role="progressbar"
              aria-valuenow={percent}
              className="h-1.5 w-full overflow-hidden rounded-full bg-zinc-200 dark:bg-zinc-700"
            >
              <div
                className="h-full rounded-full bg-blue-500 transition-all duration-300"
                style={{ width: `${percent}%` }}
              />
            </div>
            <p className="text-xs text-zinc-500">
              {progress.imported} / {progress.total} feeds
              {progress.errors > 0 && ` (${progress.errors} errors)`}
            </p>
          </div>
        )}
      </section>
    </div>
  );
}
