// The road of reading on the real program and backend: adding feeds, paging the list, the reader,
// stars, stepping, search, view modes, marking read, YouTube entries, and hostile article content.
// One program serves every flow; the flows run in order and build on the feeds added before them.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { startApp, waitForPage, By } from './harness.mjs';
import {
  Key,
  allArticlesCount,
  articlePage,
  blur,
  click,
  clickButton,
  countXPath,
  entryXPath,
  feedCount,
  highlightedTitle,
  instrument,
  listedTitles,
  pressKeys,
  readerState,
  rss,
  samePage,
  screenshot,
  selectFeed,
  selectSidebarView,
  startRecording,
  startSiteServer,
  stopRecording,
  takeAlerts,
  takePageErrors,
  waitFor,
} from './support/reader.mjs';

const vectors = JSON.parse(
  await readFile(new URL('../../ui/tests/fixtures/sanitizer-vectors.json', import.meta.url), 'utf8'),
);

let app;
let driver;
let site;
let startUrl;

const ARCHIVE_SIZE = 70;

function defineSite() {
  const { url } = site;
  site.feed(
    '/feeds/daily.xml',
    rss({
      title: 'Daily Notes',
      link: url('/'),
      items: [
        { title: 'Slow article', link: url('/articles/slow'), content: '<p>feed teaser of the slow article</p>' },
        {
          title: 'Missing article',
          link: url('/articles/missing'),
          content: '<p>FEED-OWN-CONTENT of the missing article</p>',
        },
        { title: 'Third note', link: url('/articles/third'), content: '<p>third feed text</p>', author: 'Ann Author' },
      ],
    }),
  );
  const paragraphs = (marker) => [
    `The ${marker} opens with a paragraph long enough to count as prose, written for this test only.`,
    'A second paragraph follows, so that the extraction has a body of several sentences to choose from here.',
    'And a third one, with a comma, another comma, and a full stop at the end of a reasonably long line.',
  ];
  site.page('/articles/slow', articlePage('Slow article', paragraphs('EXTRACTED-BODY-MARKER')), 1000);
  site.page('/articles/third', articlePage('Third note', paragraphs('THIRD-BODY-MARKER')));

  site.feed(
    '/feeds/archive.xml',
    rss({
      title: 'Archive',
      link: url('/archive/'),
      items: Array.from({ length: ARCHIVE_SIZE }, (_, i) => ({
        title: `Archive item ${String(i + 1).padStart(2, '0')}`,
        link: url(`/archive/${i + 1}`),
        content: `<p>old piece ${i + 1}</p>`,
      })),
    }),
  );
  site.feed(
    '/feeds/world.xml',
    rss({
      title: 'World News',
      link: url('/world/'),
      items: [
        { title: 'World one', link: url('/world/1'), content: '<p>first report</p>' },
        { title: 'World two', link: url('/world/2'), content: '<p>second report</p>' },
      ],
    }),
  );
  site.feed(
    '/feeds/video.xml',
    rss({
      title: 'Video Channel',
      link: url('/channel'),
      items: [
        {
          title: 'Launch video',
          link: url('/youtube.com/watch?v=e2e123'),
          thumbnail: url('/thumbs/e2e123.png'),
          description: 'A <b>launch</b> video, described in plain words.',
        },
      ],
    }),
  );
  site.picture('/thumbs/e2e123.png');
  site.picture('/thumbs/map.png');
  site.picture('/thumbs/wide.png');

  // Content wider than any pane, as the feed's own content of entries whose pages are missing.
  site.feed(
    '/feeds/wide.xml',
    rss({
      title: 'Wide Content',
      link: url('/wide/'),
      items: [...WIDE.map(([title, html]) => ({ title, link: url(`/wide/${title.replace(/ /g, '-')}`), content: html(url) }))],
    }),
  );

  // Hostile content: each vector of the sanitiser table, then the navigation cases, as the feed's own
  // content of entries whose article pages are missing, so the reader shows exactly that content.
  const hostile = [
    ...vectors.map((vector, i) => ({ title: `Vector ${i + 1}: ${vector.name}`, link: url(`/hostile/v${i + 1}`), content: vector.html })),
    ...NAVIGATION.map((nav) => ({ title: nav.title, link: url(`/hostile/${nav.id}`), content: nav.html(url) })),
  ];
  site.feed('/feeds/hostile.xml', rss({ title: 'Hostile Content', link: url('/hostile/'), items: hostile }));
}

// Each of these alone used to widen the reader's scroll area far past its pane.
const wideTable = () =>
  `<table><tr>${Array.from({ length: 24 }, (_, i) => `<th>Column ${i + 1}</th>`).join('')}</tr>` +
  `<tr>${Array.from({ length: 24 }, (_, i) => `<td>value&nbsp;${i + 1}&nbsp;of&nbsp;the&nbsp;row</td>`).join('')}</tr></table>`;
