// Class lists that several components share: the action buttons of the dialogs and questions, and
// the row buttons of the feed tree.

const dialogButtonClass: Record<'primary' | 'danger' | 'plain', string> = {
  primary: 'bg-blue-600 text-white hover:bg-blue-700',
  danger: 'bg-red-600 text-white hover:bg-red-700',
  plain:
    'border border-zinc-300 hover:bg-zinc-100 dark:border-zinc-600 dark:hover:bg-zinc-800',
};

export function actionButtonClass(variant?: string): string {
  const look = variant === 'primary' || variant === 'danger' ? variant : 'plain';
  return `rounded px-3 py-1.5 text-sm disabled:opacity-50 ${dialogButtonClass[look]}`;
}

/** Shown while the pointer is over the row, or while the keyboard has put the focus on or in it
 * (the row spreads `useKeyboardFocusWithin`). */
export const revealedButton =
  'hidden shrink-0 rounded p-0.5 text-zinc-400 group-hover:block group-focus-visible:block group-data-[keyboard-focus]:block';
