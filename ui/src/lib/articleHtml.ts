// The one gate for entry and article HTML before the reader inserts it into the page.
import createDOMPurify, { type Config } from 'dompurify';
import { codePointBoundary } from './format';

const purifier = createDOMPurify(window);

// Leading blanks and control characters are ignored by URL parsing, so they must be here too.
const LEADING_IGNORED = /^[\u0000-\u0020]+/;

/**
 * The address a link in an article names: resolved against the entry's own URL when that is an
 * address, else taken as written; null when it names none.
 */
export function resolveLink(href: string, base: string | URL | null | undefined): string | null {
  try {
    return new URL(href.trim(), typeof base === 'string' ? usableBase(base) : (base ?? undefined)).href;
  } catch {
    return null;
  }
}

function usableBase(base: string | null): URL | undefined {
  try {
    return base ? new URL(base) : undefined;
  } catch {
    return undefined;
  }
}

// The entry address that the links of the document being sanitised resolve against. The web view
// would resolve them against the app's own page, so the context menu's "Copy Link Location" and
// "Open Link" would name another address than a click opens.
let linkBase: URL | undefined;

purifier.addHook('uponSanitizeAttribute', (node, data) => {
  if ((node.nodeName === 'A' || node.nodeName === 'AREA') && data.attrName === 'href') {
    // Resolved before the checks below, so that they judge the address the link will carry.
    const resolved = resolveLink(data.attrValue, linkBase);
    if (resolved === null) {
      data.keepAttr = false;
      return;
    }
    data.attrValue = resolved;
  }
  const value = data.attrValue.replace(LEADING_IGNORED, '').toLowerCase();
  if (!value.startsWith('data:')) return;
  // An inline image is the only data: URL an article keeps; elsewhere it can carry a whole document.
  if (!(node.nodeName === 'IMG' && data.attrName === 'src')) data.keepAttr = false;
});

purifier.addHook('afterSanitizeAttributes', (node) => {
  // The shell plugin opens a clicked link with target _blank outside, so the window never navigates.
  if ((node.nodeName === 'A' || node.nodeName === 'AREA') && node.hasAttribute('href')) {
    // Removed first so both always come last, in one order, whatever the source had.
    node.removeAttribute('target');
    node.removeAttribute('rel');
    node.setAttribute('target', '_blank');
    node.setAttribute('rel', 'noopener noreferrer');
  }
});

// Elements that run code, embed another document or change how the page behaves go with their
// content; style sheets, forms and style or class attributes would let an article restyle the app
// or navigate the window. Media play only when the reader starts them.
const REMOVED_WITH_CONTENT = [
  'script',
  'noscript',
  'iframe',
  'frame',
  'frameset',
  'object',
  'embed',
  'base',
  'meta',
  'link',
  'style',
];

const CONFIG: Config = {
  USE_PROFILES: { html: true },
  FORBID_TAGS: [...REMOVED_WITH_CONTENT, 'form'],
  ADD_FORBID_CONTENTS: REMOVED_WITH_CONTENT,
  FORBID_ATTR: ['style', 'class', 'srcdoc', 'form', 'formaction', 'autoplay'],
};

// The web view's cost of wrapping one unbroken word grows much faster than the word (a 1 MB word
// took over half a minute), while some ten thousand characters cost a few milliseconds. A longer
// run is cut into pieces of this many UTF-16 units; the stylesheet makes each piece an inline block
// that is laid out only near the screen. A real word or URL is far shorter and never cut. Larger pieces
// mean fewer blocks (a 9 MiB word is 576 of them) and a longer wait for each one that scrolls in.
export const LONG_RUN_LIMIT = 16384;
/** The class of each piece; never the article's own (the sanitiser drops every class). */
export const LONG_RUN_CLASS = 'long-run';