const longWord = () => `<p>Before ${'x'.repeat(440)} after.</p>`;
const widePre = () => `<pre><code>${'const wide = 1; '.repeat(30)}</code></pre>`;
const wideImage = (url) => `<p><img src="${url('/thumbs/wide.png')}" width="2400" height="300" alt="wide"></p>`;
// A title that is one unbroken address, as some feeds send, 150 characters long.
const UNBROKEN_TITLE = `https://example.test/${'0123456789abcdef'.repeat(10)}`.slice(0, 150);
const WIDE = [
  ['Wide table', wideTable],
  [UNBROKEN_TITLE, () => '<p>An entry whose title is one unbroken address.</p>'],
  ['Long word', longWord],
  ['Wide pre', widePre],
  ['Wide image', wideImage],
  ['Wide everything', (url) => `<p>All of it in one article.</p>${wideTable()}${longWord()}${widePre()}${wideImage(url)}<p>The end.</p>`],
];

// Clicks inside article content: where each lands (null: nowhere), resolved against the entry's URL.
const NAVIGATION = [
  {
    id: 'nav-relative',
    title: 'Nav: relative link',
    html: () => '<p><a id="nav-target" href="../docs/relative-target?x=1">relative link</a></p>',
    opens: (url) => url('/docs/relative-target?x=1'),
  },
  {
    id: 'nav-absolute',
    title: 'Nav: absolute link with target _self',
    html: () => '<p><a id="nav-target" href="https://example.test/absolute" target="_self">absolute link</a></p>',
    opens: () => 'https://example.test/absolute',
  },
  {
    id: 'nav-area',
    title: 'Nav: image map area',
    html: (url) =>
      `<p><img id="nav-target" src="${url('/thumbs/map.png')}" usemap="#navmap" width="200" height="100" alt="map">` +
      '<map name="navmap"><area shape="rect" coords="0,0,200,100" href="area-target" alt="area"></map></p>',
    opens: (url) => url('/hostile/area-target'),
  },
  {
    id: 'nav-svg',
    title: 'Nav: SVG link',
    html: () =>
      '<p id="nav-target">before svg</p><svg width="200" height="40"><a href="https://example.test/svg" xlink:href="https://example.test/svg-x">' +
      '<text x="0" y="20">svg link</text></a></svg>',
    opens: () => null,
    absent: 'svg',
  },
  {
    id: 'nav-form',
    title: 'Nav: form button',
    html: () =>
      '<form action="https://example.test/form" method="get"><input name="q" value="v">' +
      '<button id="nav-target" type="submit">submit form</button></form>',
    opens: () => null,
  },
  {
    id: 'nav-javascript',
    title: 'Nav: javascript link',
    html: () => '<p><a id="nav-target" href="javascript:window.__e2e.alerts.push(\'ran\')">script link</a></p>',
    opens: () => null,
  },
];

before(async () => {
  site = await startSiteServer();
  defineSite();
  app = await startApp();
  driver = app.driver;
  await driver.manage().window().setRect({ width: 1200, height: 800 });
  await waitForPage(driver);
  await instrument(driver);
  startUrl = await driver.getCurrentUrl();
});

after(async () => {
  await app?.stop();
  await site?.close();
});

afterEach(async () => {
  if (!driver) return;
  assert.deepEqual(await takePageErrors(driver), [], 'the page met no error');
  assert.deepEqual(await takeAlerts(driver), [], 'no dialog was opened');
  assert.ok(await samePage(driver), 'the page never navigated or reloaded');
  assert.equal(await driver.getCurrentUrl(), startUrl);
});

async function addFeed(url, { category, submitWith = 'enter' } = {}) {
  await blur(driver);
  await pressKeys(driver, 'a');
  const field = await driver.findElement(By.css('[role=dialog] input[type=url]'));
  await waitFor(driver, 'the focused URL field', async () =>
    driver.executeScript(`return document.activeElement === arguments[0];`, field),
  );
  assert.equal(await field.getAttribute('value'), '', '"a" opens the dialog without typing into it');
  await field.sendKeys(url);
  if (category) {
    await click(driver, `//div[@role='dialog']//select/option[normalize-space(.)='${category}']`);
    await field.click();
  }
  if (submitWith === 'enter') await field.sendKeys(Key.ENTER);
  else await click(driver, `//div[@role='dialog']//button[@type='submit']`);
}

async function dialogOpen() {
  return driver.executeScript(`return !!document.querySelector('[role=dialog]');`);
}

