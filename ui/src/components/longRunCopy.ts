// Copying text that runs through the pieces of a long unbroken run (articleHtml.ts). The web view
// lays out a piece only near the screen, and places a selection's ends only in text it has laid
// out: a selection made into a piece further down ended before that piece, and the copy left the
// piece's part out. The web view lays out the selected pieces at its next frame; at a copy, the
// selection is set again on the ends it was given, which places them in the text as laid out now.
import { useEffect } from 'react';
import { LONG_RUN_CLASS } from '../lib/articleHtml';

function placeSelectionAgain(): void {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
  const { anchorNode, anchorOffset, focusNode, focusOffset } = selection;
  if (!anchorNode || !focusNode) return;
  const range = selection.getRangeAt(0);
  const common = range.commonAncestorContainer;
  const scope = common instanceof Element ? common : common.parentElement;
  if (!scope) return;
  const pieces = scope.closest(`.${LONG_RUN_CLASS}`) ? [scope] : [...scope.getElementsByClassName(LONG_RUN_CLASS)];
  if (!pieces.some((piece) => range.intersectsNode(piece))) return;
  selection.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset);
}

/** While mounted, copies of the page take long runs whole. */
export function useWholeLongRunCopies(): void {
  useEffect(() => {
    document.addEventListener('copy', placeSelectionAgain, true);
    return () => document.removeEventListener('copy', placeSelectionAgain, true);
  }, []);
}
