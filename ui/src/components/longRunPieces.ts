// The pieces of a long unbroken run in the reader (articleHtml.ts): boxes the web view lays out only
// near the screen, so that such a run costs what its visible part costs.
//
// Far pieces are hidden, not only skipped: the web view lays out every piece that a selection
// touches, and a triple-click on a 9 MiB word selects its whole paragraph (about 7 s of layout).
// A piece comes within two screens of what the reader shows before it is scrolled to, and is
// skipped as usual there. A copy needs the selected text laid out (the web view places a
// selection's ends only in text it has laid out, and copies nothing else): the selected far pieces
// are drawn for the copy, the selection is set again on the ends it was given, and the pieces go
// back to being far afterwards.
import { useEffect, type RefObject } from 'react';
import { LONG_RUN_CLASS } from '../lib/articleHtml';

const FAR = 'data-far';
const NEAR_MARGIN = '200% 0px';

function takeSelectionWhole(): void {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
  const { anchorNode, anchorOffset, focusNode, focusOffset } = selection;
  if (!anchorNode || !focusNode) return;
  const range = selection.getRangeAt(0);
  const common = range.commonAncestorContainer;
  const scope = common instanceof Element ? common : common.parentElement;
  if (!scope) return;
  const inside = scope.closest(`.${LONG_RUN_CLASS}`);
  const pieces = inside ? [inside] : [...scope.getElementsByClassName(LONG_RUN_CLASS)];
  const selected = pieces.filter((piece) => range.intersectsNode(piece));
  if (selected.length === 0) return;
  const far = selected.filter((piece) => piece.hasAttribute(FAR)) as HTMLElement[];
  for (const piece of far) piece.style.contentVisibility = 'visible';
  // The same ends, placed again in the text as it is laid out now.
  selection.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset);
  if (far.length === 0) return;
  // The copy reads the selection as soon as this event is over; a task queued now runs after it.
  setTimeout(() => {
    for (const piece of far) piece.style.removeProperty('content-visibility');
  }, 0);
}

/** Watches the pieces inside the reader's scroll box while it is `shown`; copies take them whole. */
export function useLongRunPieces(scrollBox: RefObject<HTMLElement | null>, shown: boolean): void {
  useEffect(() => {
    const box = scrollBox.current;
    document.addEventListener('copy', takeSelectionWhole, true);
    if (!box || typeof IntersectionObserver === 'undefined') {
      return () => document.removeEventListener('copy', takeSelectionWhole, true);
    }
    const near = new IntersectionObserver(
      (records) => {
        for (const record of records) record.target.toggleAttribute(FAR, !record.isIntersecting);
      },
      { root: box, rootMargin: NEAR_MARGIN },
    );
    const watch = () => {
      for (const piece of box.getElementsByClassName(LONG_RUN_CLASS)) near.observe(piece);
    };
    // The pieces come and go with the open entry and its content.
    const added = new MutationObserver(watch);
    added.observe(box, { childList: true, subtree: true });
    watch();
    return () => {
      document.removeEventListener('copy', takeSelectionWhole, true);
      added.disconnect();
      near.disconnect();
    };
  }, [scrollBox, shown]);
}
