// The modal that subscribes to a feed by URL, optionally into a category.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { X } from 'lucide-react';
import { api } from '../api';
import { useFeedStore } from '../stores/feedStore';
import { useUiStore } from '../stores/uiStore';
import { actionButtonClass } from './ConfirmDialog';

const fieldClass =
  'w-full rounded border border-zinc-300 bg-white px-3 py-2 text-sm outline-none focus:border-blue-500 dark:border-zinc-600 dark:bg-zinc-800';

function close(): void {
  useUiStore.getState().setShowAddFeedDialog(false);
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export default function AddFeedDialog() {
  const categories = useFeedStore((s) => s.categories);
  const [url, setUrl] = useState('');
  const [categoryId, setCategoryId] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  // Each opening is its own mount: an addition outliving its dialog must not close a later one.
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      mounted.current = false;
      window.removeEventListener('keydown', onKeyDown);
    };
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = url.trim();
    if (trimmed === '' || busy) return;
    setBusy(true);
    setError('');
    try {
      await api.addFeed(trimmed, categoryId === '' ? undefined : categoryId);
    } catch (failure) {
      if (mounted.current) {
        setError(errorText(failure));
        setBusy(false);
      }
      return;
    }
    // The feed is subscribed: close whatever the reloads do, since a retry would subscribe twice.
    try {
      const feeds = useFeedStore.getState();
      await feeds.loadFeeds();
      await feeds.loadUnreadCounts();
    } catch (failure) {
      console.error(failure);
    }
    if (mounted.current) close();
  };

  const disabled = busy || url.trim() === '';

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Add Feed"
        className="w-full max-w-md rounded-lg border border-zinc-200 bg-white shadow-xl dark:border-zinc-700 dark:bg-zinc-900"
      >
        <div className="flex items-center justify-between border-b border-zinc-200 px-4 py-3 dark:border-zinc-700">
          <h2 className="text-sm font-semibold">Add Feed</h2>
          <button
            type="button"
            aria-label="Close"
            className="rounded p-1 hover:bg-zinc-100 dark:hover:bg-zinc-800"
            onClick={close}
          >
            <X size={16} />
          </button>
        </div>
        <form className="flex flex-col gap-3 p-4" onSubmit={(event) => void submit(event)}>
          <label className="flex flex-col gap-1">
            <span className="text-xs text-zinc-500 dark:text-zinc-400">Feed URL</span>
            <input
              type="url"
              autoFocus
              value={url}
              placeholder="https://example.com/feed.xml"
              onChange={(event) => setUrl(event.target.value)}
              className={fieldClass}
            />
          </label>
          <label className="flex flex-col gap-1">
            <span className="text-xs text-zinc-500 dark:text-zinc-400">Category (optional)</span>
            <select
              value={categoryId}
              onChange={(event) => setCategoryId(event.target.value)}
              className={`${fieldClass} text-zinc-900 dark:text-zinc-100`}
            >
              <option value="">No category</option>
              {categories.map((category) => (
                <option key={category.id} value={category.id}>
                  {category.name}
                </option>
              ))}
            </select>
          </label>
          {error !== '' && <p className="text-xs text-red-500">{error}</p>}
          <div className="flex justify-end gap-2 pt-2">
            <button type="button" className={actionButtonClass()} onClick={close}>
              Cancel
            </button>
            <button type="submit" disabled={disabled} className={actionButtonClass('primary')}>
              {busy ? 'Adding...' : 'Add Feed'}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