async function waitForDialogClosed() {
  await waitFor(driver, 'the dialog to close', async () => !(await dialogOpen()));
}

async function backendUnread(feedId) {
  const counts = await app.invoke('get_unread_counts');
  return counts.value[feedId] ?? 0;
}

async function feedTitled(title) {
  const feeds = (await app.invoke('list_feeds')).value;
  return feeds.find((feed) => feed.title === title);
}

async function entriesOf(filter) {
  return (await app.invoke('list_entries', { filter: { limit: 500, offset: 0, ...filter } })).value;
}

async function waitForReader(title, { settled = true } = {}) {
  return waitFor(driver, `the reader to show "${title}"`, async () => {
    const state = await readerState(driver);
    if (!state || state.title !== title) return false;
    return !settled || !state.spinning ? state : false;
  });
}

async function openEntry(title) {
  // A card under an unbroken title can be taller than the list; the click's own scrolling left the
  // card's middle outside the list now and then, and the click was refused. Its top is in view now.
  await driver.executeScript(
    `document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.scrollIntoView({ block: 'start' });`,
    entryXPath(title),
  );
  await click(driver, entryXPath(title));
}

/** Whether the reader's star button shows the entry starred. */
async function starFilled() {
  return driver.executeScript(
    `const icon = document.querySelector('button[title="Toggle star (s)"] svg');
     return icon.getAttribute('class').includes('fill-yellow-500');`,
  );
}

async function chooseMode(mode) {
  await clickButton(driver, 'title', mode);
  await waitFor(driver, `${mode} pressed`, async () =>
    driver.executeScript(`return document.querySelector(arguments[0]).getAttribute('aria-pressed') === 'true';`, `button[title="${mode}"]`),
  );
}

async function waitForList(what, condition) {
  return waitFor(driver, what, async () => {
    const titles = await listedTitles(driver);
    return condition(titles) ? titles : false;
  });
}

test('adding a feed by URL with Enter closes the dialog and shows the feed with its count', async () => {
  await addFeed(site.url('/feeds/daily.xml'));
  await waitForDialogClosed();
  await waitFor(driver, 'the feed row', async () => (await feedCount(driver, 'Daily Notes')) === 3);
  assert.equal(await allArticlesCount(driver), 3);

  await addFeed(site.url('/feeds/archive.xml'), { submitWith: 'button' });
  await waitForDialogClosed();
  await waitFor(driver, 'the second feed row', async () => (await feedCount(driver, 'Archive')) === ARCHIVE_SIZE);
  assert.equal(await allArticlesCount(driver), 3 + ARCHIVE_SIZE, '"All Articles" sums the feeds');
});

test('a feed added into a category lands in it', async () => {
  await click(driver, `//button[normalize-space(.)='New Category']`);
  const input = await driver.findElement(By.css('input[placeholder="Category name"]'));
  await input.sendKeys('News', Key.ENTER);
  await waitFor(driver, 'the category row', async () =>
    (await countXPath(driver, `//div[@role='tree']//span[normalize-space(.)='News']`)) === 1,
  );

  await addFeed(site.url('/feeds/world.xml'), { category: 'News' });
  await waitForDialogClosed();
  const categories = (await app.invoke('list_categories')).value;
  const news = categories.find((category) => category.name === 'News');
  await waitFor(driver, 'the category to sum its feed', async () =>
    driver.executeScript(
      `const name = [...document.querySelectorAll('[role=tree] button span')].find((s) => s.textContent === 'News');
       return name && name.nextElementSibling && name.nextElementSibling.textContent === '2';`,
    ),
  );
  assert.equal((await feedTitled('World News')).category_id, news.id);
  assert.equal(await allArticlesCount(driver), 3 + ARCHIVE_SIZE + 2);
});

test('a failing URL shows the backend error in the open dialog and keeps the URL', async () => {
  // Nothing listens on the discard port, so the request itself fails.
  const missing = 'http://127.0.0.1:9/feed.xml';
  await addFeed(missing);
  const error = await waitFor(driver, 'the error text', async () => {
    const text = await driver.executeScript(
      `const p = document.querySelector('[role=dialog] p.text-red-500'); return p ? p.textContent : null;`,
    );
    return text ?? false;
  });
  assert.match(error, /^Failed to fetch feed: .+/);
  assert.ok(await dialogOpen());
  const field = await driver.findElement(By.css('[role=dialog] input[type=url]'));
  assert.equal(await field.getAttribute('value'), missing);
  assert.equal(await driver.findElement(By.css('[role=dialog] button[type=submit]')).getText(), 'Add Feed');
  await screenshot(driver, 'add-feed-error-1200x800');
  await pressKeys(driver, Key.ESCAPE);
  await waitForDialogClosed();
  assert.equal((await app.invoke('list_feeds')).value.length, 3);
});

