// The sidebar and feed tree on the real program: categories, feeds and counts from a loopback feed
// server, renames, moves, removals, refresh and offline caching. One program serves the whole
// file; every flow after the first two starts from an empty database and a freshly loaded page.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitForPage, By, until } from './harness.mjs';
import { Key } from 'selenium-webdriver';
import {
  calls,
  clearCalls,
  clearDatabase,
  installProbe,
  invokeOk,
  items,
  pageErrors,
  reloadPage,
  seed,
  startFeedServer,
} from './support/feeds.mjs';
import { screenshot } from './support/reader.mjs';

let app;
let driver;
let server;
// The first two flows look at the page as the program started it; the others get a clean slate.
let untouched = 2;

before(async () => {
  server = await startFeedServer();
  app = await startApp();
  driver = app.driver;
  await waitForPage(driver);
  await installProbe(driver);
});
after(async () => {
  await app?.stop();
  await server?.close();
});
beforeEach(async () => {
  if (untouched > 0) {
    untouched -= 1;
    return;
  }
  await clearDatabase(app);
  await reloadPage(driver);
});
afterEach(async () => {
  const errors = await pageErrors(driver);
  assert.deepEqual(errors, [], 'the page reported errors');
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What the tree shows: categories with their sum, expansion and visible feeds, then the
// uncategorised feeds; a feed is [label, count], counts as shown ('' when none). Feeds within a
// block are sorted by label: the backend lists them in no defined order.
function tree() {
  return driver.executeScript(`
    const text = (el) => (el ? el.textContent.trim() : '');
    const sorted = (rows) => rows.map(feed).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
    const feed = (row) => [
      row.querySelector('span.truncate') ? text(row.querySelector('span.truncate')) : 'input:' + row.querySelector('input').value,
      text(row.querySelector(':scope > span.text-xs')),
    ];
    const root = document.querySelector('[role=tree]');
    const blocks = [...root.querySelectorAll(':scope > div')].filter((b) =>
      b.querySelector(':scope > div > button[aria-label$="category"]'));
    const categories = blocks.map((block) => {
      const header = block.firstElementChild;
      const name = header.querySelector('span.truncate');
      return {
        name: name ? text(name) : 'input:' + header.querySelector('input').value,
        sum: text(header.querySelector(':scope > button span.text-xs')),
        expanded: !!header.querySelector('button[aria-label="Collapse category"]'),
        feeds: sorted([...block.querySelectorAll('[role=treeitem]')]),
      };
    });
    const loose = [...root.querySelectorAll('[role=treeitem]')].filter((row) => !blocks.some((b) => b.contains(row)));
    return { categories, uncategorised: sorted(loose) };
  `);
}

function waitFor(condition, message, timeout = 8000) {
  return driver.wait(async () => {
    try {
      return await condition();
    } catch {
      return false;
    }
  }, timeout, message);
}

const byLabel = (rows) => [...rows].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));

async function waitForTree(wanted, message = 'the tree never showed the expected state') {
  const expected = {
    categories: wanted.categories.map((c) => ({ ...c, feeds: byLabel(c.feeds) })),
    uncategorised: byLabel(wanted.uncategorised),
  };
  let last;
  try {
    await waitFor(async () => {
      last = await tree();
      return JSON.stringify(last) === JSON.stringify(expected);
    }, message);
  } catch (error) {
    assert.deepEqual(last, expected, message);
    throw error;
  }
}

const xpathText = (text) => `normalize-space()=${JSON.stringify(text)}`;
const feedRow = (label) =>
  driver.findElement(By.xpath(`//div[@role="treeitem"][.//span[contains(@class,"truncate")][${xpathText(label)}]]`));
const categoryHeader = (name) =>
  driver.findElement(
    By.xpath(`//div[@role="tree"]/div/div[button[substring(@aria-label, string-length(@aria-label) - 7)="category"]][.//span[${xpathText(name)}]]`),
  );
const button = (text) => driver.findElement(By.xpath(`//button[${xpathText(text)}]`));
const menuItem = (label) => driver.findElement(By.xpath(`//button[@role="menuitem"][${xpathText(label)}]`));
const dialog = (title) => driver.findElement(By.css(`[role=dialog][aria-label="${title}"]`));
const dialogText = async (title) => (await dialog(title)).findElement(By.css('p')).getText();
const dialogsOpen = async () => (await driver.findElements(By.css('[role=dialog]'))).length;
const allArticlesCount = () =>
  driver.executeScript(`
    const row = [...document.querySelectorAll('aside button')].find((b) => b.textContent.startsWith('All Articles'));
    return row.querySelector('span.text-xs')?.textContent ?? '';`);

