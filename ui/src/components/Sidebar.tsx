// The left pane: title and header buttons, the fixed views, the feed tree, the multi-selection bar
// and "Add Feed"; it owns the download of all articles and the question for deleting several feeds.
import { useState } from 'react';
import { Download, PanelLeftClose, Plus, RefreshCw, Rss, Settings, Star, Trash2 } from 'lucide-react';
import { useShallow } from 'zustand/react/shallow';
import { useEntryStore } from '../stores/entryStore';
import { useFeedStore } from '../stores/feedStore';
import { useUiStore } from '../stores/uiStore';
import ContextMenu from './ContextMenu';
import { ConfirmFrame } from './ConfirmDialog';
import { actionButtonClass } from './looks';
import FeedTree from './FeedTree';
import ProgressBar from './ProgressBar';
import { LAYER, useOverlayLayer } from './overlayStack';

const headerButton =
  'rounded p-1 text-zinc-500 hover:bg-zinc-200 hover:text-zinc-800 dark:text-zinc-400 dark:hover:bg-zinc-800 dark:hover:text-zinc-100';

function viewRowClass(active: boolean): string {
  return `flex w-full items-center gap-2 rounded px-2 py-1.5 text-sm ${
    active
      ? 'bg-zinc-200 text-zinc-900 dark:bg-zinc-700 dark:text-zinc-100'
      : 'text-zinc-700 hover:bg-zinc-200/50 dark:text-zinc-300 dark:hover:bg-zinc-800'
  }`;
}

export default function Sidebar() {
  const { selectedView, unreadCounts, multiSelectedFeedIds } = useFeedStore(
    useShallow((s) => ({
      selectedView: s.selectedView,
      unreadCounts: s.unreadCounts,
      multiSelectedFeedIds: s.multiSelectedFeedIds,
    })),
  );
  const showDeleteConfirm = useUiStore((s) => s.showDeleteConfirm);
  const downloading = useEntryStore((s) => s.downloading);

  const [refreshing, setRefreshing] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [progress, setProgress] = useState<{ current: number; total: number } | null>(null);

  const unreadSum = Object.values(unreadCounts).reduce((sum, n) => sum + n, 0);

  const refreshAll = async () => {
    setRefreshing(true);
    try {
      await useFeedStore.getState().refreshAll();
    } finally {
      setRefreshing(false);
    }
  };

  const downloadAll = async () => {
    setProgress({ current: 0, total: 0 });
    try {
      await useEntryStore
        .getState()
        .downloadAllContent((current, total) => setProgress({ current, total }));
    } finally {
      setProgress(null);
    }
  };

  const confirmLayer = useOverlayLayer<HTMLDivElement>(showDeleteConfirm, LAYER.confirm, () =>
    useUiStore.getState().setShowDeleteConfirm(false),
  );

  const deleteSelected = async () => {
    await useFeedStore.getState().removeMultipleFeeds(useFeedStore.getState().multiSelectedFeedIds);
    useUiStore.getState().setShowDeleteConfirm(false);
  };

  return (
    <aside className="flex h-full w-[240px] min-w-[240px] flex-col border-r border-zinc-200 bg-zinc-100 dark:border-zinc-800 dark:bg-zinc-950">
      <div className="drag-region flex items-center justify-between p-3">
        <span className="no-drag text-sm font-semibold text-zinc-600 dark:text-zinc-300">
          Quillpost
        </span>
        <div className="no-drag flex items-center gap-1">
          <button
            type="button"
            title="Refresh all feeds"
            className={headerButton}
            onClick={() => void refreshAll().catch((error) => console.error(error))}
          >
            <RefreshCw size={14} className={refreshing ? 'animate-spin' : ''} />
          </button>
          <button
            type="button"
            title="Settings"
            className={headerButton}
            onClick={() => useUiStore.getState().setShowSettingsDialog(true)}
          >
            <Settings size={14} />
          </button>
          <button
            type="button"
            title="Collapse sidebar"
            className={headerButton}
            onClick={() => useUiStore.getState().toggleSidebar()}
          >
            <PanelLeftClose size={14} />
          </button>
        </div>
      </div>

      <div className="flex flex-col gap-0.5 px-2">
        <button
          type="button"
          className={viewRowClass(selectedView === 'all')}
          onClick={() => useFeedStore.getState().selectAll()}
          onContextMenu={(event) => {
            event.preventDefault();
            setMenu({ x: event.clientX, y: event.clientY });
          }}
        >
          <Rss size={14} className="shrink-0" />
          <span className="flex-1 truncate text-left">All Articles</span>
          {unreadSum > 0 && (
            <span className="text-xs text-zinc-500 dark:text-zinc-400">{unreadSum}</span>
          )}
        </button>
        {progress && (
          <div className="px-2 pb-1">
            <div className="mb-0.5 text-[10px] text-zinc-500 dark:text-zinc-400">
              {progress.total > 0
                ? `Caching... ${progress.current}/${progress.total} articles`
                : 'Preparing...'}
            </div>
            <ProgressBar current={progress.current} total={progress.total} />
          </div>
        )}
        <button
          type="button"
          className={viewRowClass(selectedView === 'starred')}
          onClick={() => useFeedStore.getState().selectStarred()}
        >
          <Star size={14} className="shrink-0" />
          <span className="flex-1 truncate text-left">Starred</span>
        </button>
      </div>

      <div className="mx-3 my-2 h-px bg-zinc-200 dark:bg-zinc-800" />

      <div className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
        <FeedTree />
      </div>

      {multiSelectedFeedIds.length >= 2 && (
        <div className="flex items-center justify-between border-t border-zinc-200 px-3 py-2 dark:border-zinc-800">
          <span className="text-xs text-zinc-500 dark:text-zinc-400">
            {multiSelectedFeedIds.length} selected
          </span>
          <button
            type="button"
            className="flex items-center gap-1 rounded bg-red-600 px-2 py-1 text-xs text-white hover:bg-red-700"
            onClick={() => useUiStore.getState().setShowDeleteConfirm(true)}
          >
            <Trash2 size={10} />
            Delete
          </button>
        </div>
      )}

      <div className="border-t border-zinc-200 p-2 dark:border-zinc-800">
        <button
          type="button"
          className="flex w-full items-center justify-center gap-2 rounded px-2 py-1.5 text-sm text-zinc-700 hover:bg-zinc-200 dark:text-zinc-300 dark:hover:bg-zinc-800"
          onClick={() => useUiStore.getState().setShowAddFeedDialog(true)}
        >
          <Plus size={14} />
          Add Feed
        </button>
      </div>

      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            {
              label: 'Download all news',
              icon: <Download size={14} />,
              disabled: downloading,
              action: downloadAll,
            },
          ]}
        />
      )}

      {showDeleteConfirm && (
        <ConfirmFrame
          ref={confirmLayer}
          title="Delete Feeds"
          message={`Remove ${multiSelectedFeedIds.length} selected feeds?`}
        >
          <button
            type="button"
            className={actionButtonClass()}
            onClick={() => useUiStore.getState().setShowDeleteConfirm(false)}
          >
            Cancel
          </button>
          <button
            type="button"
            className={actionButtonClass('danger')}
            onClick={() => void deleteSelected().catch((error) => console.error(error))}
          >
            Delete
          </button>
        </ConfirmFrame>
      )}
    </aside>
  );
}