test('"All Articles" pages by scrolling until "Load more" goes away', async () => {
  const total = 3 + ARCHIVE_SIZE + 2;
  await selectSidebarView(driver, 'All Articles');
  await waitForList('the first page', (titles) => titles.length === 50);
  const loadMore = `//button[normalize-space(.)='Load more']`;
  assert.equal((await countXPath(driver, loadMore)), 1);

  await driver.executeScript(
    `const box = document.querySelector('[role=article]').closest('.overflow-y-auto');
     box.scrollTop = box.scrollHeight;`,
  );
  await waitForList('the rest after scrolling', (titles) => titles.length === total);
  const titles = await listedTitles(driver);
  assert.equal(new Set(titles).size, total, 'no entry is listed twice');
  assert.equal(titles[0], 'Slow article', 'newest first');
  await waitFor(driver, '"Load more" to go', async () => (await countXPath(driver, loadMore)) === 0);
  await driver.executeScript(
    `const box = document.querySelector('[role=article]').closest('.overflow-y-auto'); box.scrollTop = 0;`,
  );
});

// Rows far from what the list shows give up the clipping boxes of their cut texts; rows scrolled to
// from far away are drawn with them again, so no text runs out of its row.
test('rows scrolled to from far away have their texts cut again', async () => {
  const chunks = () =>
    driver.executeScript(`
      const box = document.querySelector('[role=article]').closest('.overflow-y-auto');
      const view = box.getBoundingClientRect();
      return [...box.querySelectorAll('[data-chunk]')].map((chunk) => {
        const rect = chunk.getBoundingClientRect();
        const rows = [...chunk.querySelectorAll('[role=article]')].filter((row) => {
          const r = row.getBoundingClientRect();
          return r.bottom > view.top && r.top < view.bottom;
        });
        return {
          far: chunk.hasAttribute('data-far'),
          shown: rect.bottom > view.top && rect.top < view.bottom,
          uncut: rows.flatMap((row) => [...row.querySelectorAll('.truncate')])
            .filter((el) => getComputedStyle(el).overflowX !== 'hidden').length,
          spilling: rows.filter((row) => row.scrollWidth > row.clientWidth).length,
        };
      });`);
  await waitFor(driver, 'the chunk below the screen to be marked far', async () => {
    const now = await chunks();
    return now.length === 2 && !now[0].far && now[1].far;
  });
  await driver.executeScript(
    `const box = document.querySelector('[role=article]').closest('.overflow-y-auto');
     box.scrollTop = box.scrollHeight;`,
  );
  await waitFor(driver, 'the chunk scrolled to to be drawn near', async () => !(await chunks())[1].far);
  const shown = (await chunks()).filter((chunk) => chunk.shown);
  assert.ok(shown.length > 0);
  for (const chunk of shown) assert.deepEqual(chunk, { far: false, shown: true, uncut: 0, spilling: 0 });
  await driver.executeScript(
    `document.querySelector('[role=article]').closest('.overflow-y-auto').scrollTop = 0;`,
  );
});

// The rows' box contains its layout, which would make it the frame of a fixed menu drawn inside it:
// the entry menu must open at the pointer and reach over the reader, not be cut at the column.
test('the entry menu opens at the pointer and reaches past the entry column', async () => {
  const [x, y] = await driver.executeScript(`
    const row = document.querySelector('[role=article]');
    const r = row.getBoundingClientRect();
    const x = Math.round(r.right - 20), y = Math.round(r.top + 10);
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y }));
    return [x, y];`);
  const menu = await waitFor(driver, 'the entry menu', () =>
    driver.executeScript(`
      const menu = document.querySelector('[role=menu]');
      if (!menu) return null;
      const m = menu.getBoundingClientRect();
      const column = document.querySelector('[role=article]').closest('.overflow-y-auto').getBoundingClientRect();
      return {
        left: Math.round(m.left),
        top: Math.round(m.top),
        pastColumn: m.right > column.right,
        shownThere: menu.contains(document.elementFromPoint(m.right - 4, m.top + m.height / 2)),
        text: menu.textContent,
      };`),
  );
  assert.deepEqual(menu, { left: x, top: y, pastColumn: true, shownThere: true, text: 'Reload content' });
  await pressKeys(driver, Key.ESCAPE);
  await waitFor(driver, 'the menu to close', async () => driver.executeScript(`return !document.querySelector('[role=menu]');`));
});

