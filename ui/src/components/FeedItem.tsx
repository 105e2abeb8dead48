// One feed row of the tree: picture, label or rename input, unread count, and the refresh and
// remove buttons that show while the pointer is over the row or the keyboard focus is on it. The row
// is one stop of the keyboard's focus order: Enter or Space chooses it as a click does, the context-menu key
// or Shift+F10 opens its menu. Those keys stand back while an overlay is open: the focus stays on
// the row behind a question's backdrop, and the row must not change what the question is about.
import { useState, type KeyboardEvent, type MouseEvent } from 'react';
import { GripVertical, RefreshCw, Trash2 } from 'lucide-react';
import type { FeedWithSubscription } from '../api/types';
import { useFeedStore } from '../stores/feedStore';
import { FEED_DRAG_TYPE, feedDragData } from './feedDrag';
import type { MenuPlace } from './FeedMenus';
import { revealedButton } from './looks';
import { overlayOpen } from './overlayStack';
import { useKeyboardFocusWithin } from './useKeyboardFocusWithin';
import { useRenameInput } from './useRenameInput';

function feedLabel(feed: FeedWithSubscription): string {
  return feed.custom_title || feed.title || feed.url;
}

interface FeedItemProps {
  feed: FeedWithSubscription;
  unreadCount: number;
  isSelected: boolean;
  isMultiSelected: boolean;
  isEditing: boolean;
  onSelect: () => void;
  onMultiSelect: () => void;
  onRemove: () => void;
  onContextMenu: (place: MenuPlace) => void;
  onRenameSubmit: (title: string | null) => Promise<void>;
}

export default function FeedItem({
  feed,
  unreadCount,
  isSelected,
  isMultiSelected,
  isEditing,
  onSelect,
  onMultiSelect,
  onRemove,
  onContextMenu,
  onRenameSubmit,
}: FeedItemProps) {
  const [refreshing, setRefreshing] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [renameText, setRenameText] = useState(() => feedLabel(feed));
  // The picture that failed to load: a broken-image box would stand where the square belongs.
  const [failedImage, setFailedImage] = useState<string | null>(null);

  const refresh = async (event: MouseEvent) => {
    event.stopPropagation();
    setRefreshing(true);
    try {
      await useFeedStore.getState().refreshFeed(feed.id);
    } catch (error) {
      console.error(error);
    } finally {
      setRefreshing(false);
    }
  };

  const choose = (event: MouseEvent | KeyboardEvent) => {
    if (event.ctrlKey || event.metaKey || isMultiSelected) onMultiSelect();
    else onSelect();
  };

  const rowKey = (event: KeyboardEvent<HTMLDivElement>) => {
    // Keys in the rename input or on the row's own buttons are theirs.
    if (event.target !== event.currentTarget || overlayOpen()) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      choose(event);
    } else if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      const box = event.currentTarget.getBoundingClientRect();
      onContextMenu({ x: box.left + 24, y: box.bottom, byKeyboard: true });
    }
  };

  const rename = useRenameInput(
    () => {
      const trimmed = renameText.trim();
      return onRenameSubmit(trimmed === '' ? null : trimmed);
    },
    () => useFeedStore.getState().setEditingFeedId(null),
  );

  const keyboardFocus = useKeyboardFocusWithin();
  const background = isMultiSelected
    ? 'bg-blue-100 ring-1 ring-blue-500/40 dark:bg-blue-900/30'
    : isSelected
      ? 'bg-zinc-200 dark:bg-zinc-700'
      : 'hover:bg-zinc-200/50 dark:hover:bg-zinc-700/50';

  return (
    <div
      {...keyboardFocus}
      role="treeitem"
      aria-selected={isSelected}
      tabIndex={0}
      draggable={!isEditing}
      onDragStart={(event) => {
        event.dataTransfer.setData(FEED_DRAG_TYPE, feedDragData(feed));
        event.dataTransfer.effectAllowed = 'move';
        setDragging(true);
      }}
      onDragEnd={() => setDragging(false)}
      onClick={choose}
      onKeyDown={rowKey}
      onContextMenu={(event) => {
        event.preventDefault();
        event.stopPropagation();
        onContextMenu({ x: event.clientX, y: event.clientY, byKeyboard: false });
      }}
      className={`group flex cursor-pointer items-center gap-1 rounded px-2 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-blue-500 ${background} ${
        dragging ? 'opacity-40' : ''
      }`}
    >
      <GripVertical
        size={10}
        className="shrink-0 cursor-grab text-zinc-400 opacity-0 group-hover:opacity-100"
      />
      {feed.image_url && feed.image_url !== failedImage ? (
        <img
          src={feed.image_url}
          alt=""
          className="h-4 w-4 shrink-0 rounded"
          onError={() => setFailedImage(feed.image_url)}
        />
      ) : (
        <span className="h-4 w-4 shrink-0 rounded bg-zinc-300 dark:bg-zinc-600" />
      )}
      {isEditing ? (
        <input
          autoFocus
          value={renameText}
          onChange={(event) => setRenameText(event.target.value)}
          {...rename}
          onClick={(event) => event.stopPropagation()}
          className="min-w-0 flex-1 border-b border-zinc-400 bg-transparent text-sm outline-none"
        />
      ) : (
        <span
          className={`min-w-0 flex-1 truncate ${
            unreadCount > 0
              ? 'font-medium text-zinc-900 dark:text-zinc-100'
              : 'text-zinc-600 dark:text-zinc-400'
          }`}
        >
          {feedLabel(feed)}
        </span>
      )}
      {unreadCount > 0 && (
        <span className="shrink-0 text-xs text-zinc-500 dark:text-zinc-400">{unreadCount}</span>
      )}
      <button
        type="button"
        aria-label="Refresh feed"
        className={`${revealedButton} hover:text-zinc-700 dark:hover:text-zinc-200`}
        onClick={(event) => void refresh(event)}
      >
        <RefreshCw size={10} className={refreshing ? 'animate-spin' : ''} />
      </button>
      <button
        type="button"
        aria-label="Remove feed"
        className={`${revealedButton} hover:text-red-600`}
        onClick={(event) => {
          event.stopPropagation();
          onRemove();
        }}
      >
        <Trash2 size={10} />
      </button>
    </div>
  );
}
