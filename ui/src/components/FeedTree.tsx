// The feed tree: categories with their feeds, the uncategorised feeds and "New Category". The rows,
// the menus and questions, and drag and drop live in their own files; this one lays them out and
// keeps the state they share (the category rename text and the per-feed caching progress).
import { useRef, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import type { FeedWithSubscription } from '../api/types';
import { useEntryStore } from '../stores/entryStore';
import { useFeedStore } from '../stores/feedStore';
import { useUiStore } from '../stores/uiStore';
import CategoryRow from './CategoryRow';
import { dropTargetLook, useDropTargets } from './feedDrag';
import FeedItem from './FeedItem';
import { useFeedMenus } from './FeedMenus';
import NewCategoryControl from './NewCategoryControl';
import ProgressBar from './ProgressBar';

interface CachingProgress {
  feedId: string;
  current: number;
  total: number;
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

  const [categoryRenameText, setCategoryRenameText] = useState('');
  const [renameFor, setRenameFor] = useState<string | null>(null);
  const [caching, setCaching] = useState<CachingProgress | null>(null);
  const cachingRef = useRef<CachingProgress | null>(null);
  const drop = useDropTargets();

  // Whoever opens a category's rename (the pencil or F2), the input starts from its current name.
  if (editingCategoryId !== renameFor) {
    setRenameFor(editingCategoryId);
    if (editingCategoryId !== null) {
      const category = categories.find((c) => c.id === editingCategoryId);
      if (category) setCategoryRenameText(category.name);
    }
  }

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

  const { openMenu, askRemove, askDelete, menus } = useFeedMenus({
    downloadDisabled: downloading || caching !== null,
    onDownload: downloadFeed,
  });

  const countOf = (feedId: string) => unreadCounts[feedId] ?? 0;

  const toggleExpansion = (categoryId: string) => {
    useUiStore.getState().toggleCategory(categoryId);
    const { selectedView, selectedCategoryId: viewed } = useFeedStore.getState();
    if (selectedView === 'category' && viewed === categoryId) {
      useEntryStore
        .getState()
        .loadEntries(true)
        .catch((error) => console.error(error));
    }
  };

  const renameFeed = async (feed: FeedWithSubscription, title: string | null) => {
    await useFeedStore.getState().renameFeed(feed.subscription_id, title);
    useFeedStore.getState().setEditingFeedId(null);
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
        onRemove={() => askRemove(feed)}
        onContextMenu={(place) => openMenu(feed, place)}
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
        return (
          <div key={category.id}>
            <CategoryRow
              category={category}
              expanded={expanded}
              unreadSum={members.reduce((total, feed) => total + countOf(feed.id), 0)}
              isSelected={selectedCategoryId === category.id}
              isDropTarget={drop.isTarget(category.id)}
              isEditing={editingCategoryId === category.id}
              renameText={categoryRenameText}
              onRenameText={setCategoryRenameText}
              onToggle={() => toggleExpansion(category.id)}
              onChoose={() => {
                toggleExpansion(category.id);
                useFeedStore.getState().selectCategory(category.id);
              }}
              onDelete={() => askDelete(category)}
              drop={drop.handlers(category.id)}
            />
            {expanded && members.length > 0 && (
              <div className="flex flex-col gap-0.5 pt-0.5 pl-4">{members.map(renderFeed)}</div>
            )}
            {/* Without it the feeds below, which belong to no category, would read as its own. */}
            {expanded && members.length === 0 && (
              <div className="py-1 pr-2 pl-6 text-xs text-zinc-400 italic dark:text-zinc-500">
                No feeds
              </div>
            )}
          </div>
        );
      })}

      <div
        className={`flex flex-col gap-0.5 rounded ${drop.isTarget(null) ? `p-1 ${dropTargetLook}` : ''}`}
        {...drop.handlers(null)}
      >
        {uncategorised.map(renderFeed)}
      </div>

      <NewCategoryControl />

      {menus}
    </div>
  );
}