// The row's buttons show under the pointer; the pointer moves off first, since a page reload
// under a resting pointer gives no hover.
async function hoverAndClick(row, selector) {
  await driver.actions().move({ x: 600, y: 5 }).move({ origin: row }).perform();
  await row.findElement(By.css(selector)).click();
}

// A right or middle button press through WebDriver leaves this web view's automation keyboard
// without Shift for the rest of the session, so the menu is opened by the event the press sends.
async function openFeedMenu(label) {
  await driver.executeScript(
    `const row = arguments[0];
     const box = row.getBoundingClientRect();
     row.dispatchEvent(new MouseEvent('contextmenu', {
       bubbles: true, cancelable: true, button: 2, buttons: 2,
       clientX: box.left + box.width / 2, clientY: box.top + box.height / 2,
     }));`,
    await feedRow(label),
  );
}

async function typeInto(input, text) {
  await input.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  if (text) await input.sendKeys(text);
}

const feedsInDb = () => invokeOk(app, 'list_feeds');
const commandsSent = async () => (await calls(driver)).map((c) => c.cmd);

test('an empty database shows the fixed items, nothing highlighted, and "No articles yet"', async () => {
  const views = await driver.executeScript(`
    return [...document.querySelectorAll('aside button')]
      .filter((b) => ['All Articles', 'Starred'].includes(b.textContent.trim()))
      .map((b) => [b.textContent.trim(), getComputedStyle(b).backgroundColor]);`);
  assert.deepEqual(views, [
    ['All Articles', 'rgba(0, 0, 0, 0)'],
    ['Starred', 'rgba(0, 0, 0, 0)'],
  ]);
  assert.deepEqual(await tree(), { categories: [], uncategorised: [] });
  assert.ok(await button('New Category'));
  assert.ok(await button('Add Feed'));
  assert.equal(await allArticlesCount(), '');
  const list = await driver.findElement(By.xpath(`//*[${xpathText('No articles yet')}]`));
  assert.ok(await list.isDisplayed());
});

// The periodic refresh's first pass runs 5 s after start and the next one right after it; each
// ends with "feeds-refreshed". A feed and a category added behind the page's back show which
// lists the event reloads.
test('"feeds-refreshed" reloads the unread counts and nothing else', async () => {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const ipc = window.__QUILLPOST_IPC__;
    window.__e2e.refreshed = [];
    const handler = ipc.transformCallback(() => window.__e2e.refreshed.push(window.__e2e.calls.length));
    ipc.invoke('plugin:event|listen', { event: 'feeds-refreshed', target: { kind: 'Any' }, handler }).then(done, done);`);
  const url = server.feed('/pulse.xml', 'Pulse', items('pulse', 2));
  await invokeOk(app, 'add_feed', { url });
  await invokeOk(app, 'create_category', { name: 'Behind the back' });
  // The pass finds a third item.
  server.feed('/pulse.xml', 'Pulse', items('pulse', 3));
  await clearCalls(driver);
  assert.deepEqual(
    await driver.executeScript('return window.__e2e.refreshed'),
    [],
    'a refresh pass ended before the flow was ready: the program took over 5 s to start',
  );

  await waitFor(
    () => driver.executeScript('return window.__e2e.refreshed.length === 2'),
    'two refresh passes end with "feeds-refreshed"',
    15000,
  );
  await waitFor(async () => (await allArticlesCount()) === '3', 'the new unread count shows');
  await sleep(300);
  assert.deepEqual(await commandsSent(), ['get_unread_counts', 'get_unread_counts']);
  assert.deepEqual(await tree(), { categories: [], uncategorised: [] }, 'feeds and categories stay as loaded');
  assert.ok(await driver.findElement(By.xpath(`//*[${xpathText('No articles yet')}]`)).isDisplayed());
});