test('opening an entry spins, then shows the extracted article; the entry is read, the count one lower', async () => {
  await selectFeed(driver, 'Daily Notes');
  await waitForList('the feed', (titles) => titles.length === 3);
  await openEntry('Slow article');
  const spinning = await waitForReader('Slow article', { settled: false });
  assert.ok(spinning.spinning, 'the spinner shows while the page is fetched');
  const shown = await waitForReader('Slow article');
  assert.match(shown.html, /EXTRACTED-BODY-MARKER/);
  assert.doesNotMatch(shown.html, /SITE-NAVIGATION-CHROME|SITE-FOOTER-CHROME|feed teaser/);
  assert.equal(await feedCount(driver, 'Daily Notes'), 2);
  const daily = await feedTitled('Daily Notes');
  const entry = (await entriesOf({ feed_id: daily.id })).find((e) => e.title === 'Slow article');
  assert.equal(entry.has_read, true);
  // The article was kept: opening it again asks nothing of the site.
  assert.equal((await app.invoke('get_entry_content', { entryId: entry.id })).value.includes('EXTRACTED-BODY-MARKER'), true);
  const weight = await driver.findElement(By.xpath(`${entryXPath('Slow article')}//h3`)).getCssValue('font-weight');
  assert.equal(weight, '400', 'a read entry has the normal weight');
  await screenshot(driver, 'reader-1200x800');
});

test('an article whose page is missing shows the feed content', async () => {
  await openEntry('Missing article');
  const shown = await waitForReader('Missing article');
  assert.match(shown.html, /FEED-OWN-CONTENT of the missing article/);
  assert.equal(site.hits('/articles/missing'), 1);
  assert.equal(await feedCount(driver, 'Daily Notes'), 1);
});

test('the star toggles with the button and with "s"', async () => {
  await openEntry('Third note');
  const shown = await waitForReader('Third note');
  assert.match(shown.text, /Ann Author/);
  const daily = await feedTitled('Daily Notes');
  const starredTitles = async () => (await entriesOf({ feed_id: daily.id, starred: true })).map((e) => e.title);

  await clickButton(driver, 'title', 'Toggle star (s)');
  await waitFor(driver, 'the filled star', starFilled);
  assert.deepEqual(await starredTitles(), ['Third note']);
  assert.equal((await countXPath(driver, `${entryXPath('Third note')}//*[name()='svg']`)), 1);

  await blur(driver);
  await pressKeys(driver, 's');
  await waitFor(driver, 'the outlined star', async () => !(await starFilled()));
  assert.deepEqual(await starredTitles(), []);
  assert.equal((await countXPath(driver, `${entryXPath('Third note')}//*[name()='svg']`)), 0);
});

test('j/k, the arrow keys and the chevrons step through the list; Escape closes the reader', async () => {
  await pressKeys(driver, Key.ESCAPE);
  await waitFor(driver, 'the reader to close', async () => (await readerState(driver)) === null);
  const order = ['Slow article', 'Missing article', 'Third note'];
  const at = async (title) => {
    await waitForReader(title);
    assert.equal(await highlightedTitle(driver), title);
  };
  await blur(driver);
  await pressKeys(driver, 'j');
  await at(order[0]);
  const steps = [
    [['j'], 1],
    [['j'], 2],
    [['j'], 2],
    [['k'], 1],
    [[Key.ARROW_UP], 0],
    [[Key.ARROW_UP], 0],
    [[Key.ARROW_DOWN], 1],
    [[Key.ARROW_RIGHT], 2],
    [[Key.ARROW_LEFT], 1],
    ['Previous article (←)', 0],
    ['Next article (→)', 1],
    ['Next article (→)', 2],
    ['Next article (→)', 2],
  ];
  for (const [how, index] of steps) {
    if (typeof how === 'string') await clickButton(driver, 'title', how);
    else {
      await blur(driver);
      await pressKeys(driver, ...how);
    }
    await at(order[index]);
  }
  await blur(driver);
  await pressKeys(driver, Key.ESCAPE);
  await waitFor(driver, 'the reader to close', async () => (await readerState(driver)) === null);
  assert.equal(await highlightedTitle(driver), null);
});

