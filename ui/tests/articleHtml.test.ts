import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LONG_RUN_LIMIT, prepareArticleHtml } from '../src/lib/articleHtml';
import vectorTable from './fixtures/sanitizer-vectors.json';

// Hostile and ordinary article HTML, kept as data so the real window can run the same table.
// `keeps` lists fragments that must survive in the result, `drops` fragments that must not
// (compared case-insensitively).
interface Vector {
  name: string;
  html: string;
  keeps?: string[];
  drops?: string[];
}
const vectors: Vector[] = vectorTable;
// The entry the vectors are shown for: their links resolve against it.
const ENTRY_URL = 'https://site.test/posts/1';

// Every element that can carry a handler is poked with the events a reader might cause.
const EVENTS = ['click', 'error', 'load', 'mouseover', 'mouseenter', 'focus', 'input', 'submit', 'toggle'];

function forbiddenIn(root: Element): string[] {
  const faults: string[] = [];
  const banned = 'script,noscript,iframe,frame,frameset,object,embed,base,meta,link,style,form,svg,math';
  for (const el of root.querySelectorAll(banned)) faults.push(`<${el.localName}>`);
  for (const el of root.querySelectorAll('*')) {
    for (const attr of el.attributes) {
      const value = attr.value.replace(/^[\u0000-\u0020]+/, '').toLowerCase();
      if (/^on/i.test(attr.name) || attr.name === 'srcdoc' || attr.name === 'style') faults.push(attr.name);
      if (value.replace(/[\s\u0000-\u001f]/g, '').startsWith('javascript:')) faults.push(`${attr.name}=javascript:`);
      if (value.startsWith('data:') && !(el.localName === 'img' && attr.name === 'src')) faults.push(`${attr.name}=data:`);
    }
    if ((el.localName === 'a' || el.localName === 'area') && el.hasAttribute('href')) {
      if (el.getAttribute('target') !== '_blank' || el.getAttribute('rel') !== 'noopener noreferrer') {
        faults.push(`${el.localName} without target/rel`);
      }
    }
  }
  return faults;
}

describe('prepareArticleHtml', () => {
  let alertSpy: ReturnType<typeof vi.fn>;
  let container: HTMLElement;

  beforeEach(() => {
    alertSpy = vi.fn();
    // Inline handlers run in the document's own script context, not in the test's globals: replace
    // alert there with a forwarder to the spy.
    (document as unknown as { onAlert: unknown }).onAlert = alertSpy;
    const hook = document.createElement('script');
    hook.textContent = 'window.alert = (...args) => document.onAlert(...args);';
    document.head.appendChild(hook);
    hook.remove();
    container = document.createElement('div');
    container.className = 'article-content';
    document.body.appendChild(container);
  });
  afterEach(() => container.remove());

  function insertAndPoke(html: string): void {
    container.innerHTML = html;
    for (const el of container.querySelectorAll('*')) {
      for (const type of EVENTS) el.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));
    }
  }

  it('the live document runs inline handlers, so a missed one would be seen', () => {
    insertAndPoke('<img src="x.png" onerror="alert(1)">');
    expect(alertSpy).toHaveBeenCalled();
  });

  it.each(vectors)('$name', ({ html, keeps = [], drops = [] }) => {
    const result = prepareArticleHtml(html, ENTRY_URL);
    for (const fragment of keeps) expect(result).toContain(fragment);
    for (const fragment of drops) expect(result.toLowerCase()).not.toContain(fragment.toLowerCase());
    // The rules must still hold once the reader's insertion parses the text again.
    insertAndPoke(result);
    expect(forbiddenIn(container)).toEqual([]);
    expect(alertSpy).not.toHaveBeenCalled();
    expect(prepareArticleHtml(result, ENTRY_URL)).toBe(result);
  });

  it('gives an empty text for an empty text, and the body of a whole page', () => {
    expect(prepareArticleHtml('')).toBe('');
    const page = '<!DOCTYPE html><html><head><title>Site</title><style>p{}</style></head><body><p>x</p></body></html>';
    expect(prepareArticleHtml(page)).toBe('<p>x</p>');
  });
});

// The web view resolves what it is given against the app's own page, so every link must already
// name the address that a click on it opens: the entry's address for relative links and
// fragments; no address (and so no link menu) where none can be worked out.
describe('prepareArticleHtml resolves links against the entry', () => {
  const STORY = 'http://site.test/story?id=7';
  it.each([
    ['<a href="/rel/fallback">', STORY, 'http://site.test/rel/fallback'],
    ['<a href="#section">', STORY, 'http://site.test/story?id=7#section'],
    ['<a href="../2">', 'https://blog.example/posts/1', 'https://blog.example/2'],
    ['<a href="//cdn.example/x">', 'https://blog.example/posts/1', 'https://cdn.example/x'],
    ['<a href=" next ">', STORY, 'http://site.test/next'],
    ['<a href="">', STORY, STORY],
    ['<area href="/area" shape="rect" coords="0,0,5,5">', STORY, 'http://site.test/area'],
    ['<a href="https://other.example/x">', STORY, 'https://other.example/x'],
    ['<a href="mailto:me@example.org">', STORY, 'mailto:me@example.org'],
    ['<a href="ftp://files.example/f">', STORY, 'ftp://files.example/f'],
    // No usable entry address: absolute links stand, relative ones name nothing.
    ['<a href="https://other.example/x">', null, 'https://other.example/x'],
    ['<a href="/x">', null, null],
    ['<a href="https://other.example/x">', 'not an address', 'https://other.example/x'],
    ['<a href="/x">', 'not an address', null],
    ['<a href="http://exa mple.test/">', STORY, null],
    // What the resolution makes goes through the sanitiser's checks like any written address.
    ['<a href="#x">', 'javascript:alert(1)', null],
  ])('%s on %s names %s', (link, base, expected) => {
    const box = document.createElement('div');
    box.innerHTML = prepareArticleHtml(`<map name="m">${link}x</map>`, base);
    const element = box.querySelector('a, area')!;
    expect(element.getAttribute('href')).toBe(expected);
    if (expected === null) expect(element.hasAttribute('target')).toBe(false);
  });
});

