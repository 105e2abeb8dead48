// Articles made of one very long unbroken word, as a base64 blob or a pasted URL makes them: the
// reader shows them (it used to freeze the window for minutes), wraps them inside its width at the
// largest and the smallest window, and the card of such an entry stays inside its column. How fast
// is measured in bench/reader-long-word.mjs, never here.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { startApp, waitForPage } from './harness.mjs';
import { windowsNamed, xdotool } from './support/x11.mjs';
import {
  click,
  entryXPath,
  instrument,
  rss,
  screenshot,
  selectFeed,
  startSiteServer,
  takePageErrors,
  waitFor,
} from './support/reader.mjs';

const MiB = 1024 * 1024;
// An unbroken run of letters that change along it, so that a piece lost, doubled or split shows.
const RUN = Array.from({ length: 40_000 }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');
const RUN_TITLE = 'A 40,000-letter run';
const ENTRIES = [
  [RUN_TITLE, `<p>Before ${RUN} after.</p><p>Next paragraph.</p>`, RUN.length],
  ['A 1 MB word', `<p>Before ${'M'.repeat(1_000_000)} after.</p>`, 1_000_000],
  ['A 9 MiB word', `<p>${'M'.repeat(9 * MiB)}</p>`, 9 * MiB],
  ['A long link text', `<p>See <a href="https://example.test/blob">${'x'.repeat(200_000)}</a> there.</p>`, 200_000],
];

// A title of one huge word, as a feed that puts a blob in its titles sends it.
const HUGE_TITLE = `T${'t'.repeat(1_000_000)}`;

let app;
let driver;
let site;

before(async () => {
  site = await startSiteServer();
  site.feed(
    '/feeds/long.xml',
    rss({
      title: 'Long Words',
      link: site.url('/'),
      items: ENTRIES.map(([title, content], i) => ({ title, link: site.url(`/missing/${i}`), content })),
    }),
  );
  site.feed(
    '/feeds/title.xml',
    rss({
      title: 'Huge Title',
      link: site.url('/title/'),
      items: [{ title: HUGE_TITLE, link: site.url('/missing/title'), content: '<p>under a huge title</p>' }],
    }),
  );
  app = await startApp();
  driver = app.driver;
  await driver.manage().window().setRect({ width: 1200, height: 800 });
  await waitForPage(driver);
  await instrument(driver);
  for (const path of ['/feeds/long.xml', '/feeds/title.xml']) {
    const added = await app.invoke('add_feed', { url: site.url(path) });
    assert.ok(added.ok, added.error);
  }
  // A feed's own content is stored cut to the entry bound; an extracted article is kept whole, so
  // the words reach the reader as the article of each entry.
  const listed = await app.invoke('list_entries', { filter: { limit: 50 } });
  assert.ok(listed.ok, listed.error);
  for (const [title, content] of ENTRIES) {
    const entry = listed.value.find((e) => e.title === title);
    assert.ok(entry, `"${title}" is stored`);
    const saved = await app.invoke('save_entry_content', { entryId: entry.id, content });
    assert.ok(saved.ok, saved.error);
  }
  await driver.navigate().refresh();
  await waitForPage(driver);
  await instrument(driver);
});

after(async () => {
  await app?.stop();
  await site?.close();
});

afterEach(async () => {
  if (driver) assert.deepEqual(await takePageErrors(driver), [], 'the page met no error');
});

// Widths of the reader's scroll area and of the entry list, and the word's text as the reader holds it.
const LAYOUT = `
  const scroller = document.querySelector('article').parentElement;
  const box = scroller.querySelector('.article-content');
  const list = document.querySelector('[role=article]').closest('.overflow-y-auto');
  return {
    title: document.querySelector('article h1').textContent,
    readerScroll: scroller.scrollWidth, readerClient: scroller.clientWidth,
    listScroll: list.scrollWidth, listClient: list.clientWidth,
    content: box ? box.getBoundingClientRect().width : null,
    widest: box ? Math.max(...[...box.querySelectorAll('*')].map((el) => el.getBoundingClientRect().width)) : null,
    textLength: box ? box.textContent.length : null,
  };`;

test('an article of one huge word shows, wrapped inside the reader, at 1200 x 800 and 800 x 600', async () => {
  await selectFeed(driver, 'Long Words');
  await waitFor(driver, 'the entries', async () =>
    driver.executeScript(`return document.querySelectorAll('[role=article]').length === arguments[0];`, ENTRIES.length),
  );
  const problems = [];
  for (const [width, height] of [
    [1200, 800],
    [800, 600],
  ]) {
    await driver.manage().window().setRect({ width, height });
    for (const [title, , wordLength] of ENTRIES) {
      await click(driver, entryXPath(title));
      // Generous: the assertion is that it shows at all, which it did not within minutes.
      const shown = await waitFor(
        driver,
        `"${title}" in the reader`,
        async () => {
          const state = await driver.executeScript(LAYOUT);
          return state.title === title && state.textLength !== null ? state : false;
        },
        60_000,
      );
      const where = `${title} at ${width}x${height}`;
      if (shown.textLength < wordLength) problems.push(`${where}: ${shown.textLength} characters shown`);
      if (shown.readerScroll > shown.readerClient) problems.push(`${where}: reader ${shown.readerScroll} > ${shown.readerClient}`);
      if (shown.widest > shown.content + 1) problems.push(`${where}: an element ${shown.widest} px in ${shown.content} px`);
      if (shown.listScroll > shown.listClient) problems.push(`${where}: entry list ${shown.listScroll} > ${shown.listClient}`);
    }
    await screenshot(driver, `reader-long-word-${width}x${height}`);
    // The rest of the word is there further down, and still inside the reader.
    await driver.executeScript(`const s = document.querySelector('article').parentElement; s.scrollTop = s.scrollHeight / 2;`);
    await screenshot(driver, `reader-long-word-${width}x${height}-middle`);
    const middle = await driver.executeScript(LAYOUT);
    if (middle.readerScroll > middle.readerClient) problems.push(`middle at ${width}x${height}: reader scrolls sideways`);
  }
  await driver.manage().window().setRect({ width: 1200, height: 800 });
  assert.deepEqual(problems, []);
});

async function openHugeTitle() {
  await driver.manage().window().setRect({ width: 800, height: 600 });
  await selectFeed(driver, 'Huge Title');
  await click(driver, `//div[@role='article'][.//h3[starts-with(., 'Tttt')]]`);
  const shown = await waitFor(
    driver,
    'the huge title in the reader',
    async () => {
      const state = await driver.executeScript(LAYOUT);
      return state.title.startsWith('Tttt') && state.textLength !== null ? state : false;
    },
    60_000,
  );
  await screenshot(driver, 'reader-long-title-800x600');
  await driver.manage().window().setRect({ width: 1200, height: 800 });
  return shown;
}

test('an entry titled with one huge word opens, its title wrapped inside the reader', async () => {
  const shown = await openHugeTitle();
  // Stored cut to the entry's title bound, and still one unbroken word of thousands of characters.
  assert.ok(HUGE_TITLE.startsWith(shown.title) && shown.title.length >= 4000, `title of ${shown.title.length} characters`);
  assert.ok(shown.readerScroll <= shown.readerClient, `reader ${shown.readerScroll} > ${shown.readerClient}`);
});

test('the card of an entry titled with one huge word stays inside its column', async () => {
  const shown = await openHugeTitle();
  assert.ok(shown.listScroll <= shown.listClient, `entry list ${shown.listScroll} > ${shown.listClient}`);
});

async function clipboard() {
  try {
    const { stdout } = await promisify(execFile)('xclip', ['-selection', 'clipboard', '-o'], { maxBuffer: 64 * MiB });
    return stdout;
  } catch {
    return ''; // nothing copied yet
  }
}

// Where two texts first differ, for a message that does not print 40,000 letters.
function difference(got, wanted) {
  let i = 0;
  while (i < got.length && got[i] === wanted[i]) i++;
  return got === wanted ? null : `${got.length} units, ${(got.match(/\n/g) ?? []).length} line breaks, first difference at ${i} of ${wanted.length}`;
}

// The reader cuts the run into pieces that the web view lays out only near the screen; what a
// person selects and copies with the real keys is still the text as written, and a triple-click
// takes the paragraph, not one piece.
test('a long run copies whole with a real Ctrl+C, and a triple-click selects its paragraph', async () => {
  await driver.manage().window().setRect({ width: 1200, height: 800 });
  await selectFeed(driver, 'Long Words');
  await click(driver, entryXPath(RUN_TITLE));
  await waitFor(driver, 'the run in the reader', async () =>
    driver.executeScript(`return document.querySelectorAll('.article-content .long-run').length === 3;`),
  );
  const [window] = await windowsNamed('^Quillpost$');
  // Without a window manager the keyboard goes to the window under the pointer.
  await xdotool('mousemove', '--window', window, 900, 400);

  const problems = [];
  for (const [what, length] of [
    ['the whole run', RUN.length],
    ['a part that ends inside a piece not laid out yet', 32_770],
  ]) {
    await driver.executeScript(
      `const [length] = arguments;
       const p = document.querySelector('.article-content p');
       const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
       const texts = [];
       while (walker.nextNode()) texts.push(walker.currentNode);
       const range = document.createRange();
       range.setStart(texts[0], 'Before '.length);
       let left = length;
       for (const [i, text] of texts.entries()) {
         const from = i === 0 ? 'Before '.length : 0;
         if (text.length - from >= left) { range.setEnd(text, from + left); break; }
         left -= text.length - from;
       }
       getSelection().removeAllRanges();
       getSelection().addRange(range);`,
      length,
    );
    await xdotool('key', '--clearmodifiers', 'ctrl+c');
    const wanted = RUN.slice(0, length);
    let got = '';
    await waitFor(driver, `${what} copied`, async () => (got = await clipboard()) === wanted).catch(() => {});
    const wrong = difference(got, wanted);
    if (wrong) problems.push(`${what}: ${wrong}`);
  }

  const point = await driver.executeScript(
    `const r = document.querySelector('.article-content .long-run').getBoundingClientRect();
     return { x: Math.round(r.left + r.width / 2), y: Math.round(Math.max(r.top, 0) + 60) };`,
  );
  await xdotool('mousemove', '--window', window, point.x, point.y);
  await xdotool('click', '--repeat', 3, '--delay', 80, 1);
  // The selection holds pieces that are not drawn: what it holds is read from the copy.
  await xdotool('key', '--clearmodifiers', 'ctrl+c');
  const paragraph = `Before ${RUN} after.`;
  let selected = '';
  await waitFor(driver, 'the paragraph copied', async () => (selected = (await clipboard()).trim()) === paragraph).catch(() => {});
  const wrong = difference(selected, paragraph);
  if (wrong) problems.push(`triple-click: ${wrong}`);
  assert.deepEqual(problems, []);
});