test('search filters the list, stays across views, and "/" focuses it', async () => {
  await blur(driver);
  await pressKeys(driver, '/');
  const field = await driver.findElement(By.css('input[placeholder="Search..."]'));
  assert.ok(await driver.executeScript(`return document.activeElement === arguments[0];`, field));
  assert.equal(await field.getAttribute('value'), '', '"/" is not typed into the field');

  await field.sendKeys('World');
  await waitForList('no hits in Daily Notes', (titles) => titles.length === 0);
  await selectSidebarView(driver, 'All Articles');
  await waitForList('the hits in every feed', (titles) => titles.join() === 'World one,World two');
  assert.equal(await field.getAttribute('value'), 'World');
  await selectFeed(driver, 'World News').catch(async () => {
    // The category may be collapsed.
    await click(driver, `//div[@role='tree']//button[.//span[normalize-space(.)='News']]`);
    await selectFeed(driver, 'World News');
  });
  await waitForList('the hits in the feed', (titles) => titles.join() === 'World one,World two');
  await field.sendKeys(' t');
  await waitForList('the narrower search', (titles) => titles.join() === 'World two');

  await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  await waitForList('the whole feed again', (titles) => titles.length === 2);
  await selectSidebarView(driver, 'All Articles');
  await waitForList('every entry again', (titles) => titles.length === 50);
});

test('the three view modes keep the highlight and send nothing', async () => {
  await selectFeed(driver, 'Daily Notes');
  await waitForList('the feed', (titles) => titles.length === 3);
  await openEntry('Third note');
  await waitForReader('Third note');
  await startRecording(driver);
  for (const [mode, shot] of [
    ['Card view', 'cards'],
    ['Compact view', 'compact'],
    ['List view', 'list'],
  ]) {
    await chooseMode(mode);
    assert.equal(await highlightedTitle(driver), 'Third note');
    assert.match(
      await driver.findElement(By.css('[role=article][aria-selected=true]')).getAttribute('class'),
      /bg-blue-50/,
    );
    await screenshot(driver, `mode-${shot}-1200x800`);
  }
  assert.deepEqual(await stopRecording(driver), []);

  // The recorder does see calls.
  await startRecording(driver);
  await clickButton(driver, 'title', 'Toggle star (s)');
  await waitFor(driver, 'the star', starFilled);
  await clickButton(driver, 'title', 'Toggle star (s)');
  await waitFor(driver, 'no star', async () => !(await starFilled()));
  assert.deepEqual(await stopRecording(driver), ['toggle_star', 'toggle_star']);
});

test('"Mark all as read" in a feed zeroes that feed only; in Starred only the starred entries', async () => {
  await selectFeed(driver, 'Archive');
  await waitForList('the archive', (titles) => titles.length === 50);
  const daily = await feedTitled('Daily Notes');
  const world = await feedTitled('World News');
  const archive = await feedTitled('Archive');
  const dailyBefore = await backendUnread(daily.id);
  await clickButton(driver, 'title', 'Mark all as read');
  await waitFor(driver, 'the archive count to go', async () => (await feedCount(driver, 'Archive')) === 0);
  assert.equal(await backendUnread(archive.id), 0);
  assert.equal(await backendUnread(daily.id), dailyBefore);
  assert.equal(await backendUnread(world.id), 2);
  assert.equal(await feedCount(driver, 'Daily Notes'), dailyBefore);

  // Starred without opening, so the entry stays unread.
  const worldOne = (await entriesOf({ feed_id: world.id })).find((e) => e.title === 'World one');
  await app.invoke('toggle_star', { entryId: worldOne.id });
  await selectSidebarView(driver, 'Starred');
  await waitForList('the starred view', (titles) => titles.join() === 'World one');
  await clickButton(driver, 'title', 'Mark all as read');
  await waitFor(driver, 'the starred entry to be read', async () => (await backendUnread(world.id)) === 1);
  const worldEntries = await entriesOf({ feed_id: world.id });
  assert.deepEqual(
    worldEntries.map((e) => [e.title, e.has_read]),
    [
      ['World one', true],
      ['World two', false],
    ],
  );
  assert.equal(await backendUnread(daily.id), dailyBefore);
  await waitFor(driver, 'the sum to follow', async () => (await allArticlesCount(driver)) === dailyBefore + 1);
});

test('a YouTube entry shows its thumbnail and description, and its link reaches the opener', async () => {
  await addFeed(site.url('/feeds/video.xml'));
  await waitForDialogClosed();
  await waitFor(driver, 'the video feed', async () => (await feedCount(driver, 'Video Channel')) === 1);
  await selectFeed(driver, 'Video Channel');
  await waitForList('the video', (titles) => titles.join() === 'Launch video');
  await openEntry('Launch video');
  const shown = await waitForReader('Launch video');
  assert.equal(shown.html, null, 'no article box for a video');
  assert.match(shown.text, /A launch video, described in plain words\./);
  const thumbnail = await driver.findElement(By.css('article img[alt="Launch video"]'));
  await waitFor(driver, 'the thumbnail to load', async () =>
    driver.executeScript(`return arguments[0].complete && arguments[0].naturalWidth > 0;`, thumbnail),
  );
  await screenshot(driver, 'reader-youtube-1200x800');
  const watch = site.url('/youtube.com/watch?v=e2e123');
  await click(driver, `//article//a[normalize-space(.)='Watch on YouTube']`);
  await waitFor(driver, 'the opener', async () => (await app.opened()).includes(watch));
  await thumbnail.click();
  await waitFor(driver, 'the opener again', async () => (await app.opened()).filter((u) => u === watch).length === 2);
  assert.equal(site.hits('/youtube.com/watch?v=e2e123'), 0, 'the page never fetched the watch page');
  assert.equal((await readerState(driver)).title, 'Launch video');
});

