// Pure display helpers: entry times, plain-text excerpts, link tests, feed matching and byte sizes.
import { decodeHTML } from 'entities/decode';
import type { FeedWithSubscription } from '../api/types';

const MINUTE = 60;
const HOUR = 3600;
const DAY = 86400;
const WEEK = 604800;
const THIRTY_DAYS = 2592000;

/** "just now", "5m ago" ... "4w ago", then the locale's date; "" for a missing time. */
export function formatRelativeTime(time: number | null | undefined): string {
  if (!time) return '';
  const age = Math.floor(Date.now() / 1000) - time;
  if (age < MINUTE) return 'just now';
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m ago`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h ago`;
  if (age < WEEK) return `${Math.floor(age / DAY)}d ago`;
  if (age < THIRTY_DAYS) return `${Math.floor(age / WEEK)}w ago`;
  return new Date(time * 1000).toLocaleDateString();
}

/** Date and time of a moment in the default locale; "" for a missing time (never 1 January 1970). */
export function formatDate(time: number | null | undefined): string {
  if (!time) return '';
  return new Date(time * 1000).toLocaleString(undefined, {
    year: 'numeric',
    month: 'long',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

// Elements whose text is never shown as text: dropped with everything inside them. An unclosed one
// runs to the end, as the HTML parser reads it, and so does an open tag that never ends (rather
// than each such tag scanning the rest of the text again).
const HIDDEN_ELEMENTS = /<(script|style|noscript|template)\b[^>]*(?:>[\s\S]*?(?:<\/\1\s*>|$)|$)/gi;
const COMMENTS = /<!--[\s\S]*?(?:-->|$)/g;
const TAGS = /<[^>]*>/g;
const TAG_NAME = /^<\/?([a-z][a-z0-9]*)/i;

// Tags that end a line of text where they stand, so the words on either side stay apart.
const BLOCK_TAGS = new Set([
  'address', 'article', 'aside', 'blockquote', 'br', 'caption', 'dd', 'div', 'dl', 'dt',
  'figcaption', 'figure', 'footer', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li',
  'main', 'nav', 'ol', 'p', 'pre', 'section', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead',
  'tr', 'ul',
]);

export interface StripOptions {
  /** Keep line breaks (for text shown pre-wrapped): only runs of other white space collapse. */
  keepLineBreaks?: boolean;
}

/**
 * The text of an HTML fragment: hidden elements and tags dropped, block boundaries turned into
 * white space, character references decoded, white space collapsed. The result may spell markup
 * (a decoded "&lt;b&gt;"): it is only ever set as text, never as HTML.
 */
export function stripHtml(html: string, { keepLineBreaks = false }: StripOptions = {}): string {
  const boundary = keepLineBreaks ? '\n' : ' ';
  const visible = html.replace(HIDDEN_ELEMENTS, '').replace(COMMENTS, '');
  // No tag starts after the last ">": leaving that part out keeps each "<" there from scanning to
  // the end for a ">" (quadratic on a run of "<").
  const end = visible.lastIndexOf('>') + 1;
  const stripped =
    visible.slice(0, end).replace(TAGS, (tag) => {
      const name = TAG_NAME.exec(tag)?.[1].toLowerCase();
      return name !== undefined && BLOCK_TAGS.has(name) ? boundary : '';
    }) + visible.slice(end);
  // After the tags are gone, so that what a reference spells is never taken for a tag; the
  // legacy mode reads names as the HTML parser reads text, as the reader will show it.
  const text = decodeHTML(stripped);
  if (!keepLineBreaks) return text.replace(/\s+/g, ' ').trim();
  return text
    .replace(/[^\S\n]+/g, ' ')
    .replace(/ ?\n ?/g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

/** `at`, or one unit before it where `at` falls between the two halves of a surrogate pair. */
export function codePointBoundary(text: string, at: number): number {
  return at > 0 && isHighSurrogate(text.charCodeAt(at - 1)) && isLowSurrogate(text.charCodeAt(at)) ? at - 1 : at;
}

/** At most `maximum` UTF-16 units and "...", cut at a code-point boundary (never half a pair). */
export function truncate(text: string, maximum: number): string {
  if (text.length <= maximum) return text;
  return text.slice(0, codePointBoundary(text, maximum)).trim() + '...';
}

export function isYouTubeUrl(url: string | null | undefined): boolean {
  if (!url) return false;
  return url.includes('youtube.com/watch?v=');
}

export function containsIgnoreCase(query: string, text: string): boolean {
  return text.toLowerCase().includes(query.toLowerCase());
}

/** One row of the fuzzy finder's results. */
export interface FinderFeedItem {
  type: 'feed';
  id: string;
  title: string;
  subtitle: string;
  feedId: string;
}

const MAX_FEED_MATCHES = 10;

/** Feeds whose label or URL holds the query as typed (not trimmed), in the given order, at most 10. */
export function matchFeeds(query: string, feeds: FeedWithSubscription[]): FinderFeedItem[] {
  if (query === '') return [];
  const items: FinderFeedItem[] = [];
  for (const feed of feeds) {
    const label = feed.custom_title || feed.title || '';
    if (!containsIgnoreCase(query, label) && !containsIgnoreCase(query, feed.url)) continue;
    items.push({
      type: 'feed',
      id: feed.id,
      title: label || feed.url,
      subtitle: feed.url,
      feedId: feed.id,
    });
    if (items.length === MAX_FEED_MATCHES) break;
  }
  return items;
}

const KB = 1024;
const MB = 1024 * 1024;
const GB = 1024 * 1024 * 1024;

export function formatSize(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
  if (bytes < GB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${(bytes / GB).toFixed(2)} GB`;
}