test('feeds appear under their categories with unread counts and sums', async () => {
  const tech = server.feed('/tech.xml', 'Tech Daily', items('tech', 3));
  const code = server.feed('/code.xml', 'Code Notes', items('code', 2));
  const misc = server.feed('/misc.xml', 'Misc', items('misc', 1));
  const cook = server.feed('/cook.xml', 'Cooking', items('cook', 4));
  await seed(app, {
    categories: ['Tech', 'Food'],
    feeds: [
      { url: tech, category: 'Tech' },
      { url: code, category: 'Tech' },
      { url: cook, category: 'Food' },
      { url: misc },
    ],
    expanded: ['Tech'],
  });
  await reloadPage(driver);
  await waitForTree({
    categories: [
      { name: 'Tech', sum: '5', expanded: true, feeds: [['Tech Daily', '3'], ['Code Notes', '2']] },
      { name: 'Food', sum: '4', expanded: false, feeds: [] },
    ],
    uncategorised: [['Misc', '1']],
  });
  assert.equal(await allArticlesCount(), '10');

  // The chevron expands "Food" without making it the view; the stored expansion survives a reload.
  await (await categoryHeader('Food')).findElement(By.css('button[aria-label="Expand category"]')).click();
  await reloadPage(driver);
  await waitForTree({
    categories: [
      { name: 'Tech', sum: '5', expanded: true, feeds: [['Tech Daily', '3'], ['Code Notes', '2']] },
      { name: 'Food', sum: '4', expanded: true, feeds: [['Cooking', '4']] },
    ],
    uncategorised: [['Misc', '1']],
  });
});

test('a category is created, renamed with the pencil and with F2, and deleted, its feeds moving out', async () => {
  const boxed = server.feed('/boxed.xml', 'Boxed', items('boxed', 2));
  await seed(app, { categories: ['Inbox'], feeds: [{ url: boxed, category: 'Inbox' }], expanded: ['Inbox'] });
  await reloadPage(driver);
  await waitForTree({
    categories: [{ name: 'Inbox', sum: '2', expanded: true, feeds: [['Boxed', '2']] }],
    uncategorised: [],
  });

  await button('New Category').click();
  const input = await driver.findElement(By.css('input[placeholder="Category name"]'));
  await input.sendKeys('  Reading  ', Key.ENTER);
  await waitForTree({
    categories: [
      { name: 'Inbox', sum: '2', expanded: true, feeds: [['Boxed', '2']] },
      { name: 'Reading', sum: '', expanded: true, feeds: [] },
    ],
    uncategorised: [],
  });
  assert.ok(await button('New Category'), 'the button comes back');

  await hoverAndClick(await categoryHeader('Reading'), 'button[title="Rename category"]');
  let rename = await driver.switchTo().activeElement();
  assert.equal(await rename.getAttribute('value'), 'Reading');
  await typeInto(rename, 'Later');
  await rename.sendKeys(Key.ENTER);
  await waitFor(async () => (await tree()).categories[1]?.name === 'Later', 'the pencil renames');

  // A click on the name selects the category (and collapses it); F2 opens its rename.
  await (await categoryHeader('Inbox')).findElement(By.xpath(`.//span[${xpathText('Inbox')}]`)).click();
  await driver.actions().sendKeys(Key.F2).perform();
  rename = await driver.switchTo().activeElement();
  assert.equal(await rename.getAttribute('value'), 'Inbox');
  await typeInto(rename, 'Mailbox');
  await rename.sendKeys(Key.ENTER);
  await waitForTree({
    categories: [
      { name: 'Mailbox', sum: '2', expanded: false, feeds: [] },
      { name: 'Later', sum: '', expanded: true, feeds: [] },
    ],
    uncategorised: [],
  });
  assert.deepEqual(
    (await invokeOk(app, 'list_categories')).map((c) => c.name),
    ['Mailbox', 'Later'],
  );

  await hoverAndClick(await categoryHeader('Mailbox'), 'button[title="Delete category"]');
  assert.equal(
    await dialogText('Delete Category'),
    'Delete category "Mailbox"? Feeds inside will be moved to Uncategorized.',
  );
  await (await dialog('Delete Category')).findElement(By.xpath(`.//button[${xpathText('Delete')}]`)).click();
  await waitForTree({
    categories: [{ name: 'Later', sum: '', expanded: true, feeds: [] }],
    uncategorised: [['Boxed', '2']],
  });
  assert.equal((await feedsInDb())[0].category_id, null);
});