test('hostile article content runs no script and never navigates the window', async () => {
  await addFeed(site.url('/feeds/hostile.xml'));
  await waitForDialogClosed();
  const total = vectors.length + NAVIGATION.length;
  await waitFor(driver, 'the hostile feed', async () => (await feedCount(driver, 'Hostile Content')) === total);
  await selectFeed(driver, 'Hostile Content');
  await waitForList('the hostile entries', (titles) => titles.length === total);

  // The spy does see a handler that runs.
  await driver.executeScript(
    `const img = document.createElement('img'); img.src = 'x-missing.png'; img.setAttribute('onerror', 'alert(1)');
     document.body.appendChild(img); setTimeout(() => img.remove(), 1000);`,
  );
  await waitFor(driver, 'the control alert', async () => (await takeAlerts(driver)).length === 1);

  for (const [i, vector] of vectors.entries()) {
    const title = `Vector ${i + 1}: ${vector.name}`;
    await openEntry(title);
    const shown = await waitForReader(title);
    // Pictures and frames get their moment to load or fail.
    await driver.sleep(150);
    const html = (shown.html ?? '').toLowerCase();
    for (const fragment of vector.drops ?? []) {
      assert.ok(!html.includes(fragment.toLowerCase()), `${vector.name}: "${fragment}" is gone`);
    }
    assert.deepEqual(await takeAlerts(driver), [], `${vector.name}: no script ran`);
    assert.ok(await samePage(driver), `${vector.name}: the page stayed`);
  }

  for (const nav of NAVIGATION) {
    await openEntry(nav.title);
    await waitForReader(nav.title);
    if (nav.absent) assert.equal((await countXPath(driver, `//*[contains(@class,'article-content')]//*[name()='${nav.absent}']`)), 0);
    const openedBefore = (await app.opened()).length;
    const target = await driver.findElement(By.css('.article-content #nav-target'));
    // A pointer click at the element's centre, which for an image map is its area.
    await driver.actions().move({ origin: target }).click().perform();
    const expected = nav.opens(site.url);
    if (expected) {
      await waitFor(driver, `${nav.title} to reach the opener`, async () => (await app.opened()).length > openedBefore);
    } else {
      await driver.sleep(500);
    }
    assert.deepEqual((await app.opened()).slice(openedBefore), expected ? [expected] : [], nav.title);
    assert.equal(await driver.getCurrentUrl(), startUrl, nav.title);
    assert.ok(await samePage(driver), `${nav.title}: the page stayed`);
    assert.deepEqual(await takeAlerts(driver), [], `${nav.title}: no script ran`);
  }
});

test('screenshots of the reader and the list in light and dark', async () => {
  await selectFeed(driver, 'Daily Notes');
  await waitForList('the feed', (titles) => titles.length === 3);
  await openEntry('Third note');
  await waitForReader('Third note');
  for (const [width, height] of [
    [1200, 800],
    [800, 600],
  ]) {
    await driver.manage().window().setRect({ width, height });
    for (const dark of [false, true]) {
      await driver.executeScript(`document.documentElement.classList.toggle('dark', arguments[0]);`, dark);
      for (const [mode, shot] of [
        ['Card view', 'cards'],
        ['List view', 'list'],
      ]) {
        await chooseMode(mode);
        await screenshot(driver, `reader-${shot}-${dark ? 'dark' : 'light'}-${width}x${height}`);
      }
    }
  }
  await blur(driver);
  await pressKeys(driver, 'a');
  await screenshot(driver, 'add-feed-dark-800x600');
  await pressKeys(driver, Key.ESCAPE);
  await waitForDialogClosed();
  await driver.executeScript(`document.documentElement.classList.remove('dark');`);
  await driver.manage().window().setRect({ width: 1200, height: 800 });
});

