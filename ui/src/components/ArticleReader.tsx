// The reader pane: toolbar, meta line, title and the sanitised article (or a YouTube entry's own
// layout). Article content may not navigate the window: its links go to the desktop's browser.
import { useEffect, useMemo, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import { ChevronLeft, ChevronRight, ExternalLink, LoaderCircle, Play, Star, X } from 'lucide-react';
import { useShallow } from 'zustand/react/shallow';
import { api } from '../api';
import { LONG_RUN_CLASS, prepareArticleHtml, resolveLink, splitLongRuns } from '../lib/articleHtml';
import { formatDate, isYouTubeUrl, stripHtml } from '../lib/format';
import { useEntryStore } from '../stores/entryStore';
import { useLongRunPieces } from './longRunPieces';
import Picture from './Picture';
import { escapeTaken } from './overlayStack';

const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:']);
const XLINK = 'http://www.w3.org/1999/xlink';

/** The address a click on a link in article content opens, resolved against the article's own URL. */
export function resolveArticleLink(href: string, base: string | null | undefined): string | null {
  const resolved = resolveLink(href, base);
  return resolved !== null && OPENABLE.has(new URL(resolved).protocol) ? resolved : null;
}

function openOutside(url: string): void {
  api.openExternal(url).catch((error) => console.error(error));
}

function isTextField(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

// The raw href of the link (HTML anchor, image-map area or SVG link) a click landed in, if any.
function clickedLinkHref(target: EventTarget | null, box: Element): string | null | undefined {
  if (!(target instanceof Element)) return undefined;
  const link = target.closest('a, area');
  if (!link || !box.contains(link)) return undefined;
  return link.getAttribute('href') ?? link.getAttributeNS(XLINK, 'href');
}

function httpOnly(url: string | null): string | undefined {
  if (!url) return undefined;
  try {
    const { protocol } = new URL(url);
    return protocol === 'http:' || protocol === 'https:' ? url : undefined;
  } catch {
    return undefined;
  }
}

function ArticleBody({ html, baseUrl }: { html: string; baseUrl: string | null }) {
  const boxRef = useRef<HTMLDivElement>(null);
  const prepared = useMemo(() => prepareArticleHtml(html, baseUrl), [html, baseUrl]);
  const baseRef = useRef(baseUrl);
  baseRef.current = baseUrl;

  // Native listeners on the box itself, so nothing above it (the opener's own page script on the
  // body included) sees the click and the window never follows a link or a form.
  useEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    const onClick = (event: MouseEvent) => {
      const href = clickedLinkHref(event.target, box);
      if (href === undefined) return;
      event.preventDefault();
      event.stopPropagation();
      if (event.type !== 'click' || href === null) return;
      const target = resolveArticleLink(href, baseRef.current);
      if (target) openOutside(target);
    };
    const onSubmit = (event: Event) => {
      event.preventDefault();
      event.stopPropagation();
    };
    box.addEventListener('click', onClick);
    box.addEventListener('auxclick', onClick);
    box.addEventListener('submit', onSubmit);
    return () => {
      box.removeEventListener('click', onClick);
      box.removeEventListener('auxclick', onClick);
      box.removeEventListener('submit', onSubmit);
    };
  }, []);

  return (
    <div
      ref={boxRef}
      className="article-content text-sm text-zinc-800 dark:text-zinc-200"
      dangerouslySetInnerHTML={{ __html: prepared }}
    />
  );
}

// A title can be one huge unbroken word too, and wrapping it costs as much as in the article.
function Title({ text }: { text: string }) {
  const parts = useMemo(() => splitLongRuns(text), [text]);
  return (
    <h1 className="mb-4 text-xl leading-tight font-bold break-words @md:text-2xl">
      {parts.map(({ text: part, piece }, i) =>
        piece ? (
          <span key={i} className={LONG_RUN_CLASS}>
            {part}
          </span>
        ) : (
          part
        ),
      )}
    </h1>
  );
}

const toolButton =
  'rounded p-1.5 text-zinc-500 hover:bg-zinc-100 dark:text-zinc-400 dark:hover:bg-zinc-800';

