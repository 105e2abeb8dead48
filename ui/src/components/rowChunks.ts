// The entry list draws its rows in chunks of a page. With 2,000 rows in one box, a selection, an
// entry marked read or a new unread count took three times as long as with 50: React compared every
// row, and WebKit went over every row, and over the clipping box of every cut text, on each layout.
// In chunks, a change compares 40 chunks, draws again the one or two that hold it and lays out one.
import { useCallback, useRef } from 'react';

export const CHUNK = 50;

/** The attribute that marks a chunk's box, so the list can find the chunks drawn with it. */
export const CHUNK_MARK = 'data-chunk';

// Chunks more than two screens above or below what the list shows are marked data-far, and the cut
// texts of their rows give up their clipping boxes (index.css). Far chunks are drawn nowhere, but
// WebKit would still go over their clipping boxes, three or four a row, on each layout of the list.
const NEAR_MARGIN = '200% 0px';

export function chunkStarts(count: number): number[] {
  return Array.from({ length: Math.ceil(count / CHUNK) }, (_, i) => i * CHUNK);
}

/** The list box's watch over its chunks: a ref for the box, and one for each chunk. */
export function useFarChunks() {
  const observer = useRef<IntersectionObserver | null>(null);
  const boxRef = useCallback((box: HTMLDivElement | null) => {
    if (!box || typeof IntersectionObserver === 'undefined') return;
    const watcher = new IntersectionObserver(
      (records) => {
        for (const record of records) record.target.toggleAttribute('data-far', !record.isIntersecting);
      },
      { root: box, rootMargin: NEAR_MARGIN },
    );
    observer.current = watcher;
    // The chunks drawn with the box were attached before it.
    box.querySelectorAll(`[${CHUNK_MARK}]`).forEach((chunk) => watcher.observe(chunk));
    return () => {
      watcher.disconnect();
      observer.current = null;
    };
  }, []);
  const watch = useCallback((chunk: HTMLDivElement | null) => {
    const watcher = observer.current;
    if (!chunk || !watcher) return;
    watcher.observe(chunk);
    return () => watcher.unobserve(chunk);
  }, []);
  return { boxRef, watch };
}
