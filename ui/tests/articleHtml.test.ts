import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { prepareArticleHtml } from '../src/lib/articleHtml';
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
    const result = prepareArticleHtml(html);
    for (const fragment of keeps) expect(result).toContain(fragment);
    for (const fragment of drops) expect(result.toLowerCase()).not.toContain(fragment.toLowerCase());
    // The rules must still hold once the reader's insertion parses the text again.
    insertAndPoke(result);
    expect(forbiddenIn(container)).toEqual([]);
    expect(alertSpy).not.toHaveBeenCalled();
    expect(prepareArticleHtml(result)).toBe(result);
  });

  it('gives an empty text for an empty text, and the body of a whole page', () => {
    expect(prepareArticleHtml('')).toBe('');
    const page = '<!DOCTYPE html><html><head><title>Site</title><style>p{}</style></head><body><p>x</p></body></html>';
    expect(prepareArticleHtml(page)).toBe('<p>x</p>');
  });
});