export default function ArticleReader() {
  const { entry, fullContent, loadingContent } = useEntryStore(
    useShallow((s) => ({
      entry: s.selectedEntry,
      fullContent: s.fullContent,
      loadingContent: s.loadingContent,
    })),
  );
  const scrollBox = useRef<HTMLDivElement>(null);
  useLongRunPieces(scrollBox, entry !== null);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (isTextField(event.target)) return;
      const store = useEntryStore.getState();
      // An Escape that closed an overlay above the reader is that overlay's alone.
      if (event.key === 'Escape') {
        if (!escapeTaken(event)) store.clearSelection();
      } else if (event.key === 'ArrowLeft') store.navigatePrev();
      else if (event.key === 'ArrowRight') store.navigateNext();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  if (!entry) {
    return (
      <div className="flex flex-1 items-center justify-center text-sm text-zinc-400 dark:text-zinc-500">
        Select an article to read
      </div>
    );
  }

  const store = useEntryStore.getState();
  const youTube = isYouTubeUrl(entry.url);
  const watchHref = httpOnly(entry.url);
  const openWatchPage = (event: ReactMouseEvent) => {
    event.preventDefault();
    if (entry.url) openOutside(entry.url);
  };

  let body;
  if (loadingContent) {
    body = (
      <div className="flex justify-center py-12">
        <LoaderCircle size={24} className="animate-spin text-zinc-400" />
      </div>
    );
  } else if (youTube) {
    body = (
      <div className="flex flex-col gap-4">
        {entry.thumbnail && (
          <a href={watchHref} onClick={openWatchPage}>
            <Picture
              src={entry.thumbnail}
              alt={entry.title ?? ''}
              className="w-full cursor-pointer rounded-lg hover:opacity-90"
            />
          </a>
        )}
        {entry.content && (
          <p className="text-sm leading-relaxed whitespace-pre-wrap text-zinc-700 dark:text-zinc-300">
            {stripHtml(entry.content, { keepLineBreaks: true })}
          </p>
        )}
        <a
          href={watchHref}
          onClick={openWatchPage}
          className="inline-flex items-center gap-2 self-start text-sm font-medium text-red-600 hover:text-red-700 dark:text-red-400 dark:hover:text-red-300"
        >
          <Play size={16} className="fill-current" />
          Watch on YouTube
        </a>
      </div>
    );
  } else if (fullContent) {
    body = <ArticleBody html={fullContent} baseUrl={entry.url} />;
  } else if (entry.content) {
    body = <ArticleBody html={entry.content} baseUrl={entry.url} />;
  } else {
    body = <p className="text-sm text-zinc-400 italic">No content available</p>;
  }

  return (
    <div className="@container flex h-full min-w-0 flex-1 flex-col bg-white dark:bg-zinc-900">
      <div className="flex items-center gap-1 border-b border-zinc-200 px-2 py-2 @md:gap-2 @md:px-4 dark:border-zinc-800">
        <button type="button" aria-label="Close" className={toolButton} onClick={() => store.clearSelection()}>
          <X size={16} />
        </button>
        <button
          type="button"
          title="Previous article (←)"
          className={toolButton}
          onClick={() => store.navigatePrev()}
        >
          <ChevronLeft size={16} />
        </button>
        <button
          type="button"
          title="Next article (→)"
          className={toolButton}
          onClick={() => store.navigateNext()}
        >
          <ChevronRight size={16} />
        </button>
        <div className="flex-1" />
        <button
          type="button"
          title="Toggle star (s)"
          className={toolButton}
          onClick={() => store.toggleStar(entry.id).catch((error) => console.error(error))}
        >
          <Star
            size={16}
            className={entry.starred ? 'fill-yellow-500 text-yellow-500' : 'text-zinc-400'}
          />
        </button>
        {entry.url && (
          <button
            type="button"
            title="Open in browser"
            className={toolButton}
            onClick={() => openOutside(entry.url as string)}
          >
            <ExternalLink size={16} />
          </button>
        )}
      </div>
      <div ref={scrollBox} className="min-h-0 flex-1 overflow-y-auto">
        <article className="mx-auto max-w-3xl px-4 py-6 @md:px-8">
          <div className="mb-3 flex flex-wrap items-center gap-2 text-xs text-zinc-500 dark:text-zinc-400">
            {entry.feed_image_url && (
              <Picture src={entry.feed_image_url} alt="" className="h-4 w-4 rounded-sm" />
            )}
            <span>{entry.feed_title}</span>
            {entry.author && (
              <>
                <span>·</span>
                <span>{entry.author}</span>
              </>
            )}
            <span>·</span>
            <span>{formatDate(entry.published_at)}</span>
          </div>
          <Title text={entry.title || 'Untitled'} />
          {body}
        </article>
      </div>
    </div>
  );
}