// Where a line may break without any help: white space, zero-width and other breaking spaces,
// hyphens, and the scripts that break between characters (CJK, Thai and its neighbours).
function breaksLine(unit: number): boolean {
  return (
    unit <= 0x20 ||
    unit === 0x2d ||
    (unit >= 0x0e00 && unit <= 0x0eff) ||
    (unit >= 0x1000 && unit <= 0x109f) ||
    unit === 0x1680 ||
    (unit >= 0x1780 && unit <= 0x17ff) ||
    (unit >= 0x2000 && unit <= 0x200b) ||
    unit === 0x2010 ||
    unit === 0x2028 ||
    unit === 0x2029 ||
    unit === 0x205f ||
    (unit >= 0x2e80 && unit <= 0x9fff) ||
    (unit >= 0xac00 && unit <= 0xd7af) ||
    (unit >= 0xf900 && unit <= 0xfaff) ||
    (unit >= 0xff00 && unit <= 0xffef)
  );
}

// Text that scrolls instead of wrapping, or that is not laid out as a paragraph's text at all.
const KEEP_AS_WRITTEN = new Set(['PRE', 'CODE', 'TEXTAREA', 'LISTING', 'XMP', 'PLAINTEXT']);

/** [start, end) of each run longer than the limit, in one pass over the text. */
function longRuns(text: string): [number, number][] {
  const found: [number, number][] = [];
  let start = 0;
  for (let i = 0; i <= text.length; i++) {
    if (i < text.length && !breaksLine(text.charCodeAt(i))) continue;
    if (i - start > LONG_RUN_LIMIT) found.push([start, i]);
    start = i + 1;
  }
  return found;
}

/** One piece of a text: as written, or a piece of a long run to be shown as its own block. */
export interface TextPart {
  text: string;
  piece: boolean;
}

/** The text cut so that no run longer than the limit stays whole; joined, the parts are the text. */
export function splitLongRuns(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let done = 0;
  for (const [start, end] of longRuns(text)) {
    if (start > done) parts.push({ text: text.slice(done, start), piece: false });
    for (let at = start; at < end; ) {
      const next = codePointBoundary(text, Math.min(at + LONG_RUN_LIMIT, end));
      parts.push({ text: text.slice(at, next), piece: true });
      at = next;
    }
    done = end;
  }
  if (done < text.length) parts.push({ text: text.slice(done), piece: false });
  return parts;
}

function cutLongRuns(node: Text): void {
  const parts = splitLongRuns(node.data);
  if (parts.length === 1 && !parts[0].piece) return;
  const doc = node.ownerDocument;
  const pieces = doc.createDocumentFragment();
  for (const { text, piece } of parts) {
    if (!piece) {
      pieces.append(text);
      continue;
    }
    const span = doc.createElement('span');
    span.className = LONG_RUN_CLASS;
    span.textContent = text;
    pieces.append(span);
  }
  node.replaceWith(pieces);
}

function cutLongRunsIn(root: Element): void {
  const doc = root.ownerDocument;
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      if (node.nodeType === Node.TEXT_NODE) {
        return (node as Text).length > LONG_RUN_LIMIT ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
      }
      const element = node as Element;
      const html = element.namespaceURI === 'http://www.w3.org/1999/xhtml';
      return html && !KEEP_AS_WRITTEN.has(element.nodeName) ? NodeFilter.FILTER_SKIP : NodeFilter.FILTER_REJECT;
    },
  });
  // Collected first: replacing a node while the walker stands on it would lose its place.
  const long: Text[] = [];
  while (walker.nextNode()) long.push(walker.currentNode as Text);
  for (const node of long) cutLongRuns(node);
}

/**
 * Sanitised body HTML of the given document or fragment, links resolved against the entry's
 * address (`baseUrl`) and marked to open outside.
 */
export function prepareArticleHtml(html: string, baseUrl: string | null = null): string {
  if (!html) return '';
  // A frameset document has no body: nothing of it is shown.
  let body: Element | null;
  linkBase = usableBase(baseUrl);
  try {
    body = purifier.sanitize(html, { ...CONFIG, RETURN_DOM: true });
  } finally {
    linkBase = undefined;
  }
  if (!body) return '';
  cutLongRunsIn(body);
  return body.innerHTML;
}
