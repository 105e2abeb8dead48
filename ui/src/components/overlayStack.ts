// The overlay stack. Every overlay (dialog, question, menu, finder) registers here while it is
// shown, with its stacking level and its outermost element, and is drawn at the end of the
// document, outside the layout. The topmost overlay owns the keyboard: one Escape press closes it
// alone (a capture-phase listener on the window hands each press to it before any other key
// listener of the page sees the press, and marks the press as taken so that the reader and the
// shortcuts leave it alone), and the focus stays inside it: taken into it when it opens, brought
// back whenever anything behind it would take the focus, and handed back to where it was when it
// closes. The pointer never reaches what lies behind either: each overlay covers the window.
//
// Not by making the layout inert: WebKit styles an inert subtree again whenever the attribute comes
// or goes, every entry row included (0.3 s at 2,000 rows for each overlay opened or closed).
import { useLayoutEffect, useRef, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';

/** Stacking levels of the overlays, bottom to top; the same order as their z-index. */
export const LAYER = { dialog: 50, confirm: 100, finder: 150, menu: 200 } as const;

interface Layer {
  level: number;
  order: number;
  close: () => void;
  element: RefObject<HTMLElement | null>;
  /** What had the focus when the overlay opened. */
  before: Element | null;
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

// The topmost overlay's box takes the focus itself (it is no button: no choice is preselected)
// unless the focus is already inside it.
function keepFocusInside(): void {
  const box = topmost()?.element.current;
  if (!box || box.contains(document.activeElement)) return;
  box.tabIndex = -1;
  box.focus({ preventScroll: true });
}

function onFocusIn(event: FocusEvent): void {
  const box = topmost()?.element.current;
  if (box && event.target instanceof Node && !box.contains(event.target)) keepFocusInside();
}

// A press on the backdrop itself leaves the focus where it is (the dialog's field keeps it). A
// press inside on nothing focusable gives the focus to the box (focusable from the start), never
// to the document's body, outside every overlay.
function onMouseDown(event: MouseEvent): void {
  const box = topmost()?.element.current;
  if (box && event.target === box) event.preventDefault();
}

/** Whether an overlay closed on this key press; nothing else acts on it then. */
export function escapeTaken(event: Event): boolean {
  return taken.has(event);
}

/** Whether any overlay is shown; while one is, it owns the keys that the page itself gives meaning. */
export function overlayOpen(): boolean {
  return layers.size > 0;
}

/**
 * While `active`, the overlay drawn in the element that the returned ref is given to is on the
 * stack: Escape calls `close` when it is the topmost one, and the focus stays inside it.
 */
export function useOverlayLayer<T extends HTMLElement>(
  active: boolean,
  level: number,
  close: () => void,
): RefObject<T | null> {
  const closeRef = useRef(close);
  closeRef.current = close;
  const element = useRef<T | null>(null);
  // Registered in the same commit that draws the overlay, so that no key press falls in between.
  useLayoutEffect(() => {
    if (!active) return;
    if (!listening) {
      window.addEventListener('keydown', onKeyDown, true);
      document.addEventListener('focusin', onFocusIn, true);
      document.addEventListener('mousedown', onMouseDown, true);
      listening = true;
    }
    const layer: Layer = {
      level,
      order: ++opened,
      close: () => closeRef.current(),
      element,
      before: document.activeElement,
    };
    layers.add(layer);
    if (element.current) element.current.tabIndex = -1;
    keepFocusInside();
    return () => {
      layers.delete(layer);
      const box = element.current;
      const active = document.activeElement;
      // A choice that sent the focus elsewhere keeps it there; a focus inside the closing overlay
      // (about to be taken out) or lost goes back to where it was, or to the overlay now on top.
      if (active && active !== document.body && !box?.contains(active)) return;
      const back = layer.before;
      const top = topmost()?.element.current;
      if (back instanceof HTMLElement && back.isConnected && (!top || top.contains(back))) {
        back.focus({ preventScroll: true });
      } else {
        keepFocusInside();
      }
    };
  }, [active, level]);
  return element;
}

/** An overlay's markup, drawn at the end of the document beside the layout. */
export function Overlay({ children }: { children: ReactNode }) {
  return createPortal(children, document.body);
}
