// The overlay stack. Every overlay (dialog, question, menu, finder) registers here while it is
// shown, with its stacking level. One Escape press closes the topmost overlay only: a single
// capture-phase listener on the window hands each Escape press to the topmost one before any other
// key listener of the page sees the press, and marks the press as taken so that the reader and the
// shortcuts leave it alone. Keys of the page's own making (the feed rows') ask the stack whether an
// overlay is open, since the focus can stay behind a backdrop.
import { useLayoutEffect, useRef } from 'react';

/** Stacking levels of the overlays, bottom to top; the same order as their z-index. */
export const LAYER = { dialog: 50, confirm: 100, finder: 150, menu: 200 } as const;

interface Layer {
  level: number;
  order: number;
  close: () => void;
}

const layers = new Set<Layer>();
const taken = new WeakSet<Event>();
let opened = 0;
let listening = false;

function topmost(): Layer | null {
  let top: Layer | null = null;
  for (const layer of layers) {
    if (!top || layer.level > top.level || (layer.level === top.level && layer.order > top.order)) {
      top = layer;
    }
  }
  return top;
}

function onKeyDown(event: KeyboardEvent): void {
  if (event.key !== 'Escape') return;
  const top = topmost();
  if (!top) return;
  taken.add(event);
  top.close();
}

/** Whether an overlay closed on this key press; nothing else acts on it then. */
export function escapeTaken(event: Event): boolean {
  return taken.has(event);
}

/** Whether any overlay is shown; while one is, it owns the keys that the page itself gives meaning. */
export function overlayOpen(): boolean {
  return layers.size > 0;
}

/** While `active`, Escape calls `close` when this overlay is the topmost one. */
export function useEscapeLayer(active: boolean, level: number, close: () => void): void {
  const closeRef = useRef(close);
  closeRef.current = close;
  // Registered in the same commit that draws the overlay, so that no key press falls in between.
  useLayoutEffect(() => {
    if (!active) return;
    if (!listening) {
      window.addEventListener('keydown', onKeyDown, true);
      listening = true;
    }
    const layer: Layer = { level, order: ++opened, close: () => closeRef.current() };
    layers.add(layer);
    return () => {
      layers.delete(layer);
    };
  }, [active, level]);
}
