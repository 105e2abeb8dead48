// One chunk of the entry list: a box of up to a page of rows, which the browser lays out and paints
// only near the screen (content-visibility).
import { memo, type MouseEvent } from 'react';
import type { EntryWithFeed } from '../api/types';
import type { ViewMode } from '../stores/uiStore';
import ArticleItem from './ArticleItem';
import { CHUNK, CHUNK_MARK } from './rowChunks';

// Cards: 8 px around and between the cards, half of it from each chunk's padding, so that a chunk
// never cuts the ring of a selected card. Rows draw their dividers themselves (ArticleItem). The
// height is what a chunk of the mode measures before it was first drawn; once drawn, it keeps its own.
// The cards keep their own height in a chunk drawn at that estimate (a chunk of four cards drew
// them 1,500 px tall until the web view found it on the screen).
const LOOK: Record<ViewMode, string> = {
  cards: 'grid grid-cols-1 content-start gap-2 px-2 py-1 [contain-intrinsic-size:auto_6000px]',
  list: '[contain-intrinsic-size:auto_4050px]',
  compact: '[contain-intrinsic-size:auto_2750px]',
};

interface RowChunkProps {
  entries: EntryWithFeed[];
  start: number;
  selectedEntryId: string | null;
  viewMode: ViewMode;
  onContextMenu: (event: MouseEvent, entry: EntryWithFeed) => void;
  watch: (box: HTMLDivElement | null) => void | (() => void);
}

function holds({ entries, start }: RowChunkProps, id: string | null): boolean {
  if (id === null) return false;
  for (let i = start; i < Math.min(start + CHUNK, entries.length); i++) if (entries[i].id === id) return true;
  return false;
}

// Drawn again only when one of its own entries, the selection among them, the mode or a handler
// changed; the entries array itself is new after every change anywhere in the list.
function sameChunk(a: RowChunkProps, b: RowChunkProps): boolean {
  if (a.start !== b.start || a.viewMode !== b.viewMode) return false;
  if (a.onContextMenu !== b.onContextMenu || a.watch !== b.watch) return false;
  const end = a.start + CHUNK;
  if (Math.min(end, a.entries.length) !== Math.min(end, b.entries.length)) return false;
  for (let i = a.start; i < end && i < a.entries.length; i++) if (a.entries[i] !== b.entries[i]) return false;
  if (a.selectedEntryId === b.selectedEntryId) return true;
  return !holds(a, a.selectedEntryId) && !holds(b, b.selectedEntryId);
}

function RowChunk({ entries, start, selectedEntryId, viewMode, onContextMenu, watch }: RowChunkProps) {
  return (
    <div ref={watch} {...{ [CHUNK_MARK]: '' }} className={`[content-visibility:auto] ${LOOK[viewMode]}`}>
      {entries.slice(start, start + CHUNK).map((entry, i) => (
        <ArticleItem
          key={entry.id}
          entry={entry}
          divided={start + i > 0}
          isSelected={selectedEntryId === entry.id}
          viewMode={viewMode}
          onContextMenu={onContextMenu}
        />
      ))}
    </div>
  );
}

export default memo(RowChunk, sameChunk);
