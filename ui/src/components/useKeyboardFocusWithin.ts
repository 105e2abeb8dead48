// Marks a row while the keyboard has put the focus on it or on one of its controls, so that class
// lists can reveal the row's buttons then (`group-data-[keyboard-focus]:`). The same test written
// as a `:has(:focus-visible)` rule makes WebKit restyle far more than the row on every change of
// the page's DOM, which a long entry list pays for on every page it appends.
import { useState, type FocusEvent } from 'react';

function keyboardFocused(element: Element): boolean {
  try {
    return element.matches(':focus-visible');
  } catch {
    return false; // an engine that does not know the pseudo-class
  }
}

export function useKeyboardFocusWithin() {
  const [inside, setInside] = useState(false);
  return {
    'data-keyboard-focus': inside ? '' : undefined,
    onFocus: (event: FocusEvent<HTMLElement>) => setInside(keyboardFocused(event.target)),
    onBlur: (event: FocusEvent<HTMLElement>) => {
      const next = event.relatedTarget;
      if (!(next instanceof Node) || !event.currentTarget.contains(next)) setInside(false);
    },
  };
}
