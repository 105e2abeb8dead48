// The one gate for entry and article HTML before the reader inserts it into the page.
import createDOMPurify, { type Config } from 'dompurify';

const purifier = createDOMPurify(window);

// Leading blanks and control characters are ignored by URL parsing, so they must be here too.
const LEADING_IGNORED = /^[\u0000-\u0020]+/;

purifier.addHook('uponSanitizeAttribute', (node, data) => {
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

/** Sanitised body HTML of the given document or fragment, links marked to open outside. */
export function prepareArticleHtml(html: string): string {
  if (!html) return '';
  return purifier.sanitize(html, CONFIG) as string;
}
