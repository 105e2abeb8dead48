// The behaviour shared by the tree's rename inputs: Enter or losing the focus submits once, Escape
// cancels, and the blur that the input's own removal fires afterwards does nothing.
import { useRef, type KeyboardEvent } from 'react';

/**
 * `submit` answers the submission's promise, or nothing when there is nothing to submit (the input
 * then stays open). A failed submission leaves the input open; losing the focus again retries.
 */
export function useRenameInput(submit: () => Promise<void> | undefined, cancel: () => void) {
  const finished = useRef(false);
  const submitting = useRef(false);

  const run = async () => {
    if (finished.current || submitting.current) return;
    const pending = submit();
    if (!pending) return;
    submitting.current = true;
    try {
      await pending;
      finished.current = true;
    } catch (error) {
      console.error(error);
    } finally {
      submitting.current = false;
    }
  };

  return {
    onFocus: () => {
      finished.current = false;
    },
    onBlur: () => void run(),
    onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        void run();
      } else if (event.key === 'Escape') {
        finished.current = true;
        cancel();
      }
    },
  };
}
