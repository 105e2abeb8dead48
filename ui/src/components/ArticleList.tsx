// The entries of the current view: paged by scrolling or "Load more", with the entry menu.
import { useCallback, useEffect, useState, type MouseEvent, type UIEvent } from 'react';
import { RefreshCw } from 'lucide-react';
import { useShallow } from 'zustand/react/shallow';
import type { EntryWithFeed } from '../api/types';
import { useEntryStore } from '../stores/entryStore';
import { useFeedStore } from '../stores/feedStore';
import { reloadEntryContent } from '../stores/entryActions';
import { useUiStore } from '../stores/uiStore';
import ContextMenu from './ContextMenu';
import RowChunk from './RowChunk';
import { chunkStarts, useFarChunks } from './rowChunks';

const LOAD_MORE_DISTANCE = 200;

export default function ArticleList() {
  const { entries, loading, selectedEntryId, hasMore } = useEntryStore(
    useShallow((s) => ({
      entries: s.entries,
      loading: s.loading,
      selectedEntryId: s.selectedEntryId,
      hasMore: s.hasMore,
    })),
  );
  const { selectedView, selectedFeedId, selectedCategoryId } = useFeedStore(
    useShallow((s) => ({
      selectedView: s.selectedView,
      selectedFeedId: s.selectedFeedId,
      selectedCategoryId: s.selectedCategoryId,
    })),
  );
  const viewMode = useUiStore((s) => s.viewMode);
  const searchQuery = useUiStore((s) => s.searchQuery);
  const [menu, setMenu] = useState<{ x: number; y: number; entry: EntryWithFeed } | null>(null);
  const { boxRef, watch } = useFarChunks();

  useEffect(() => {
    if (selectedView === null) return;
    useEntryStore
      .getState()
      .loadEntries(true)
      .catch((error) => console.error(error));
  }, [selectedView, selectedFeedId, selectedCategoryId, searchQuery]);

  const loadMore = () => {
    useEntryStore
      .getState()
      .loadMore()
      .catch((error) => console.error(error));
  };

  const onScroll = (event: UIEvent<HTMLDivElement>) => {
    const { loading: busy, hasMore: more } = useEntryStore.getState();
    if (busy || !more) return;
    const box = event.currentTarget;
    if (box.scrollHeight - box.scrollTop - box.clientHeight < LOAD_MORE_DISTANCE) loadMore();
  };

  // One handler for the list's life: a new one would draw every row again (rows are memoised).
  const openMenu = useCallback((event: MouseEvent, entry: EntryWithFeed) => {
    event.preventDefault();
    setMenu({ x: event.clientX, y: event.clientY, entry });
  }, []);

  if (entries.length === 0 && !loading) {
    return (
      <div className="flex flex-1 items-center justify-center text-sm text-zinc-400 dark:text-zinc-500">
        No articles yet
      </div>
    );
  }

  // The scroll box contains its size and layout, so what changes beside it (the reader) does not
  // lay out the rows, and what changes in a row lays out nothing beside it. Layout containment
  // also makes the box the frame of fixed-position boxes inside it: the menu is drawn outside it
  // (at the end of the document, as every overlay is).
  return (
    <>
      <div ref={boxRef} className="min-h-0 flex-1 overflow-y-auto contain-strict" onScroll={onScroll}>
        <div className={viewMode === 'cards' ? 'py-1' : undefined}>
          {chunkStarts(entries.length).map((start) => (
            <RowChunk
              // A chunk drawn in another mode would keep that mode's height while off the screen.
              key={`${viewMode}:${start}`}
              watch={watch}
              entries={entries}
              start={start}
              selectedEntryId={selectedEntryId}
              viewMode={viewMode}
              onContextMenu={openMenu}
            />
          ))}
        </div>
        {/* One footer box for both states: WebKit lays out every loaded row again when a block
            after the list is taken out (about 200 ms at 2,000 cards), and a changed content is not. */}
        {(loading || (hasMore && entries.length > 0)) && (
          <div className="p-4 text-center text-sm">
            {loading ? (
              <span className="text-zinc-400 dark:text-zinc-500">Loading...</span>
            ) : (
              <button
                type="button"
                className="text-blue-600 hover:text-blue-700 dark:text-blue-400 dark:hover:text-blue-300"
                onClick={loadMore}
              >
                Load more
              </button>
            )}
          </div>
        )}
      </div>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          items={[
            {
              label: 'Reload content',
              icon: <RefreshCw size={14} />,
              action: () => reloadEntryContent(menu.entry),
            },
          ]}
        />
      )}
    </>
  );
}
