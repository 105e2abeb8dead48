// The modal that subscribes to a feed by URL, optionally into a category.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { api } from '../api';
import { errorText } from '../lib/errors';
import { useFeedStore } from '../stores/feedStore';
import { useUiStore } from '../stores/uiStore';
import { actionButtonClass } from './looks';
import DialogFrame from './DialogFrame';
import { LAYER, useOverlayLayer } from './overlayStack';

const fieldClass =
  'w-full rounded border border-zinc-300 bg-white px-3 py-2 text-sm outline-none focus:border-blue-500 dark:border-zinc-600 dark:bg-zinc-800';

function close(): void {
  useUiStore.getState().setShowAddFeedDialog(false);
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
    return () => {
      mounted.current = false;
    };
  }, []);
  const layer = useOverlayLayer<HTMLDivElement>(true, LAYER.dialog, close);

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
    <DialogFrame ref={layer} title="Add Feed" onClose={close} panelClass="max-w-md">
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
    </DialogFrame>
  );
}
