// The program's version and the update flow, from checking through downloading to restarting.
import { useEffect, useRef, useState } from 'react';
import { api } from '../api';
import { errorText } from '../lib/errors';

export type UpdateStatus =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'available'; version: string }
  | { kind: 'notAvailable' }
  | { kind: 'downloading'; percent: number }
  | { kind: 'downloaded' }
  | { kind: 'error'; message: string };

const actionButton = 'rounded bg-blue-600 px-3 py-1 text-xs text-white hover:bg-blue-700';

function report(result: Promise<unknown>): void {
  result.catch((error) => console.error(error));
}

export default function AboutTab() {
  const [version, setVersion] = useState('');
  const [status, setStatus] = useState<UpdateStatus>({ kind: 'idle' });
  // Which check a rejection belongs to: a later click or an event has the last word.
  const checkRun = useRef(0);

  useEffect(() => {
    report(api.getVersion().then(setVersion));
    const subscriptions = [
      api.onUpdateAvailable((info) => setStatus({ kind: 'available', version: info.version })),
      api.onUpdateNotAvailable(() => setStatus({ kind: 'notAvailable' })),
      api.onUpdateDownloadProgress((progress) =>
        setStatus({ kind: 'downloading', percent: Math.round(progress.percent) }),
      ),
      api.onUpdateDownloaded(() => setStatus({ kind: 'downloaded' })),
      api.onUpdateError((message) => setStatus({ kind: 'error', message })),
    ];
    return () => {
      for (const unsubscribe of subscriptions) unsubscribe().catch(() => {});
    };
  }, []);

  const check = () => {
    checkRun.current += 1;
    const run = checkRun.current;
    setStatus({ kind: 'checking' });
    // Without this a failed check would leave "Checking for updates..." on screen for good.
    api.checkForUpdates().catch((error) => {
      if (run !== checkRun.current) return;
      setStatus((current) =>
        current.kind === 'checking' ? { kind: 'error', message: errorText(error) } : current,
      );
    });
  };

  let body;
  switch (status.kind) {
    case 'idle':
      body = (
        <button type="button" className={`self-start ${actionButton}`} onClick={check}>
          Check for Updates
        </button>
      );
      break;
    case 'checking':
      body = <p className="text-sm text-zinc-500">Checking for updates...</p>;
      break;
    case 'available':
      body = (
        <div className="flex flex-col items-start gap-2">
          <p className="text-sm text-yellow-600 dark:text-yellow-400">
            Update v{status.version} available
          </p>
          <button type="button" className={actionButton} onClick={() => report(api.downloadUpdate())}>
            Download Update
          </button>
        </div>
      );
      break;
    case 'notAvailable':
      body = <p className="text-sm text-green-600 dark:text-green-400">Up to date</p>;
      break;
    case 'downloading':
      body = (
        <div className="flex flex-col gap-2">
          <p className="text-sm text-zinc-500">Downloading... {status.percent}%</p>
          <div className="h-2 w-full overflow-hidden rounded-full bg-zinc-200 dark:bg-zinc-700">
            <div
              className="h-full rounded-full bg-blue-600 transition-all"
              style={{ width: `${status.percent}%` }}
            />
          </div>
        </div>
      );
      break;
    case 'downloaded':
      body = (
        <div className="flex flex-col items-start gap-2">
          <p className="text-sm text-green-600 dark:text-green-400">Update downloaded</p>
          <button type="button" className={actionButton} onClick={() => report(api.installUpdate())}>
            Restart &amp; Install
          </button>
        </div>
      );
      break;
    case 'error':
      body = (
        <div className="flex flex-col items-start gap-2">
          <p className="text-sm break-words text-red-600 dark:text-red-400">Error: {status.message}</p>
          <button type="button" className={actionButton} onClick={check}>
            Retry
          </button>
        </div>
      );
      break;
  }

  return (
    <div className="flex flex-col gap-4">
      <p className="text-sm">
        <span className="text-zinc-500">Version:</span>{' '}
        <span className="font-mono">{version === '' ? '...' : version}</span>
      </p>
      {body}
    </div>
  );
}
