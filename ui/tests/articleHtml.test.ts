import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { prepareArticleHtml } from '../src/lib/articleHtml';

// Hostile and ordinary article HTML. `keeps` lists fragments that must survive in the result,
// `drops` fragments that must not (compared case-insensitively).
interface Vector {
  name: string;
  html: string;
  keeps?: string[];
  drops?: string[];
}

const vectors: Vector[] = [
  { name: 'script', html: '<p>a</p><script>alert(1)</script><p>b</p>', keeps: ['<p>a</p>', '<p>b</p>'], drops: ['alert'] },
  { name: 'script in head', html: '<html><head><script>alert(1)</script><title>T</title></head><body>x</body></html>', keeps: ['x'], drops: ['alert', 'T<'] },
  { name: 'event handler', html: '<img src="x.png" onerror="alert(1)" ONLOAD="alert(2)">', keeps: ['src="x.png"'], drops: ['onerror', 'onload'] },
  { name: 'handler on body', html: '<body onload="alert(1)"><p>t</p></body>', keeps: ['<p>t</p>'], drops: ['onload'] },
  { name: 'svg onload', html: '<svg onload="alert(1)"><circle r="1"/></svg><p>after</p>', keeps: ['<p>after</p>'], drops: ['svg', 'circle'] },
  { name: 'javascript: link', html: '<a href="javascript:alert(1)">x</a>', keeps: ['>x</a>'], drops: ['javascript', 'href'] },
  { name: 'javascript: mixed case with blanks', html: '<a href="  JaVaScRiPt:alert(1)">x</a>', drops: ['javascript', 'href'] },
  { name: 'javascript: split by a tab and a newline', html: '<a href="java&#9;scr&#10;ipt:alert(1)">x</a>', drops: ['script:', 'href'] },
  { name: 'javascript: behind control characters', html: '<a href="&#1;&#31;javascript:alert(1)">x</a>', drops: ['javascript', 'href'] },
  { name: 'javascript: as character references', html: '<a href="&#106;&#97;vascript&colon;alert(1)">x</a>', drops: ['alert', 'href'] },
  { name: 'javascript: on area', html: '<map name="m"><area href="javascript:alert(1)" shape="rect"></map>', drops: ['javascript'] },
  { name: 'javascript: form action', html: '<form action="javascript:alert(1)"><button formaction="javascript:alert(2)">go</button></form>', keeps: ['go'], drops: ['<form', 'formaction', 'javascript'] },
  { name: 'data: link', html: '<a href="data:text/html,<script>alert(1)</script>">x</a>', drops: ['data:', 'href'] },
  { name: 'data: link in capitals', html: '<a href=" DATA:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==">x</a>', drops: ['data:', 'href'] },
  { name: 'data: image kept', html: '<img src="data:image/png;base64,iVBORw0KGgo=" alt="dot">', keeps: ['src="data:image/png;base64,iVBORw0KGgo="', 'alt="dot"'] },
  { name: 'data: on video and source', html: '<video src="data:video/mp4;base64,AAAA" poster="data:image/png;base64,AA"><source src="data:video/mp4;base64,AAAA"></video>', drops: ['data:'] },
  { name: 'iframe', html: '<iframe src="https://evil.test/" srcdoc="<script>alert(1)</script>"></iframe><p>k</p>', keeps: ['<p>k</p>'], drops: ['iframe', 'evil', 'srcdoc'] },
  { name: 'object with fallback', html: '<object data="https://evil.test/x.swf"><p>fallback</p></object>', drops: ['object', 'fallback', 'evil'] },
  { name: 'embed', html: '<embed src="https://evil.test/x.swf"><p>k</p>', keeps: ['<p>k</p>'], drops: ['embed', 'evil'] },
  { name: 'frameset', html: '<frameset><frame src="https://evil.test/"></frameset>', drops: ['frame', 'evil'] },
  { name: 'meta refresh', html: '<meta http-equiv="refresh" content="0;url=https://evil.test/"><p>k</p>', keeps: ['<p>k</p>'], drops: ['meta', 'refresh', 'evil'] },
  { name: 'base', html: '<base href="https://evil.test/"><a href="/x">x</a>', keeps: ['href="/x"'], drops: ['base', 'evil'] },
  { name: 'link stylesheet', html: '<link rel="stylesheet" href="https://evil.test/s.css"><p>k</p>', keeps: ['<p>k</p>'], drops: ['<link', 'evil'] },
  { name: 'style in body', html: '<p>k</p><style>body{display:none}#root{visibility:hidden}</style>', keeps: ['<p>k</p>'], drops: ['style', 'display', '#root'] },
  { name: 'style and class attributes', html: '<div style="position:fixed;inset:0" class="fixed inset-0 z-50">x</div>', keeps: ['<div>x</div>'], drops: ['style', 'fixed', 'class'] },
  { name: 'form around an article', html: '<form method="post" action="https://evil.test/"><p>article</p><input name="q"></form>', keeps: ['<p>article</p>'], drops: ['<form', 'evil'] },
  { name: 'noscript mXSS', html: '<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>', drops: ['onerror', 'noscript', 'alert'] },
  { name: 'svg style mXSS', html: '<svg></p><style><a id="</style><img src=1 onerror=alert(1)>">', drops: ['onerror', 'svg', 'alert'] },
  { name: 'math mglyph mXSS', html: '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>', drops: ['onerror', 'math', 'alert'] },
  { name: 'form and math namespace confusion', html: '<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>', drops: ['onerror', 'alert'] },
  { name: 'textarea raw text', html: '<textarea><img src=x onerror=alert(1)></textarea>', drops: ['<img'] },
  { name: 'template content', html: '<template><img src=x onerror=alert(1)></template>', drops: ['onerror'] },
  { name: 'comment breakout', html: '<!--<img src=x onerror=alert(1)>--><p>k</p>', keeps: ['<p>k</p>'], drops: ['onerror'] },
  { name: 'unclosed tags', html: '<p>one<b>bold<i>both', keeps: ['<p>one<b>bold<i>both</i></b></p>'] },
  {
    name: 'plain links, whatever target and rel they had',
    html: '<a href="https://example.test/a" target="_self" rel="opener">a</a><a href="/relative">r</a><a href="mailto:x@example.test">m</a><a name="anchor">n</a>',
    keeps: [
      '<a href="https://example.test/a" target="_blank" rel="noopener noreferrer">a</a>',
      '<a href="/relative" target="_blank" rel="noopener noreferrer">r</a>',
      '<a href="mailto:x@example.test" target="_blank" rel="noopener noreferrer">m</a>',
    ],
    drops: ['_self', 'opener"'],
  },
  {
    name: 'the formatting the reader styles',
    html:
      '<h1>H1</h1><h2>H2</h2><h3>H3</h3><p>para <strong>s</strong> <em>e</em> <b>b</b> <i>i</i> <u>u</u></p>' +
      '<img src="https://example.test/p.jpg" alt="p" width="10"><pre><code>let x = 1;</code></pre>' +
      '<blockquote>q</blockquote><ul><li>u1</li></ul><ol><li>o1</li></ol>' +
      '<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>' +
      '<figure><figcaption>cap</figcaption></figure><hr><br>',
    keeps: [
      '<h1>H1</h1>', '<h2>H2</h2>', '<h3>H3</h3>', '<strong>s</strong>', '<em>e</em>', '<b>b</b>',
      '<i>i</i>', '<u>u</u>', '<img src="https://example.test/p.jpg" alt="p" width="10">',
      '<pre><code>let x = 1;</code></pre>', '<blockquote>q</blockquote>', '<ul><li>u1</li></ul>',
      '<ol><li>o1</li></ol>', '<th>h</th>', '<td>d</td>', '<figcaption>cap</figcaption>', '<hr>', '<br>',
    ],
  },
];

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
