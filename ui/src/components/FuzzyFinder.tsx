// Quick-open overlay: feeds matched on the page and articles searched in the database, in one list
// driven by the keyboard or the mouse.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { FileText, Rss, Search } from 'lucide-react';
import { api } from '../api';
import type { EntryWithFeed } from '../api/types';
import { matchFeeds, type FinderFeedItem } from '../lib/format';
import { useEntryStore } from '../stores/entryStore';
import { useFeedStore } from '../stores/feedStore';
import { useUiStore } from '../stores/uiStore';
import { LAYER, Overlay, useOverlayLayer } from './overlayStack';

export const SEARCH_DELAY_MS = 300;
export const FOCUS_DELAY_MS = 50;
const MAX_ARTICLES = 10;

export interface FinderEntryItem {
  type: 'entry';
  id: string;
  title: string;
  subtitle: string;
  feedId: string;
  /** The answered record, so the reader can open an entry that the feed's loaded page lacks. */
  entry: EntryWithFeed;
}

type FinderItem = FinderFeedItem | FinderEntryItem;

export function entryItem(entry: EntryWithFeed): FinderEntryItem {
  return {
    type: 'entry',
    id: entry.id,
    title: entry.title || 'Untitled',
    subtitle: entry.feed_title ?? '',
    feedId: entry.feed_id,
    entry,
  };
}

function close(): void {
  useUiStore.getState().setShowFuzzyFinder(false);
}

async function choose(item: FinderItem): Promise<void> {
  const feeds = useFeedStore.getState();
  if (item.type === 'feed') {
    feeds.selectFeed(item.id);
    close();
    return;
  }
  feeds.selectFeed(item.feedId);
  try {
    await useEntryStore.getState().loadEntries(true);
    await useEntryStore.getState().selectEntry(item.id, item.entry);
  } catch (error) {
    // The finder stays open, so the user can try again or pick another item.
    console.error(error);
    return;
  }
  close();
}

function ResultRow({
  item,
  selected,
  onChoose,
}: {
  item: FinderItem;
  selected: boolean;
  onChoose: (item: FinderItem) => void;
}) {
  const Icon = item.type === 'feed' ? Rss : FileText;
  return (
    <button
      type="button"
      data-selected={selected ? 'true' : 'false'}
      onClick={() => onChoose(item)}
      className={`flex w-full items-center gap-3 px-3 py-2 text-left ${
        selected
          ? 'bg-zinc-100 dark:bg-zinc-800'
          : 'hover:bg-zinc-50 dark:hover:bg-zinc-800/50'
      }`}
    >
      <Icon size={14} className="shrink-0 text-zinc-400" />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm font-medium">{item.title}</span>
        <span className="block truncate text-xs text-zinc-500 dark:text-zinc-400">
          {item.subtitle}
        </span>
      </span>
    </button>
  );
}

const heading =
  'px-3 pt-2 pb-1 text-xs font-medium tracking-wider text-zinc-400 uppercase dark:text-zinc-500';

