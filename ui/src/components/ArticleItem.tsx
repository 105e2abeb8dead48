// One entry of the list, drawn as a card, a list row or a compact row.
import { memo, useMemo, type MouseEvent } from 'react';
import { Star } from 'lucide-react';
import type { EntryWithFeed } from '../api/types';
import { formatRelativeTime, stripHtml, truncate } from '../lib/format';
import { useEntryStore } from '../stores/entryStore';
import Picture from './Picture';
import type { ViewMode } from '../stores/uiStore';

// Longer titles are cut: line breaking a title costs time that grows with its length on every
// layout of the list (about 2.7 s for an unbroken megabyte in a card), and no real title comes near.
const TITLE_LIMIT = 500;

interface ArticleItemProps {
  entry: EntryWithFeed;
  isSelected: boolean;
  viewMode: ViewMode;
  /** A list or compact row below another: it draws the divider line above itself. */
  divided?: boolean;
  onContextMenu?: (event: MouseEvent, entry: EntryWithFeed) => void;
}

function Meta({
  entry,
  pictureSize,
  withAuthor,
  className,
}: {
  entry: EntryWithFeed;
  pictureSize: 12 | 16;
  withAuthor: boolean;
  className: string;
}) {
  return (
    <div className={`flex min-w-0 items-center gap-1 text-xs ${className}`}>
      {entry.feed_image_url && (
        <Picture
          src={entry.feed_image_url}
          alt=""
          className={`shrink-0 rounded-sm ${pictureSize === 12 ? 'h-3 w-3' : 'h-4 w-4'}`}
        />
      )}
      <span className="truncate">{entry.feed_title}</span>
      <span>·</span>
      <span className="shrink-0">{formatRelativeTime(entry.published_at)}</span>
      {withAuthor && entry.author && (
        <>
          <span>·</span>
          <span className="truncate">{entry.author}</span>
        </>
      )}
    </div>
  );
}

function ArticleItem({ entry, isSelected, viewMode, divided = false, onContextMenu }: ArticleItemProps) {
  const title = entry.title ? truncate(entry.title, TITLE_LIMIT) : 'Untitled';
  const excerpt = useMemo(() => (entry.content ? truncate(stripHtml(entry.content), 150) : ''), [entry.content]);
  const star = entry.starred && (
    <Star size={12} className="ml-1 inline-block shrink-0 fill-yellow-500 align-[-1px] text-yellow-500" />
  );
  const open = () => {
    useEntryStore
      .getState()
      .selectEntry(entry.id)
      .catch((error) => console.error(error));
  };
  const box = {
    role: 'article',
    'aria-selected': isSelected,
    onClick: open,
    onContextMenu: (event: MouseEvent) => onContextMenu?.(event, entry),
  };

  if (viewMode === 'cards') {
    return (
      <div
        {...box}
        className={`flex cursor-pointer gap-3 rounded-lg p-3 ${
          isSelected
            ? 'bg-blue-50 ring-1 ring-blue-500/30 dark:bg-blue-900/20'
            : 'border border-zinc-200 bg-white hover:bg-zinc-50 dark:border-zinc-700/50 dark:bg-zinc-800/50 dark:hover:bg-zinc-800'
        }`}
      >
        <div className="min-w-0 flex-1">
          <Meta entry={entry} pictureSize={16} withAuthor={false} className="mb-1 text-zinc-500 dark:text-zinc-400" />
          {/* An unbroken title (an address) wraps anywhere rather than widen the list. */}
          <h3
            className={`text-sm leading-snug wrap-anywhere ${entry.has_read ? 'font-normal' : 'font-semibold'}`}
          >
            {title}
            {star}
          </h3>
          {excerpt !== '' && (
            <p className="mt-1 line-clamp-2 text-xs text-zinc-500 dark:text-zinc-400">{excerpt}</p>
          )}
        </div>
        {entry.thumbnail && (
          <Picture src={entry.thumbnail} alt="" className="h-20 w-20 shrink-0 rounded-lg object-cover" />
        )}
      </div>
    );
  }

  // The bar's colour, and the divider above every row but the first. The divider is the row's own:
  // a rule that draws it from the row's place among its siblings (Tailwind's divide-y, any
  // :last-child or sibling selector) makes WebKit restyle the whole previous last child, with every
  // row inside it, whenever something is added after it, such as the reader or a menu.
  const rowLook = `${divided ? 'border-t border-t-zinc-200 dark:border-t-zinc-800' : ''} ${
    isSelected
      ? 'border-l-blue-500 bg-blue-50 dark:bg-blue-900/20'
      : 'border-l-transparent hover:bg-zinc-50 dark:hover:bg-zinc-800/50'
  }`;

  if (viewMode === 'compact') {
    return (
      <div
        {...box}
        className={`cursor-pointer border-l-2 px-3 py-2 ${rowLook}`}
      >
        <div className="flex min-w-0 items-center">
          <h3 className={`truncate text-sm ${entry.has_read ? 'font-normal' : 'font-medium'}`}>{title}</h3>
          {star}
        </div>
        <Meta entry={entry} pictureSize={12} withAuthor={false} className="mt-0.5 text-zinc-500 dark:text-zinc-400" />
      </div>
    );
  }

  return (
    <div
      {...box}
      className={`flex cursor-pointer gap-3 border-l-2 px-3 py-2.5 ${rowLook}`}
    >
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center">
          <h3 className={`truncate text-sm ${entry.has_read ? 'font-normal' : 'font-semibold'}`}>{title}</h3>
          {star}
        </div>
        <p className="mt-0.5 h-4 truncate text-xs text-zinc-500 dark:text-zinc-400">{excerpt}</p>
        <Meta entry={entry} pictureSize={12} withAuthor className="mt-1 text-zinc-400 dark:text-zinc-500" />
      </div>
      {entry.thumbnail && (
        <Picture src={entry.thumbnail} alt="" className="h-16 w-16 shrink-0 rounded object-cover" />
      )}
    </div>
  );
}

// The list draws every loaded entry: a row is drawn again only when its own props change (its
// entry object, its selection, the mode), not for a selection, a page or a menu elsewhere.
export default memo(ArticleItem);