// WebDriver's pointer actions start a native drag in this web view but it never delivers dragover
// or drop, so the drag is played as the events the web view would send, with one DataTransfer.
async function dragFeed(label, target) {
  await driver.executeScript(
    `const [source, target] = arguments;
     const data = new DataTransfer();
     const fire = (el, type) => {
       const box = el.getBoundingClientRect();
       el.dispatchEvent(new DragEvent(type, {
         bubbles: true, cancelable: true, dataTransfer: data,
         clientX: box.left + box.width / 2, clientY: box.top + box.height / 2,
       }));
     };
     fire(source, 'dragstart');
     fire(target, 'dragenter');
     fire(target, 'dragover');
     fire(target, 'drop');
     fire(source, 'dragend');`,
    await feedRow(label),
    target,
  );
}

test('a feed dragged onto a category header moves into it, and back onto the uncategorised feeds', async () => {
  const mover = server.feed('/mover.xml', 'Mover', items('mover', 1));
  const stayer = server.feed('/stayer.xml', 'Stayer', items('stayer', 2));
  const { categories } = await seed(app, {
    categories: ['Tech'],
    feeds: [{ url: mover }, { url: stayer }],
    expanded: ['Tech'],
  });
  await reloadPage(driver);
  await waitForTree({
    categories: [{ name: 'Tech', sum: '', expanded: true, feeds: [] }],
    uncategorised: [['Mover', '1'], ['Stayer', '2']],
  });

  await dragFeed('Mover', await categoryHeader('Tech'));
  await waitForTree({
    categories: [{ name: 'Tech', sum: '1', expanded: true, feeds: [['Mover', '1']] }],
    uncategorised: [['Stayer', '2']],
  });
  await waitFor(
    async () => (await feedsInDb()).find((f) => f.url === mover).category_id === categories.Tech,
    'the move is stored',
  );

  await dragFeed('Mover', await feedRow('Stayer'));
  await waitForTree({
    categories: [{ name: 'Tech', sum: '', expanded: true, feeds: [] }],
    uncategorised: [['Stayer', '2'], ['Mover', '1']],
  });
  await waitFor(async () => (await feedsInDb()).find((f) => f.url === mover).category_id === null, 'stored');

  // Text dragged in from elsewhere is not a feed and moves nothing.
  await clearCalls(driver);
  await driver.executeScript(
    `const data = new DataTransfer();
     data.setData('application/json', '{"type":"entry","subscriptionId":"x"}');
     for (const type of ['dragenter', 'dragover', 'drop']) {
       arguments[0].dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
     }`,
    await categoryHeader('Tech'),
  );
  await sleep(200);
  assert.deepEqual(await commandsSent(), []);
});

test('a feed is renamed from its menu and with F2; an empty name restores its title; Escape sends nothing', async () => {
  const alpha = server.feed('/alpha.xml', 'Alpha Feed', items('alpha', 1));
  await seed(app, { feeds: [{ url: alpha }] });
  await reloadPage(driver);
  await waitForTree({ categories: [], uncategorised: [['Alpha Feed', '1']] });

  await openFeedMenu('Alpha Feed');
  await menuItem('Rename').click();
  let input = await driver.switchTo().activeElement();
  assert.equal(await input.getAttribute('value'), 'Alpha Feed');
  await typeInto(input, 'My Alpha');
  await input.sendKeys(Key.ENTER);
  await waitForTree({ categories: [], uncategorised: [['My Alpha', '1']] });
  assert.equal((await feedsInDb())[0].custom_title, 'My Alpha');

  await (await feedRow('My Alpha')).click();
  await driver.actions().sendKeys(Key.F2).perform();
  input = await driver.switchTo().activeElement();
  assert.equal(await input.getAttribute('value'), 'My Alpha');
  await typeInto(input, '   ');
  await input.sendKeys(Key.ENTER);
  await waitForTree({ categories: [], uncategorised: [['Alpha Feed', '1']] });
  assert.equal((await feedsInDb())[0].custom_title, null);

  await clearCalls(driver);
  await openFeedMenu('Alpha Feed');
  await menuItem('Rename').click();
  input = await driver.switchTo().activeElement();
  await typeInto(input, 'Never kept');
  await input.sendKeys(Key.ESCAPE);
  await waitForTree({ categories: [], uncategorised: [['Alpha Feed', '1']] });
  await sleep(200);
  assert.ok(!(await commandsSent()).includes('rename_feed'), 'Escape renames nothing');
  assert.equal((await feedsInDb())[0].custom_title, null);
});

