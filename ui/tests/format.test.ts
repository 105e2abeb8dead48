import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  containsIgnoreCase,
  formatDate,
  formatRelativeTime,
  formatSize,
  isYouTubeUrl,
  matchFeeds,
  stripHtml,
  truncate,
} from '../src/lib/format';
import { feed } from './support/records';

describe('clock and locale dependent', () => {
  // 2024-03-31 12:00:00.999 UTC; the fraction must be dropped, not rounded.
  const now = 1711886400;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(now * 1000 + 999);
  });
  afterEach(() => vi.useRealTimers());

  it('runs with the pinned zone and locale of the test script', () => {
    expect(Intl.DateTimeFormat().resolvedOptions()).toMatchObject({ timeZone: 'UTC', locale: 'en-US' });
  });

  const day = 86400;
  const cases: [number | null | undefined, string][] = [
    [null, ''],
    [undefined, ''],
    [0, ''],
    [now - 59, 'just now'],
    [now + 600, 'just now'],
    [now - 60, '1m ago'],
    [now - 3599, '59m ago'],
    [now - 3600, '1h ago'],
    [now - day + 1, '23h ago'],
    [now - day, '1d ago'],
    [now - 7 * day + 1, '6d ago'],
    [now - 7 * day, '1w ago'],
    [now - 30 * day + 1, '4w ago'],
    [now - 30 * day, '3/1/2024'],
    [1000000000, '9/9/2001'],
  ];
  it.each(cases)('formatRelativeTime(%s) is "%s"', (time, text) => {
    expect(formatRelativeTime(time)).toBe(text);
  });

  it('formatDate gives the long date and the time, and nothing for a missing time', () => {
    expect(formatDate(0)).toBe('');
    expect(formatDate(null)).toBe('');
    expect(formatDate(undefined)).toBe('');
    const text = formatDate(now + 5 * 60);
    for (const part of ['March', '31', '2024', '12:05']) expect(text).toContain(part);
  });
});