export default function FuzzyFinder() {
  const open = useUiStore((s) => s.showFuzzyFinder);
  const feeds = useFeedStore((s) => s.feeds);
  const [query, setQuery] = useState('');
  const [feedResults, setFeedResults] = useState<FinderFeedItem[]>([]);
  const [articleResults, setArticleResults] = useState<FinderEntryItem[]>([]);
  const [index, setIndex] = useState(0);
  const [searching, setSearching] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // Counts the changes of query and open state: an answer is applied only to the search that sent
  // it, so a late answer never lands under a newer query or a closed and reopened finder.
  const search = useRef(0);

  // Before the first paint, so an opening never shows the last query for a frame.
  useLayoutEffect(() => {
    if (!open) return;
    setQuery('');
    setFeedResults([]);
    setArticleResults([]);
    setIndex(0);
    const timer = setTimeout(() => input.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open]);

  useEffect(() => {
    if (!open) return;
    setFeedResults(matchFeeds(query, feeds));
    setIndex(0);
  }, [open, query, feeds]);

  useEffect(() => {
    search.current += 1;
    const run = search.current;
    if (!open || query === '') {
      setArticleResults([]);
      setSearching(false);
      return;
    }
    setSearching(true);
    const timer = setTimeout(() => {
      api.getEntries({ search: query, limit: MAX_ARTICLES }).then(
        (answer) => {
          if (run !== search.current) return;
          setArticleResults(answer.map(entryItem));
          setSearching(false);
        },
        () => {
          if (run !== search.current) return;
          setArticleResults([]);
          setSearching(false);
        },
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [open, query]);

  useEffect(() => {
    const row = list.current?.querySelector<HTMLElement>('[data-selected="true"]');
    row?.scrollIntoView?.({ block: 'nearest' });
  }, [index]);

  const layer = useOverlayLayer<HTMLDivElement>(open, LAYER.finder, close);

  if (!open) return null;

  const combined: FinderItem[] = [...feedResults, ...articleResults];
  const onChoose = (item: FinderItem) => void choose(item);

  const onKeyDown = (event: KeyboardEvent) => {
    switch (event.key) {
      case 'ArrowDown':
        event.preventDefault();
        setIndex((current) => Math.min(current + 1, combined.length - 1));
        break;
      case 'ArrowUp':
        event.preventDefault();
        setIndex((current) => Math.max(current - 1, 0));
        break;
      case 'Enter': {
        if (combined.length === 0) return;
        event.preventDefault();
        const item = combined[index];
        if (item) onChoose(item);
        break;
      }
    }
  };

  const onBackdrop = (event: MouseEvent) => {
    if (event.target === event.currentTarget) close();
  };

  return (
    <Overlay>
      <div ref={layer} className="fixed inset-0 z-[150] bg-black/50 px-4 outline-none" onClick={onBackdrop}>
        <div
          role="dialog"
          aria-modal="true"
          aria-label="Search feeds and articles"
          onKeyDown={onKeyDown}
          className="mx-auto mt-[15vh] w-full max-w-lg overflow-hidden rounded-lg border border-zinc-200 bg-white shadow-2xl dark:border-zinc-700 dark:bg-zinc-900"
        >
          <div className="flex items-center gap-2 border-b border-zinc-200 px-3 py-2 dark:border-zinc-700">
            <Search size={16} className="shrink-0 text-zinc-400" />
            <input
              ref={input}
              value={query}
              placeholder="Search feeds and articles..."
              onChange={(event) => setQuery(event.target.value)}
              className="w-full bg-transparent py-1 text-sm outline-none placeholder:text-zinc-400"
            />
          </div>
          <div ref={list} className="max-h-80 overflow-y-auto py-1">
            {query === '' ? (
              <p className="px-3 py-6 text-center text-sm text-zinc-500 dark:text-zinc-400">
                Type to search feeds and articles
              </p>
            ) : combined.length === 0 && !searching ? (
              <p className="px-3 py-6 text-center text-sm text-zinc-500 dark:text-zinc-400">
                No results found
              </p>
            ) : null}
            {feedResults.length > 0 && (
              <div>
                <h3 className={heading}>Feeds</h3>
                {feedResults.map((item, position) => (
                  <ResultRow
                    key={`feed-${item.id}`}
                    item={item}
                    selected={position === index}
                    onChoose={onChoose}
                  />
                ))}
              </div>
            )}
            {articleResults.length > 0 && (
              <div>
                <h3 className={heading}>Articles</h3>
                {articleResults.map((item, position) => (
                  <ResultRow
                    key={`entry-${item.id}`}
                    item={item}
                    selected={feedResults.length + position === index}
                    onChoose={onChoose}
                  />
                ))}
              </div>
            )}
            {searching && query !== '' && (
              <p className="px-3 py-2 text-xs text-zinc-500 dark:text-zinc-400">Searching articles...</p>
            )}
          </div>
          <div className="flex gap-4 border-t border-zinc-200 px-3 py-2 text-xs text-zinc-500 dark:border-zinc-700 dark:text-zinc-400">
            <span>↑↓ navigate</span>
            <span>↵ select</span>
            <span>esc close</span>
          </div>
        </div>
      </div>
    </Overlay>
  );
}