// The clipboard is read back through the page's own clipboard API, from a click so that the web
// view grants the read.
test('"Copy link" puts the feed URL on the clipboard', async () => {
  const url = server.feed('/linked.xml', 'Linked', items('linked', 1));
  await seed(app, { feeds: [{ url }] });
  await reloadPage(driver);
  await waitForTree({ categories: [], uncategorised: [['Linked', '1']] });

  await openFeedMenu('Linked');
  await menuItem('Copy link').click();
  assert.equal((await driver.findElements(By.css('[role=menu]'))).length, 0, 'the menu closes');
  await driver.executeScript(`
    const b = document.createElement('button');
    b.id = 'e2e-paste';
    b.textContent = 'paste';
    b.style = 'position:fixed;top:0;right:0;z-index:999';
    b.onclick = () => navigator.clipboard.readText().then(
      (text) => { window.__e2e.pasted = text; b.remove(); },
      (error) => { window.__e2e.pasted = 'refused: ' + error; b.remove(); });
    document.body.appendChild(b);`);
  await driver.findElement(By.id('e2e-paste')).click();
  await waitFor(() => driver.executeScript('return window.__e2e.pasted !== undefined'), 'clipboard read');
  assert.equal(await driver.executeScript('return window.__e2e.pasted'), url);
});

test('"Remove Feed" names the feed by its title; Escape keeps it, "Remove" removes it', async () => {
  const url = server.feed('/gone.xml', 'Soon Gone', items('gone', 1));
  const keep = server.feed('/keep.xml', 'Keeper', items('keep', 1));
  const { feeds } = await seed(app, { feeds: [{ url }, { url: keep }] });
  await invokeOk(app, 'rename_feed', { subscriptionId: feeds[0].subscriptionId, customTitle: 'My Name' });
  await reloadPage(driver);
  await waitForTree({ categories: [], uncategorised: [['My Name', '1'], ['Keeper', '1']] });

  await hoverAndClick(await feedRow('My Name'), 'button[aria-label="Remove feed"]');
  assert.equal(await dialogText('Remove Feed'), 'Remove "Soon Gone"? This cannot be undone.');
  await clearCalls(driver);
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => (await dialogsOpen()) === 0, 'Escape closes the question');
  assert.ok(!(await commandsSent()).includes('remove_feed'));

  await openFeedMenu('My Name');
  await menuItem('Delete').click();
  assert.equal(await dialogText('Remove Feed'), 'Remove "Soon Gone"? This cannot be undone.');
  await (await dialog('Remove Feed')).findElement(By.xpath(`.//button[${xpathText('Remove')}]`)).click();
  await waitForTree({ categories: [], uncategorised: [['Keeper', '1']] });
  assert.deepEqual((await feedsInDb()).map((f) => f.url), [keep]);
});

test('Ctrl-click selects two feeds; Delete asks "Remove 2 selected feeds?" and removes both', async () => {
  const urls = ['one', 'two', 'three'].map((name) => server.feed(`/${name}.xml`, `Feed ${name}`, items(name, 1)));
  await seed(app, { feeds: urls.map((url) => ({ url })) });
  await reloadPage(driver);
  await waitForTree({
    categories: [],
    uncategorised: [['Feed one', '1'], ['Feed two', '1'], ['Feed three', '1']],
  });

  for (const label of ['Feed one', 'Feed three']) {
    await driver.actions().keyDown(Key.CONTROL).click(await feedRow(label)).keyUp(Key.CONTROL).perform();
  }
  const bar = await driver.findElement(By.xpath(`//aside//span[${xpathText('2 selected')}]`));
  assert.ok(await bar.isDisplayed());
  assert.equal(
    await driver.executeScript('return document.querySelectorAll("[role=treeitem][aria-selected=true]").length'),
    0,
    'Ctrl-click changes no view',
  );

  await driver.actions().sendKeys(Key.DELETE).perform();
  assert.equal(await dialogText('Delete Feeds'), 'Remove 2 selected feeds?');
  await (await dialog('Delete Feeds')).findElement(By.xpath(`.//button[${xpathText('Delete')}]`)).click();
  await waitForTree({ categories: [], uncategorised: [['Feed two', '1']] });
  await waitFor(async () => (await dialogsOpen()) === 0, 'the question closes');
  assert.equal((await driver.findElements(By.xpath(`//aside//span[contains(., "selected")]`))).length, 0);
  assert.deepEqual((await feedsInDb()).map((f) => f.url), [urls[1]]);
});

