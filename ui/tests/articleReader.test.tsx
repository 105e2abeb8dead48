import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import ArticleReader, { resolveArticleLink } from '../src/components/ArticleReader';
import { LONG_RUN_LIMIT } from '../src/lib/articleHtml';
import { useEntryStore } from '../src/stores/entryStore';
import { callsOf, resetBackend } from './support/fakeBackend';
import { entry } from './support/records';
import { acting, byText, mount, type Mounted } from './support/render';

vi.mock('../src/api', async () => ({ api: (await import('./support/fakeBackend')).fakeApi }));
// The sanitiser has its own tests and drops SVG and forms; here the box must hold whatever reaches
// it, so the interception is shown to stand on its own.
vi.mock('../src/lib/articleHtml', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../src/lib/articleHtml')>()),
  prepareArticleHtml: (html: string) => html,
}));

const initial = useEntryStore.getState();
let mounted: Mounted;

async function show(html: string, fields = {}) {
  const open = entry('e1', { url: 'https://blog.example/posts/1', ...fields });
  useEntryStore.setState({
    ...initial,
    selectedEntryId: 'e1',
    selectedEntry: open,
    fullContent: html,
    loadingContent: false,
  });
  mounted = await mount(<ArticleReader />);
}

beforeEach(() => resetBackend());
afterEach(() => mounted.unmount());

describe('links in article content', () => {
  it.each([
    ['<a href="https://other.example/x">x</a>', 'a', 'https://other.example/x'],
    ['<a href="/about">x</a>', 'a', 'https://blog.example/about'],
    ['<a href="../2">x</a>', 'a', 'https://blog.example/2'],
    ['<a href="mailto:me@example.org">x</a>', 'a', 'mailto:me@example.org'],
    ['<a href="tel:+123">x</a>', 'a', 'tel:+123'],
    ['<a href="https://other.example/y"><b>bold</b></a>', 'b', 'https://other.example/y'],
    ['<img usemap="#m"><map name="m"><area href="/area" shape="rect" coords="0,0,5,5"></map>', 'area', 'https://blog.example/area'],
    ['<svg><a href="/svg"><text>t</text></a></svg>', 'text', 'https://blog.example/svg'],
    ['<svg><a xlink:href="https://x.example/old"><text>t</text></a></svg>', 'text', 'https://x.example/old'],
    ['<a href="ftp://files.example/f">x</a>', 'a', null],
    ['<a href="file:///etc/passwd">x</a>', 'a', null],
    ['<a>no address</a>', 'a', null],
  ])('%s opens %s', async (html, clicked, opened) => {
    await show(html);
    const box = mounted.container.querySelector('.article-content')!;
    const target = box.querySelector(clicked)!;
    expect(target).not.toBeNull();
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    const reachedBody = vi.fn();
    document.body.addEventListener('click', reachedBody);
    await acting(() => target.dispatchEvent(click));
    document.body.removeEventListener('click', reachedBody);
    expect(click.defaultPrevented).toBe(true);
    expect(reachedBody).not.toHaveBeenCalled();
    expect(callsOf('openExternal')).toEqual(opened ? [[opened]] : []);
  });

  it('blocks form submission', async () => {
    await show('<form action="https://evil.example/"><button>Go</button></form>');
    const form = mounted.container.querySelector('form')!;
    const submit = new Event('submit', { bubbles: true, cancelable: true });
    await acting(() => form.dispatchEvent(submit));
    expect(submit.defaultPrevented).toBe(true);
  });

  it('resolves relative links only against a usable entry URL', () => {
    expect(resolveArticleLink('/x', null)).toBeNull();
    expect(resolveArticleLink('https://a.example/x', null)).toBe('https://a.example/x');
    expect(resolveArticleLink('javascript:alert(1)', 'https://a.example/')).toBeNull();
  });
});

describe('a YouTube entry', () => {
  it.each([
    ['https://www.youtube.com/watch?v=abc', 'https://www.youtube.com/watch?v=abc'],
    ['javascript:alert(1)//www.youtube.com/watch?v=abc', null],
  ])('%s gets href %s, and a click goes to the opener', async (url, href) => {
    await show('', { url, content: '<p>About <b>this</b> video</p>' });
    expect(mounted.container.textContent).toContain('About this video');
    const link = byText(mounted.container, 'a', 'Watch on YouTube') as HTMLAnchorElement;
    expect(link.getAttribute('href')).toBe(href);
    await acting(() => link.click());
    expect(callsOf('openExternal')).toEqual([[url]]);
  });

  it('shows its description with the lines it was written in', async () => {
    await show('', {
      url: 'https://www.youtube.com/watch?v=abc',
      content: 'Chapters:\n0:00   Intro\n1:30 Build\n\nLinks below',
    });
    const description = mounted.container.querySelector('p.whitespace-pre-wrap')!;
    expect(description.textContent).toBe('Chapters:\n0:00 Intro\n1:30 Build\n\nLinks below');
  });

  it('decodes character references in its description and shows what they spell as text', async () => {
    await show('', {
      url: 'https://www.youtube.com/watch?v=abc',
      content: 'It&#8217;s &quot;Q&amp;A&quot; &lt;b&gt;live&lt;/b&gt; &lt;img src=x onerror=alert(1)&gt;',
    });
    const description = mounted.container.querySelector('p.whitespace-pre-wrap')!;
    expect(description.textContent).toBe('It\u2019s "Q&A" <b>live</b> <img src=x onerror=alert(1)>');
    expect(description.children).toHaveLength(0);
  });
});

describe('the title', () => {
  it('of one huge word is shown whole, in pieces the web view can lay out one at a time', async () => {
    const word = 'T'.repeat(2 * LONG_RUN_LIMIT + 5);
    await show('<p>x</p>', { title: `Before ${word}` });
    const title = mounted.container.querySelector('article h1')!;
    expect(title.textContent).toBe(`Before ${word}`);
    expect([...title.querySelectorAll('span.long-run')].map((span) => span.textContent!.length)).toEqual([
      LONG_RUN_LIMIT,
      LONG_RUN_LIMIT,
      5,
    ]);
  });

  it('of ordinary words is plain text', async () => {
    await show('<p>x</p>', { title: 'A short title' });
    expect(mounted.container.querySelector('article h1')!.innerHTML).toBe('A short title');
  });
});

describe('pictures that fail to load', () => {
  it('take no room, and the next entry picture shows again', async () => {
    await show('<p>x</p>', { feed_image_url: 'https://icons.example/a.png' });
    const picture = () => mounted.container.querySelector('img')!;
    await acting(() => picture().dispatchEvent(new Event('error')));
    expect(picture().hidden).toBe(true);
    await acting(() =>
      useEntryStore.setState({
        selectedEntry: entry('e2', { url: 'https://blog.example/2', feed_image_url: 'https://icons.example/b.png' }),
      }),
    );
    expect(picture().getAttribute('src')).toBe('https://icons.example/b.png');
    expect(picture().hidden).toBe(false);
  });
});