// A run of text with no break opportunity, longer than the limit, is cut into blocks the web view
// lays out one at a time (its own cost of breaking one word grows much faster than the word).
describe('prepareArticleHtml on long unbroken runs', () => {
  const runs = (html: string) => {
    const box = document.createElement('div');
    box.innerHTML = prepareArticleHtml(html);
    return box;
  };
  const pieces = (box: Element) => [...box.querySelectorAll('span.long-run')].map((span) => span.textContent ?? '');

  it('cuts a long word into pieces of at most the limit that join to the word', () => {
    const word = 'M'.repeat(3 * LONG_RUN_LIMIT + 7);
    const box = runs(`<p>Before ${word} after.</p>`);
    const parts = pieces(box);
    expect(parts.length).toBe(4);
    for (const part of parts) expect(part.length).toBeLessThanOrEqual(LONG_RUN_LIMIT);
    expect(parts.join('')).toBe(word);
    expect(box.querySelector('p')!.textContent).toBe(`Before ${word} after.`);
    // Only text nodes of the paragraph and the pieces, nothing else added.
    expect([...box.querySelectorAll('*')].map((el) => el.localName)).toEqual(['p', ...parts.map(() => 'span')]);
  });

  const untouched: [string, string][] = [
    ['a word of exactly the limit', `<p>${'x'.repeat(LONG_RUN_LIMIT)}</p>`],
    ['long text of ordinary words', `<p>${'lorem ipsum dolor '.repeat(LONG_RUN_LIMIT / 4)}</p>`],
    ['words joined by other breaking spaces', `<p>${`${'w'.repeat(40)}\u2003${'w'.repeat(40)}\u200b`.repeat(LONG_RUN_LIMIT / 40)}</p>`],
    ['text that breaks between characters', `<p>${'\u6587\u5b57'.repeat(LONG_RUN_LIMIT)}</p><p>${'\u0e20\u0e32\u0e29\u0e32'.repeat(LONG_RUN_LIMIT)}</p>`],
    ['a long line in a pre block, which scrolls', `<pre>${'p'.repeat(3 * LONG_RUN_LIMIT)}</pre>`],
    ['code inside pre', `<pre><code>${'c'.repeat(3 * LONG_RUN_LIMIT)}</code></pre>`],
    ['inline code', `<p>see <code>${'k'.repeat(3 * LONG_RUN_LIMIT)}</code></p>`],
    ['attribute values', `<p><a href="https://example.test/${'a'.repeat(3 * LONG_RUN_LIMIT)}" title="${'t'.repeat(3 * LONG_RUN_LIMIT)}">link</a><img src="p.png" alt="${'i'.repeat(3 * LONG_RUN_LIMIT)}"></p>`],
  ];
  it.each(untouched)('leaves %s as the sanitiser gave it', (_name, html) => {
    expect(prepareArticleHtml(html)).not.toContain('long-run');
  });

  it('never cuts a surrogate pair, and keeps a link around the pieces of a long link text', () => {
    const word = 'a' + '\u{1F600}'.repeat(2 * LONG_RUN_LIMIT);
    const box = runs(`<p><a href="https://example.test/x">${word}</a></p>`);
    const parts = pieces(box);
    expect(parts.length).toBeGreaterThan(1);
    for (const part of parts) expect(part).toMatch(/^(?:a|\u{1F600})+$/u);
    expect(parts.join('')).toBe(word);
    const link = box.querySelector('a')!;
    expect(link.getAttribute('href')).toBe('https://example.test/x');
    expect(link.getAttribute('target')).toBe('_blank');
    expect(link.querySelectorAll('span.long-run').length).toBe(parts.length);
  });

  it('is not fooled by the class name in the content: the article cannot make its own pieces', () => {
    const html = '<p><span class="long-run">short</span></p>';
    expect(prepareArticleHtml(html)).toBe('<p><span>short</span></p>');
  });

  it('cuts each long run of a text node and keeps the text between them', () => {
    const a = 'A'.repeat(LONG_RUN_LIMIT + 1);
    const b = 'B'.repeat(LONG_RUN_LIMIT + 1);
    const box = runs(`<div>x ${a}\n${b} y <em>z</em></div>`);
    expect(pieces(box).join('|')).toBe([a.slice(0, LONG_RUN_LIMIT), 'A', b.slice(0, LONG_RUN_LIMIT), 'B'].join('|'));
    expect(box.textContent).toBe(`x ${a}\n${b} y z`);
  });
});