test('the header refresh spins until the refresh of all feeds is done', async () => {
  const url = server.feed('/slow.xml', 'Slow', items('slow', 1));
  await seed(app, { feeds: [{ url }] });
  await reloadPage(driver);
  await waitForTree({ categories: [], uncategorised: [['Slow', '1']] });

  server.feed('/slow.xml', 'Slow', items('slow', 2));
  const hits = server.hits('/slow.xml');
  const release = server.hold('/slow.xml');
  const refresh = await driver.findElement(By.css('button[title="Refresh all feeds"]'));
  const spinning = async () => (await refresh.findElement(By.css('svg')).getAttribute('class')).includes('animate-spin');
  try {
    await refresh.click();
    await waitFor(async () => server.hits('/slow.xml') > hits, 'the refresh asks the server');
    assert.ok(await spinning(), 'spins while the feed is fetched');
    await sleep(300);
    assert.ok(await spinning(), 'still spins');
  } finally {
    release();
  }
  await waitFor(async () => !(await spinning()), 'stops when done');
  assert.equal(await allArticlesCount(), '2');
  await waitForTree({ categories: [], uncategorised: [['Slow', '2']] });
});

test('"Download news" shows its caching line, and the cached articles then open with no content command', async () => {
  const url = server.feed('/cache.xml', 'Cache Me', items('cache', 3));
  await seed(app, { feeds: [{ url }] });
  await reloadPage(driver);
  await waitForTree({ categories: [], uncategorised: [['Cache Me', '3']] });

  const release = server.hold('/articles/cache-2');
  try {
    await openFeedMenu('Cache Me');
    await menuItem('Download news').click();
    await waitFor(
      () => driver.executeScript(`return document.querySelector('[role=tree]').innerText.includes('Caching...')`),
      'the caching line shows',
    );
    const line = await driver.executeScript(
      `return [...document.querySelectorAll('[role=tree] span')].map((s) => s.textContent).filter((t) => /^Caching|^\\d+\\/\\d+$/.test(t))`,
    );
    assert.deepEqual(line.slice(0, 1), ['Caching...']);
    assert.equal(line[1], '1/3', 'the first article is done, the second held');
    await openFeedMenu('Cache Me');
    assert.equal(await menuItem('Download news').isEnabled(), false, 'one caching run at a time');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  } finally {
    release();
  }
  await waitFor(
    () => driver.executeScript(`return !document.querySelector('[role=tree]').innerText.includes('Caching...')`),
    'the caching line goes away',
  );
  const fetched = ['cache-1', 'cache-2', 'cache-3'].map((slug) => server.hits(`/articles/${slug}`));
  assert.deepEqual(fetched, [1, 1, 1]);

  await (await feedRow('Cache Me')).click();
  await clearCalls(driver);
  for (const title of ['cache story 1', 'cache story 3']) {
    await driver.findElement(By.xpath(`//*[${xpathText(title)}]`)).click();
    const body = await driver.wait(
      async () => {
        const found = await driver.findElements(By.css('.article-content'));
        const text = found.length ? await found[0].getText() : '';
        return text.includes(`The story of ${title}.`) ? text : null;
      },
      8000,
      `the reader shows ${title}`,
    );
    assert.ok(body);
  }
  const sent = await commandsSent();
  for (const cmd of ['get_entry_content', 'fetch_article_content_cmd', 'save_entry_content']) {
    assert.ok(!sent.includes(cmd), `opening sent ${cmd}`);
  }
  assert.deepEqual(['cache-1', 'cache-2', 'cache-3'].map((slug) => server.hits(`/articles/${slug}`)), fetched);
});

test('the sidebar collapses and comes back', async () => {
  const url = server.feed('/side.xml', 'Side', items('side', 1));
  await seed(app, { feeds: [{ url }] });
  await reloadPage(driver);
  await waitForTree({ categories: [], uncategorised: [['Side', '1']] });

  await driver.findElement(By.css('button[title="Collapse sidebar"]')).click();
  await waitFor(async () => (await driver.findElements(By.css('aside'))).length === 0, 'the sidebar goes');
  const column = await driver.executeScript(`
    const box = document.querySelector('button[aria-label="Show sidebar"]').closest('.flex-col').getBoundingClientRect();
    return [box.left, box.width];`);
  assert.deepEqual(column, [0, 380]);

  await driver.findElement(By.css('button[aria-label="Show sidebar"]')).click();
  await waitForTree({ categories: [], uncategorised: [['Side', '1']] });
  assert.equal((await driver.findElements(By.css('button[aria-label="Show sidebar"]'))).length, 0);
});