describe('stripHtml', () => {
  const cases: [string, string][] = [
    ['<p>One</p>\n<p>Two</p>', 'One Two'],
    ['a  b\t\tc\u00a0\u2003d', 'a b c d'],
    ['  <b>x</b>  ', 'x'],
    ['1 < 2 and more', '1 < 2 and more'],
    ['a <b>bold</b> 1 < 2', 'a bold 1 < 2'],
    ['<a\nhref="x">multi-line tag</a>', 'multi-line tag'],
    ['x <y z', 'x <y z'],
    ['', ''],
    // What a reader never sees stays out of the excerpt.
    ['<style>body{display:none !important} aside{color:red}</style>Hostile content', 'Hostile content'],
    ['<SCRIPT type="x">alert(1) < 2</SCRIPT>kept', 'kept'],
    ['a<noscript><p>enable scripts</p></noscript>b<template><i>later</i></template>c', 'abc'],
    ['before<style>never closed', 'before'],
    ['<scripts>custom</scripts>', 'custom'],
    ['x<!-- a > b -->y', 'xy'],
    // Block boundaries separate words; inline tags do not.
    ['<p>Let it bake.</p><p>Patience.</p>', 'Let it bake. Patience.'],
    ['one<br>two<br/>three', 'one two three'],
    ['<ul><li>a</li><li>b</li></ul><h2>c</h2><div>d</div>', 'a b c d'],
    ['<table><tr><td>1</td><td>2</td></tr><tr><th>3</th></tr></table>', '1 2 3'],
    ['un<b>bro</b>ken <span>wo</span>rd', 'unbroken word'],
  ];
  it.each(cases)('%j -> %j', (html, text) => expect(stripHtml(html)).toBe(text));

  // Character references are decoded once the tags are gone: what they stand for is text, never
  // markup, and a name the HTML table does not know stays as it was written.
  const references: [string, string][] = [
    [
      '<p>It&#8217;s the river season &amp; the boats are back. Fish &amp; chips</p>',
      'It\u2019s the river season & the boats are back. Fish & chips',
    ],
    ['&quot;fine&quot; &lt;really&gt;', '"fine" <really>'],
    ['&lt;b&gt;bold?&lt;/b&gt; &lt;script&gt;alert(1)&lt;/script&gt;', '<b>bold?</b> <script>alert(1)</script>'],
    ['&#x1F600; &#128512; &#X27;x&#x27;', '\u{1F600} \u{1F600} \'x\''],
    ['&foo; &NoSuchName; &#; &#x; &', '&foo; &NoSuchName; &#; &#x; &'],
    // Names read the way the HTML parser reads text, so the card says what the reader shows: the
    // longest known name wins and the old names need no semicolon.
    ['&notin; &notit; AT&T &copy 2024 &ampx', '\u2209 \u00acit; AT&T \u00a9 2024 &x'],
    ['&#0; &#xD800; &#x110000; &#x80;', '\ufffd \ufffd \ufffd \u20ac'],
    // A reference for white space collapses with the white space beside it.
    ['a&nbsp;&nbsp; b&#10;c&Tab;d', 'a b c d'],
    // Decoding runs once: a reference that spells another stays spelt out.
    ['&amp;amp; &amp;lt;', '&amp; &lt;'],
    // What a decoded reference spells is not a tag to strip.
    ['&lt;p&gt;kept&lt;/p&gt;', '<p>kept</p>'],
  ];
  it.each(references)('references: %j -> %j', (html, text) => expect(stripHtml(html)).toBe(text));

  it('cuts an excerpt in the decoded text', () => {
    const html = `<p>${'a'.repeat(140)}&amp;&amp;&#x1F600;&hellip;${'b'.repeat(20)}</p>`;
    expect(truncate(stripHtml(html), 150)).toBe(`${'a'.repeat(140)}&&\u{1F600}\u2026${'b'.repeat(5)}...`);
  });

  // What a hostile publisher sends: less-than signs that never close. Each used to rescan the rest
  // of the text, so these ran for minutes; each must read as the parser reads it.
  const n = 200_000;
  const hostile: [string, string, string][] = [
    ['less-than signs with no greater-than', '<'.repeat(n), '<'.repeat(n)],
    ['unclosed tags', `a ${'<b '.repeat(n)}`, `a ${'<b '.repeat(n)}`.trim()],
    ['open tags of hidden elements that never close', `x${'<script '.repeat(n)}`, 'x'],
    ['a tag, then unclosed ones', `<p>t</p>${'<'.repeat(n)}`, `t ${'<'.repeat(n)}`],
  ];
  it.each(hostile)('%s', (_name, html, text) => {
    expect(stripHtml(html)).toBe(text);
    expect(stripHtml(html, { keepLineBreaks: true })).toBe(text.replace(/^t /, 't\n'));
  });

  it('decodes in the pre-wrapped form too, keeping a line break a reference spells', () => {
    expect(stripHtml('Tom &amp; Jerry&#10;&lt;3 &hellip;', { keepLineBreaks: true })).toBe('Tom & Jerry\n<3 \u2026');
  });

  // A YouTube description is shown pre-wrapped: its lines stay, only spaces collapse.
  const lines: [string, string][] = [
    ['First line\nSecond   line\r\n\nAfter a gap', 'First line\nSecond line\n\nAfter a gap'],
    ['  a \t \n  b  ', 'a\nb'],
    ['<p>One</p>\n<p>Two</p>', 'One\n\nTwo'],
    ['one<br>two', 'one\ntwo'],
    ['a\n\n\n\n\nb', 'a\n\nb'],
    ['<style>p{}</style>Links:\nhttps://x.example', 'Links:\nhttps://x.example'],
  ];
  it.each(lines)('keeping lines: %j -> %j', (html, text) =>
    expect(stripHtml(html, { keepLineBreaks: true })).toBe(text),
  );
});

