// The feed tree: categories with their feeds, the uncategorised feeds and "New Category", with the
// feed menu, the remove and delete questions, renames, drag and drop and per-feed caching.
import { useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import {
  ChevronDown,
  ChevronRight,
  Copy,
  Download,
  Folder,
  FolderOpen,
  Pencil,
  Plus,
  Trash2,
} from 'lucide-react';
import { useShallow } from 'zustand/react/shallow';
import type { Category, FeedWithSubscription } from '../api/types';
import { useEntryStore } from '../stores/entryStore';
import { useFeedStore } from '../stores/feedStore';
import { useUiStore } from '../stores/uiStore';
import ConfirmDialog from './ConfirmDialog';
import ContextMenu from './ContextMenu';
import FeedItem, { FEED_DRAG_TYPE } from './FeedItem';
import ProgressBar from './ProgressBar';

interface CachingProgress {
  feedId: string;
  current: number;
  total: number;
}

const dropTargetLook = 'bg-blue-50 ring-1 ring-blue-500/50 dark:bg-blue-900/20';

/** The subscription id carried by a feed's drag data, or null for anything else. */
export function droppedSubscriptionId(raw: string): string | null {
  try {
    const data: unknown = JSON.parse(raw);
    if (typeof data !== 'object' || data === null) return null;
    const { type, subscriptionId } = data as { type?: unknown; subscriptionId?: unknown };
    if (type !== 'feed' || typeof subscriptionId !== 'string' || subscriptionId === '') return null;
    return subscriptionId;
  } catch {
    return null;
  }
}

function carriesFeed(event: DragEvent): boolean {
  return Array.from(event.dataTransfer.types).includes(FEED_DRAG_TYPE);
}

// Fire-and-forget store calls still report their failure on the console, never as a page error.
function report(promise: Promise<unknown>): void {
  promise.catch((error) => console.error(error));
}

function copyToClipboard(text: string): void {
  try {
    navigator.clipboard?.writeText(text)?.catch(() => {});
  } catch {
    // No clipboard, or a refused write: nothing to tell the user.
  }
}

export default function FeedTree() {
  const {
    feeds,
    categories,
    unreadCounts,
    selectedFeedId,
    selectedCategoryId,
    multiSelectedFeedIds,
    editingFeedId,
    editingCategoryId,
  } = useFeedStore(
    useShallow((s) => ({
      feeds: s.feeds,
      categories: s.categories,
      unreadCounts: s.unreadCounts,
      selectedFeedId: s.selectedFeedId,
      selectedCategoryId: s.selectedCategoryId,
      multiSelectedFeedIds: s.multiSelectedFeedIds,
      editingFeedId: s.editingFeedId,
      editingCategoryId: s.editingCategoryId,
    })),
  );
  const downloading = useEntryStore((s) => s.downloading);
  const expandedCategoryIds = useUiStore((s) => s.expandedCategoryIds);

  const [newCategoryOpen, setNewCategoryOpen] = useState(false);
  const [newCategoryText, setNewCategoryText] = useState('');
  const [categoryRenameText, setCategoryRenameText] = useState('');
  const [renameFor, setRenameFor] = useState<string | null>(null);
  const [dropCategoryId, setDropCategoryId] = useState<string | null>(null);
  const [dropUncategorised, setDropUncategorised] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number; feed: FeedWithSubscription } | null>(
    null,
  );
  const [caching, setCaching] = useState<CachingProgress | null>(null);
  const cachingRef = useRef<CachingProgress | null>(null);
  const [feedToRemove, setFeedToRemove] = useState<FeedWithSubscription | null>(null);
  const [categoryToDelete, setCategoryToDelete] = useState<Category | null>(null);

  const categoryRenameCancelled = useRef(false);
  const categoryRenameSubmitting = useRef(false);
  const newCategorySubmitting = useRef(false);

  // Whoever opens a category's rename (the pencil or F2), the input starts from its current name.
  if (editingCategoryId !== renameFor) {
    setRenameFor(editingCategoryId);
    if (editingCategoryId !== null) {
      const category = categories.find((c) => c.id === editingCategoryId);
      if (category) setCategoryRenameText(category.name);
    }
  }

  const countOf = (feedId: string) => unreadCounts[feedId] ?? 0;

  const toggleExpansion = (categoryId: string) => {
    useUiStore.getState().toggleCategory(categoryId);
    const { selectedView, selectedCategoryId: viewed } = useFeedStore.getState();
    if (selectedView === 'category' && viewed === categoryId) {
      report(useEntryStore.getState().loadEntries(true));
    }
  };

  const setCachingProgress = (next: CachingProgress | null) => {
    cachingRef.current = next;
    setCaching(next);
  };

  const downloadFeed = async (feedId: string) => {
    if (cachingRef.current) return;
    setCachingProgress({ feedId, current: 0, total: 0 });
    try {
      await useEntryStore.getState().downloadFeedContent(feedId, (current, total) => {
        if (cachingRef.current) setCachingProgress({ feedId, current, total });
      });
    } finally {
      setCachingProgress(null);
    }
  };

  const renameFeed = async (feed: FeedWithSubscription, title: string | null) => {
    await useFeedStore.getState().renameFeed(feed.subscription_id, title);
    useFeedStore.getState().setEditingFeedId(null);
  };

  const submitCategoryRename = async (categoryId: string) => {
    if (categoryRenameCancelled.current || categoryRenameSubmitting.current) return;
    const name = categoryRenameText.trim();
    if (name === '') return;
    categoryRenameSubmitting.current = true;
    try {
      await useFeedStore.getState().renameCategory(categoryId, name);
      categoryRenameCancelled.current = true;
      useFeedStore.getState().setEditingCategoryId(null);
    } catch (error) {
      console.error(error);
    } finally {
      categoryRenameSubmitting.current = false;
    }
  };

  const categoryRenameKey = (event: KeyboardEvent<HTMLInputElement>, categoryId: string) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void submitCategoryRename(categoryId);
    } else if (event.key === 'Escape') {
      categoryRenameCancelled.current = true;
      useFeedStore.getState().setEditingCategoryId(null);
    }
  };

  const submitNewCategory = async () => {
    const name = newCategoryText.trim();
    if (name === '' || newCategorySubmitting.current) return;
    newCategorySubmitting.current = true;
    try {
      const id = await useFeedStore.getState().createCategory(name);
      useUiStore.getState().toggleCategory(id);
      setNewCategoryText('');
      setNewCategoryOpen(false);
    } catch (error) {
      console.error(error);
    } finally {
      newCategorySubmitting.current = false;
    }
  };

  const newCategoryKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      void submitNewCategory();
    } else if (event.key === 'Escape') {
      setNewCategoryOpen(false);
    }
  };

  const dragOver = (event: DragEvent, categoryId: string | null) => {
    if (!carriesFeed(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    if (categoryId === null) {
      setDropUncategorised(true);
      setDropCategoryId(null);
    } else {
      setDropCategoryId(categoryId);
      setDropUncategorised(false);
    }
  };

  const dragLeave = (event: DragEvent, categoryId: string | null) => {
    const next = event.relatedTarget;
    if (next instanceof Node && event.currentTarget.contains(next)) return;
    if (categoryId === null) setDropUncategorised(false);
    else setDropCategoryId((current) => (current === categoryId ? null : current));
  };

  const drop = (event: DragEvent, categoryId: string | null) => {
    event.preventDefault();
    setDropCategoryId(null);
    setDropUncategorised(false);
    const subscriptionId = droppedSubscriptionId(event.dataTransfer.getData(FEED_DRAG_TYPE));
    if (subscriptionId === null) return;
    report(useFeedStore.getState().moveFeedToCategory(subscriptionId, categoryId));
  };

  const renderFeed = (feed: FeedWithSubscription) => (
    <div key={feed.id}>
      <FeedItem
        feed={feed}
        unreadCount={countOf(feed.id)}
        isSelected={selectedFeedId === feed.id}
        isMultiSelected={multiSelectedFeedIds.includes(feed.id)}
        isEditing={editingFeedId === feed.subscription_id}
        onSelect={() => useFeedStore.getState().selectFeed(feed.id)}
        onMultiSelect={() => useFeedStore.getState().toggleSelectFeed(feed.id)}
        onRemove={() => setFeedToRemove(feed)}
        onContextMenu={(event) => setMenu({ x: event.clientX, y: event.clientY, feed })}
        onRenameSubmit={(title) => renameFeed(feed, title)}
      />
      {caching && caching.feedId === feed.id && caching.total > 0 && (
        <div className="px-2 py-1">
          <div className="mb-0.5 flex justify-between text-[10px] text-zinc-500 dark:text-zinc-400">
            <span>Caching...</span>
            <span>
              {caching.current}/{caching.total}
            </span>
          </div>
          <ProgressBar current={caching.current} total={caching.total} />
        </div>
      )}
    </div>
  );

  const uncategorised = feeds.filter((feed) => !feed.category_id);

  return (
    <div role="tree" className="flex flex-col gap-0.5">
      {categories.map((category) => {
        const expanded = expandedCategoryIds.includes(category.id);
        const members = feeds.filter((feed) => feed.category_id === category.id);
        const sum = members.reduce((total, feed) => total + countOf(feed.id), 0);
        const editing = editingCategoryId === category.id;
        const look =
          dropCategoryId === category.id
            ? dropTargetLook
            : selectedCategoryId === category.id
              ? 'bg-zinc-200 dark:bg-zinc-700'
              : 'hover:bg-zinc-200/50 dark:hover:bg-zinc-700/50';
        const FolderIcon = expanded ? FolderOpen : Folder;
        const Chevron = expanded ? ChevronDown : ChevronRight;
        return (
          <div key={category.id}>
            <div
              className={`group flex items-center gap-1 rounded px-2 py-1 text-sm ${look}`}
              onDragOver={(event) => dragOver(event, category.id)}
              onDragLeave={(event) => dragLeave(event, category.id)}
              onDrop={(event) => drop(event, category.id)}
            >
              <button
                type="button"
                aria-label={expanded ? 'Collapse category' : 'Expand category'}
                className="shrink-0"
                onClick={() => toggleExpansion(category.id)}
              >
                <Chevron size={12} className="text-zinc-400" />
              </button>
              {editing ? (
                <div className="flex min-w-0 flex-1 items-center gap-1.5">
                  <FolderIcon size={14} className="shrink-0 text-zinc-400" />
                  <input
                    autoFocus
                    value={categoryRenameText}
                    onChange={(event) => setCategoryRenameText(event.target.value)}
                    onKeyDown={(event) => categoryRenameKey(event, category.id)}
                    onFocus={() => {
                      categoryRenameCancelled.current = false;
                    }}
                    onBlur={() => void submitCategoryRename(category.id)}
                    onClick={(event) => event.stopPropagation()}
                    className="min-w-0 flex-1 border-b border-zinc-400 bg-transparent text-sm outline-none"
                  />
                </div>
              ) : (
                <button
                  type="button"
                  className="flex min-w-0 flex-1 items-center gap-1.5 text-left"
                  onClick={() => {
                    toggleExpansion(category.id);
                    useFeedStore.getState().selectCategory(category.id);
                  }}
                >
                  <FolderIcon size={14} className="shrink-0 text-zinc-400" />
                  <span className="min-w-0 flex-1 truncate text-zinc-700 dark:text-zinc-300">
                    {category.name}
                  </span>
                  {sum > 0 && (
                    <span className="shrink-0 text-xs text-zinc-500 dark:text-zinc-400">{sum}</span>
                  )}
                </button>
              )}
              <button
                type="button"
                title="Rename category"
                className="hidden shrink-0 rounded p-0.5 text-zinc-400 group-hover:block hover:text-zinc-700 dark:hover:text-zinc-200"
                onClick={(event) => {
                  event.stopPropagation();
                  setCategoryRenameText(category.name);
                  useFeedStore.getState().setEditingCategoryId(category.id);
                }}
              >
                <Pencil size={10} />
              </button>
              <button
                type="button"
                title="Delete category"
                className="hidden shrink-0 rounded p-0.5 text-zinc-400 group-hover:block hover:text-red-600"
                onClick={(event) => {
                  event.stopPropagation();
                  setCategoryToDelete(category);
                }}
              >
                <Trash2 size={10} />
              </button>
            </div>
            {expanded && members.length > 0 && (
              <div className="flex flex-col gap-0.5 pt-0.5 pl-4">{members.map(renderFeed)}</div>
            )}
          </div>
        );
      })}

      <div
        className={`flex flex-col gap-0.5 rounded ${dropUncategorised ? `p-1 ${dropTargetLook}` : ''}`}
        onDragOver={(event) => dragOver(event, null)}
        onDragLeave={(event) => dragLeave(event, null)}
        onDrop={(event) => drop(event, null)}
      >
        {uncategorised.map(renderFeed)}
      </div>

      {newCategoryOpen ? (
        <input
          autoFocus
          placeholder="Category name"
          value={newCategoryText}
          onChange={(event) => setNewCategoryText(event.target.value)}
          onKeyDown={newCategoryKey}
          onBlur={() => {
            if (newCategoryText.trim() === '') setNewCategoryOpen(false);
          }}
          className="w-full rounded border border-transparent bg-zinc-200 px-2 py-1 text-xs outline-none focus:border-zinc-400 dark:bg-zinc-700"
        />
      ) : (
        <button
          type="button"
          className="mt-1 flex w-full items-center gap-1.5 rounded px-2 py-1 text-xs text-zinc-500 hover:text-zinc-700 dark:text-zinc-400 dark:hover:text-zinc-300"
          onClick={() => setNewCategoryOpen(true)}
        >
          <Plus size={12} />
          New Category
        </button>
      )}

      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            {
              label: 'Rename',
              icon: <Pencil size={14} />,
              action: () => useFeedStore.getState().setEditingFeedId(menu.feed.subscription_id),
            },
            {
              label: 'Copy link',
              icon: <Copy size={14} />,
              action: () => copyToClipboard(menu.feed.url),
            },
            {
              label: 'Download news',
              icon: <Download size={14} />,
              disabled: downloading || caching !== null,
              action: () => downloadFeed(menu.feed.id),
            },
            {
              label: 'Delete',
              icon: <Trash2 size={14} />,
              variant: 'danger',
              action: () => setFeedToRemove(menu.feed),
            },
          ]}
        />
      )}

      <ConfirmDialog
        open={feedToRemove !== null}
        title="Remove Feed"
        message={`Remove "${feedToRemove?.title || feedToRemove?.url || ''}"? This cannot be undone.`}
        actions={[
          { label: 'Remove', value: 'remove', variant: 'danger' },
          { label: 'Cancel', value: 'cancel' },
        ]}
        onAction={(value) => {
          if (value === 'remove' && feedToRemove) {
            report(useFeedStore.getState().removeFeed(feedToRemove.id));
          }
        }}
        onClose={() => setFeedToRemove(null)}
      />

      <ConfirmDialog
        open={categoryToDelete !== null}
        title="Delete Category"
        message={`Delete category "${categoryToDelete?.name ?? ''}"? Feeds inside will be moved to Uncategorized.`}
        actions={[
          { label: 'Delete', value: 'delete', variant: 'danger' },
          { label: 'Cancel', value: 'cancel' },
        ]}
        onAction={(value) => {
          if (value === 'delete' && categoryToDelete) {
            report(useFeedStore.getState().deleteCategory(categoryToDelete.id));
          }
        }}
        onClose={() => setCategoryToDelete(null)}
      />
    </div>
  );
}