// What the focus is on, as a short name: a feed row by its label, a button by its text or label.
const focused = () =>
  driver.executeScript(`
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    if (el.getAttribute('role') === 'treeitem') return 'row ' + el.querySelector('span.truncate').textContent;
    return (el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent.trim()).slice(0, 40);`);

test('by keyboard alone: Tab reaches rows and their buttons, Enter chooses, one Escape closes one thing', async () => {
  const alpha = server.feed('/alpha.xml', 'Alpha', items('alpha', 2));
  const beta = server.feed('/beta.xml', 'Beta', items('beta', 2));
  await seed(app, {
    categories: ['Tech', 'Empty'],
    feeds: [{ url: alpha, category: 'Tech' }, { url: beta }],
    expanded: ['Tech', 'Empty'],
  });
  await reloadPage(driver);
  await waitForTree({
    categories: [
      { name: 'Tech', sum: '2', expanded: true, feeds: [['Alpha', '2']] },
      { name: 'Empty', sum: '', expanded: true, feeds: [] },
    ],
    uncategorised: [['Beta', '2']],
  });

  // The empty category says so, between its header and the feeds that belong to no category.
  const between = await driver.executeScript(`
    const note = [...document.querySelectorAll('[role=tree] div')].find((el) => el.textContent === 'No feeds');
    const rows = [...document.querySelectorAll('[role=treeitem]')];
    const empty = [...document.querySelectorAll('[role=tree] span.truncate')].find((s) => s.textContent === 'Empty');
    const top = (el) => el.getBoundingClientRect().top;
    return !!note && note.offsetHeight > 0 && top(empty) < top(note) && top(note) < top(rows[1]);`);
  assert.ok(between, '"No feeds" stands under the empty category, above Beta');

  // From the page's first focus stop onwards, every row is reached in order; a row's buttons show
  // while the focus is on it and are the next stops.
  await driver.executeScript('document.activeElement?.blur()');
  const stops = [];
  const shown = {};
  for (let i = 0; i < 30 && !stops.includes('New Category'); i++) {
    await driver.actions().sendKeys(Key.TAB).perform();
    const name = await focused();
    stops.push(name);
    if (name === 'row Alpha') {
      shown.alpha = await driver.executeScript(`
        return [...document.activeElement.querySelectorAll('button')].map((b) => getComputedStyle(b).display);`);
      await screenshot(driver, 'tree-keyboard-focus-1200x800');
    }
  }
  const tree = stops.slice(stops.indexOf('Starred') + 1);
  assert.deepEqual(tree, [
    'Collapse category', 'Tech2', 'Rename category', 'Delete category',
    'row Alpha', 'Refresh feed', 'Remove feed',
    'Collapse category', 'Empty', 'Rename category', 'Delete category',
    'row Beta', 'Refresh feed', 'Remove feed',
    'New Category',
  ]);
  assert.deepEqual(shown.alpha, ['block', 'block'], 'a focused row shows its buttons');

  // Back to Beta's row (WebDriver cannot send Shift+Tab); Enter makes it the view.
  await driver.executeScript('arguments[0].focus()', await feedRow('Beta'));
  await driver.actions().sendKeys(Key.ENTER).perform();
  await waitFor(async () => (await feedRow('Beta')).getAttribute('aria-selected').then((v) => v === 'true'), 'Enter selects Beta');
  const entry = await driver.wait(until.elementLocated(By.xpath(`//*[@role="article"][.//*[${xpathText('beta story 1')}]]`)), 5000);
  await entry.click();
  await driver.wait(until.elementLocated(By.css('article h1')), 5000);

  // The menu over the open reader: the first Escape closes the menu only, the second the reader.
  await openFeedMenu('Beta');
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => (await driver.findElements(By.css('[role=menu]'))).length === 0, 'Escape closes the menu');
  assert.equal((await driver.findElements(By.css('article h1'))).length, 1, 'the reader stays open');
  await driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => (await driver.findElements(By.css('article h1'))).length === 0, 'a second Escape closes the reader');
});