describe('truncate', () => {
  const cases: [string, number, string][] = [
    ['a'.repeat(150), 150, 'a'.repeat(150)],
    ['a'.repeat(151), 150, 'a'.repeat(150) + '...'],
    ['abc def', 4, 'abc...'],
    ['  abcdef', 4, 'ab...'],
    // The cut never splits a surrogate pair: it moves back to the code point's start.
    ['a'.repeat(149) + '\u{1F600}tail', 150, 'a'.repeat(149) + '...'],
    ['a'.repeat(148) + '\u{1F600}tail', 150, 'a'.repeat(148) + '\u{1F600}...'],
    ['a'.repeat(148) + '\u{1F600}', 150, 'a'.repeat(148) + '\u{1F600}'],
    ['\u{1F600}\u{1F600}', 3, '\u{1F600}...'],
    ['\u{1F600}\u{1F600}', 1, '...'],
    // A lone surrogate is a code point of its own and is cut like any other.
    ['a'.repeat(149) + '\ud83dxy', 150, 'a'.repeat(149) + '\ud83d...'],
    ['a'.repeat(149) + '\ude00xy', 150, 'a'.repeat(149) + '\ude00...'],
  ];
  it.each(cases)('%j cut at %i', (text, max, expected) => expect(truncate(text, max)).toBe(expected));
});

describe('isYouTubeUrl', () => {
  const cases: [string | null | undefined, boolean][] = [
    ['https://www.youtube.com/watch?v=abc', true],
    ['https://youtube.com/watch?v=abc&t=10s', true],
    ['http://m.youtube.com/watch?v=abc', true],
    ['https://youtu.be/abc', false],
    ['https://www.youtube.com/embed/abc', false],
    ['https://www.YOUTUBE.com/watch?v=abc', false],
    ['https://www.youtube.com/watch?list=x&v=abc', false],
    ['', false],
    [null, false],
    [undefined, false],
  ];
  it.each(cases)('%s -> %s', (url, expected) => expect(isYouTubeUrl(url)).toBe(expected));
});

describe('containsIgnoreCase and matchFeeds', () => {
  it('ignores case beyond ASCII, and an empty query is in every text', () => {
    expect(containsIgnoreCase('ÄPFEL', 'Grüne äpfel')).toBe(true);
    expect(containsIgnoreCase('', '')).toBe(true);
    expect(containsIgnoreCase('x', '')).toBe(false);
  });

  const feeds = [
    feed('a', { title: 'Rust Blog', url: 'https://blog.rust.test/feed' }),
    feed('b', { title: 'Go News', custom_title: 'My Gophers', url: 'https://go.test/rss' }),
    feed('c', { title: null, custom_title: null, url: 'https://bare.test/atom' }),
  ];
  const cases: [string, string[]][] = [
    ['', []],
    ['rust', ['a']],
    ['GOPHER', ['b']],
    ['go news', []], // a custom title hides the feed's own title
    ['bare', ['c']],
    [' blog', ['a']],
    ['blog ', []], // the query is not trimmed
    ['test', ['a', 'b', 'c']],
  ];
  it.each(cases)('matchFeeds(%j)', (query, ids) => {
    expect(matchFeeds(query, feeds).map((item) => item.id)).toEqual(ids);
  });

  it('makes finder items, at most the first 10 in feed-store order', () => {
    expect(matchFeeds('bare', feeds)).toEqual([
      { type: 'feed', id: 'c', title: 'https://bare.test/atom', subtitle: 'https://bare.test/atom', feedId: 'c' },
    ]);
    expect(matchFeeds('gophers', feeds)[0].title).toBe('My Gophers');
    const many = Array.from({ length: 12 }, (_, i) => feed(`n${i}`, { title: `News ${i}` }));
    expect(matchFeeds('news', many).map((item) => item.id)).toEqual(
      many.slice(0, 10).map((f) => f.id),
    );
  });
});

describe('formatSize', () => {
  const cases: [number, string][] = [
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [1073741823, '1024.0 MB'],
    [1073741824, '1.00 GB'],
    [5 * 1073741824 + 536870912, '5.50 GB'],
  ];
  it.each(cases)('%i bytes -> %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));
});