// The window at four sizes in both themes: each pane keeps its width, nothing in an article makes
// the reader scroll sideways (the table and the pre block scroll in their own box), and no entry,
// an unbroken title included, makes the entry list scroll sideways in any view mode.
test('wide content stays inside the reader and the entry list at every window size', async () => {
  await addFeed(site.url('/feeds/wide.xml'));
  await waitForDialogClosed();
  await waitFor(driver, 'the wide feed row', async () => (await feedCount(driver, 'Wide Content')) !== null);
  await selectFeed(driver, 'Wide Content');
  await waitForList('the wide feed', (titles) => titles.length === WIDE.length);
  const layout = () =>
    driver.executeScript(`
      const width = (el) => (el ? Math.round(el.getBoundingClientRect().width) : null);
      const scroller = document.querySelector('article').parentElement;
      const box = scroller.querySelector('.article-content');
      const own = (selector) => {
        const el = box.querySelector(selector);
        return el ? { width: width(el), scrolls: el.scrollWidth > el.clientWidth } : null;
      };
      return {
        scrollWidth: scroller.scrollWidth,
        clientWidth: scroller.clientWidth,
        sidebar: width(document.querySelector('aside')),
        column: width(document.querySelector('aside').nextElementSibling.firstElementChild),
        reader: width(scroller),
        content: width(box),
        table: own('table'),
        pre: own('pre'),
        img: own('img'),
      };`);
  const list = () =>
    driver.executeScript(`
      const box = document.querySelector('[role="article"]').closest('.overflow-y-auto');
      // The rows' chunks clip what runs out of them, so a row is measured on its own too.
      const spilling = [...box.querySelectorAll('[role="article"]')]
        .filter((row) => row.scrollWidth > row.clientWidth)
        .map((row) => row.querySelector('h3').textContent.slice(0, 30));
      return { scrollWidth: box.scrollWidth, clientWidth: box.clientWidth, spilling };`);
  // Every breach at every size is listed, not only the first.
  const problems = [];
  for (const [width, height, column] of [
    [1400, 900, 380],
    [1200, 800, 380],
    [1000, 700, 380],
    [800, 600, 280],
  ]) {
    await driver.manage().window().setRect({ width, height });
    const inner = await driver.executeScript('return [window.innerWidth, window.innerHeight];');
    assert.equal(inner[0], width, `the window is ${width} px wide`);
    for (const [title] of WIDE) {
      await openEntry(title);
      await waitForReader(title);
      const shown = await layout();
      const where = `${title} at ${width}x${height}`;
      if (shown.scrollWidth > shown.clientWidth) problems.push(`${where}: reader scrolls sideways, ${shown.scrollWidth} > ${shown.clientWidth}`);
      if (shown.sidebar !== 240) problems.push(`${where}: sidebar ${shown.sidebar} px`);
      if (Math.abs(shown.column - column) > 1) problems.push(`${where}: entry column ${shown.column} px, not ${column}`);
      for (const own of ['table', 'pre']) {
        if (shown[own] && !(shown[own].scrolls && shown[own].width <= shown.content)) {
          problems.push(`${where}: ${own} ${shown[own].width} px in ${shown.content} px, scrolling itself: ${shown[own].scrolls}`);
        }
      }
      if (shown.img && shown.img.width > shown.content) problems.push(`${where}: picture ${shown.img.width} px in ${shown.content} px`);
    }
    for (const dark of [false, true]) {
      await driver.executeScript(`document.documentElement.classList.toggle('dark', arguments[0]);`, dark);
      for (const mode of ['List view', 'Compact view', 'Card view']) {
        await chooseMode(mode);
        const shown = await list();
        if (shown.scrollWidth > shown.clientWidth) {
          problems.push(`${mode} at ${width}x${height}, ${dark ? 'dark' : 'light'}: entry list scrolls sideways, ${shown.scrollWidth} > ${shown.clientWidth}`);
        }
        for (const title of shown.spilling) {
          problems.push(`${mode} at ${width}x${height}, ${dark ? 'dark' : 'light'}: the row of "${title}" is wider than the list`);
        }
      }
      await openEntry(UNBROKEN_TITLE);
      await waitForReader(UNBROKEN_TITLE);
      await screenshot(driver, `list-unbroken-title-${dark ? 'dark' : 'light'}-${width}x${height}`);
      await openEntry('Wide everything');
      await waitForReader('Wide everything');
      await driver.executeScript(`document.querySelector('article').parentElement.scrollTop = 0;`);
      await screenshot(driver, `reader-wide-${dark ? 'dark' : 'light'}-${width}x${height}`);
      // Further down: the pre block and the picture.
      await driver.executeScript(`document.querySelector('.article-content pre').scrollIntoView({ block: 'start' });`);
      await screenshot(driver, `reader-wide-${dark ? 'dark' : 'light'}-${width}x${height}-lower`);
    }
    await driver.executeScript(`document.documentElement.classList.remove('dark');`);
  }
  await driver.manage().window().setRect({ width: 1200, height: 800 });
  assert.deepEqual(problems, []);
});
