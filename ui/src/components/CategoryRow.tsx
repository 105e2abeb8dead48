// The header row of one category: chevron, folder and name (or its rename input), unread sum, and
// the rename and delete buttons that show while the pointer is over the row or the focus inside it.
import { ChevronDown, ChevronRight, Folder, FolderOpen, Pencil, Trash2 } from 'lucide-react';
import type { Category } from '../api/types';
import { useFeedStore } from '../stores/feedStore';
import { dropTargetLook, type DropHandlers } from './feedDrag';
import { revealedButton } from './looks';
import { useKeyboardFocusWithin } from './useKeyboardFocusWithin';
import { useRenameInput } from './useRenameInput';

interface CategoryRowProps {
  category: Category;
  expanded: boolean;
  unreadSum: number;
  isSelected: boolean;
  isDropTarget: boolean;
  isEditing: boolean;
  /** The tree's one category rename text. */
  renameText: string;
  onRenameText: (text: string) => void;
  onToggle: () => void;
  onChoose: () => void;
  onDelete: () => void;
  drop: DropHandlers;
}

export default function CategoryRow({
  category,
  expanded,
  unreadSum,
  isSelected,
  isDropTarget,
  isEditing,
  renameText,
  onRenameText,
  onToggle,
  onChoose,
  onDelete,
  drop,
}: CategoryRowProps) {
  const rename = useRenameInput(
    () => {
      const name = renameText.trim();
      if (name === '') return undefined;
      return useFeedStore
        .getState()
        .renameCategory(category.id, name)
        .then(() => useFeedStore.getState().setEditingCategoryId(null));
    },
    () => useFeedStore.getState().setEditingCategoryId(null),
  );

  const keyboardFocus = useKeyboardFocusWithin();
  const look = isDropTarget
    ? dropTargetLook
    : isSelected
      ? 'bg-zinc-200 dark:bg-zinc-700'
      : 'hover:bg-zinc-200/50 dark:hover:bg-zinc-700/50';
  const FolderIcon = expanded ? FolderOpen : Folder;
  const Chevron = expanded ? ChevronDown : ChevronRight;

  return (
    <div
      className={`group flex items-center gap-1 rounded px-2 py-1 text-sm ${look}`}
      {...drop}
      {...keyboardFocus}
    >
      <button
        type="button"
        aria-label={expanded ? 'Collapse category' : 'Expand category'}
        className="shrink-0"
        onClick={onToggle}
      >
        <Chevron size={12} className="text-zinc-400" />
      </button>
      {isEditing ? (
        <div className="flex min-w-0 flex-1 items-center gap-1.5">
          <FolderIcon size={14} className="shrink-0 text-zinc-400" />
          <input
            autoFocus
            value={renameText}
            onChange={(event) => onRenameText(event.target.value)}
            {...rename}
            onClick={(event) => event.stopPropagation()}
            className="min-w-0 flex-1 border-b border-zinc-400 bg-transparent text-sm outline-none"
          />
        </div>
      ) : (
        <button
          type="button"
          className="flex min-w-0 flex-1 items-center gap-1.5 text-left"
          onClick={onChoose}
        >
          <FolderIcon size={14} className="shrink-0 text-zinc-400" />
          <span className="min-w-0 flex-1 truncate text-zinc-700 dark:text-zinc-300">
            {category.name}
          </span>
          {unreadSum > 0 && (
            <span className="shrink-0 text-xs text-zinc-500 dark:text-zinc-400">{unreadSum}</span>
          )}
        </button>
      )}
      <button
        type="button"
        title="Rename category"
        className={`${revealedButton} hover:text-zinc-700 dark:hover:text-zinc-200`}
        onClick={(event) => {
          event.stopPropagation();
          onRenameText(category.name);
          useFeedStore.getState().setEditingCategoryId(category.id);
        }}
      >
        <Pencil size={10} />
      </button>
      <button
        type="button"
        title="Delete category"
        className={`${revealedButton} hover:text-red-600`}
        onClick={(event) => {
          event.stopPropagation();
          onDelete();
        }}
      >
        <Trash2 size={10} />
      </button>
    </div>
  );
}
