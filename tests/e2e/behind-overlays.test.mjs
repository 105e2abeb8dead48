// What lies behind an open question or menu stays still under real keys and clicks (xdotool, real X
// events; WebDriver only reads the page): nothing behind takes the focus, Enter and space reach
// nothing there, a click there acts on nothing, and the shortcuts that act behind dialogs still act.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitForPage } from './harness.mjs';
import { items, pageErrors, reloadPage, seed, startFeedServer } from './support/feeds.mjs';
import { waitFor, windowsNamed, xdotool } from './support/x11.mjs';

let app;
let driver;
let server;
let window;

before(async () => {
  server = await startFeedServer();
  app = await startApp();
  driver = app.driver;
  await driver.manage().window().setRect({ width: 1200, height: 800 });
  await waitForPage(driver);
  await seed(app, {
    categories: ['News'],
    feeds: [
      { url: server.feed('/alpha.xml', 'Alpha', items('alpha', 3)), category: 'News' },
      { url: server.feed('/beta.xml', 'Beta', items('beta', 3)) },
    ],
    expanded: ['News'],
  });
  await reloadPage(driver);
  [window] = await windowsNamed('^Quillpost$');
});
after(async () => {
  await app?.stop();
  await server?.close();
});
afterEach(async () => {
  assert.deepEqual(await pageErrors(driver), [], 'the page reported errors');
});

// Finds the one element a test names: a feed row, a button by its text or label, an entry row.
const FIND = `
  const [what, name] = arguments;
  const all = (selector) => [...document.querySelectorAll(selector)];
  const text = (el) => el.textContent.trim();
  const found = {
    feed: () => all('[role=treeitem]').find((row) => text(row).startsWith(name)),
    // A category's name button also holds its unread sum.
    button: () => all('button').find((b) => text(b).replace(/[0-9]+$/, '') === name || b.getAttribute('aria-label') === name),
    entry: () => all('[role=article]').find((row) => row.querySelector('h3').textContent === name),
  }[what]();`;

async function centre(what, name) {
  const point = await driver.executeScript(
    `${FIND} if (!found) return null; const r = found.getBoundingClientRect();
     return { x: Math.round(r.left + Math.min(r.width / 2, 60)), y: Math.round(r.top + r.height / 2) };`,
    what,
    name,
  );
  assert.ok(point, `${what} "${name}" is shown`);
  return point;
}

async function clickOn(what, name, button = 1) {
  const { x, y } = await centre(what, name);
  await xdotool('mousemove', '--window', window, x, y);
  await xdotool('click', button);
}

// Without a window manager the keyboard goes to the window under the pointer.
async function key(...keys) {
  await xdotool('key', '--clearmodifiers', ...keys);
}

// What a person would see change: the question and what it asks, the menu, the finder, the feed
// rows, whether the category is open, the view and the open entry; and where the focus is.
const STATE = `
  const text = (el) => (el ? el.textContent.trim() : null);
  const question = document.querySelector('[role=dialog] p');
  const active = document.activeElement;
  return {
    question: text(question),
    menu: !!document.querySelector('[role=menu]'),
    finder: !!document.querySelector('input[placeholder="Search feeds and articles..."]'),
    feeds: [...document.querySelectorAll('[role=treeitem]')].map(text),
    categoryOpen: !!document.querySelector('button[aria-label="Collapse category"]'),
    view: text(document.querySelector('[role=treeitem][aria-selected=true]')),
    reader: text(document.querySelector('article h1')),
    focusBehind: !!active && active !== document.body && document.getElementById('root').contains(active),
  };`;
const state = () => driver.executeScript(STATE);
const settle = (what, condition) =>
  waitFor(what, async () => {
    const now = await state();
    return condition(now) ? now : null;
  }, 8000);
// Presses take effect by the next frames; two of them pass before the page is read.
const frames = () => driver.executeAsyncScript(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));`);

test('behind an open question, keys, clicks and focus change nothing; the shortcuts still act', async () => {
  await clickOn('feed', 'Beta');
  await settle('the entries of Beta', (now) => now.view?.startsWith('Beta'));
  await waitFor('the rows', () => driver.executeScript(`return document.querySelectorAll('[role=article]').length === 3;`));
  await clickOn('feed', 'Beta', 3);
  await settle('the feed menu', (now) => now.menu);
  await clickOn('button', 'Delete');
  const asked = await settle('the question', (now) => now.question !== null);
  assert.match(asked.question, /^Remove "Beta"\?/);
  const unchanged = async (what) => {
    await frames();
    const now = await state();
    assert.deepEqual({ ...now, focusBehind: false }, { ...asked, focusBehind: false }, `${what} changed nothing`);
    assert.equal(now.focusBehind, false, `after ${what} the focus is not behind the question`);
  };

  await key('Return');
  await key('space');
  await unchanged('Enter and space on the question');
  // Where Tab used to lead: a focus given to what lies behind comes back to the question.
  for (const [what, name] of [
    ['feed', 'Alpha'],
    ['button', 'Remove feed'],
    ['button', 'News'],
    ['button', 'Collapse category'],
    ['button', 'Add Feed'],
  ]) {
    await driver.executeScript(`${FIND} if (!found) throw new Error("no " + name); found.focus();`, what, name);
    await key('Return');
    await key('space');
    await unchanged(`Enter and space after ${name} was given the focus`);
  }
  for (const [i, keys] of ['Tab', 'Tab', 'Tab', 'Tab', 'shift+Tab', 'shift+Tab', 'shift+Tab'].entries()) {
    await key(keys);
    await unchanged(`${keys} (press ${i + 1})`);
  }
  for (const [what, name] of [
    ['feed', 'Alpha'],
    ['button', 'Collapse category'],
    ['entry', 'beta story 2'],
  ]) {
    await clickOn(what, name);
    await unchanged(`a click on ${name}`);
  }

  // The shortcuts that act behind dialogs: j opens the first entry, Ctrl+Shift+F the finder above.
  await key('j');
  await settle('the first entry open behind the question', (now) => now.reader === 'beta story 1' && now.question === asked.question);
  await key('ctrl+shift+f');
  await settle('the finder over the question', (now) => now.finder && now.question === asked.question);
  await key('Escape');
  await settle('the finder closed, the question left', (now) => !now.finder && now.question === asked.question);
  await key('Escape');
  const closed = await settle('the question closed', (now) => now.question === null);
  const labels = (feeds) => feeds.map((row) => row.replace(/[0-9]+$/, '')); // the entry read by j counts no more
  assert.deepEqual(labels(closed.feeds), labels(asked.feeds), 'no feed was removed');
});

test('behind an open menu, a click acts on nothing and the focus stays in the menu', async () => {
  await clickOn('entry', 'beta story 3', 3);
  await settle('the entry menu', (now) => now.menu);
  const before = await state();
  for (let i = 0; i < 3; i++) {
    await key('Tab');
    await frames();
    assert.equal((await state()).focusBehind, false, `Tab ${i + 1} stays in the menu`);
  }
  await clickOn('entry', 'beta story 2');
  const after = await settle('the menu closed', (now) => !now.menu);
  assert.equal(after.reader, before.reader, 'the entry clicked behind the menu did not open');
  await clickOn('feed', 'Alpha', 3);
  await settle('the feed menu', (now) => now.menu);
  await clickOn('button', 'Collapse category');
  const folded = await settle('the menu closed', (now) => !now.menu);
  assert.equal(folded.categoryOpen, true, 'the category behind the menu stayed open');
});

test('a press on a dialog never leaves the focus outside it: on the backdrop the field keeps it', async () => {
  await clickOn('button', 'Add Feed');
  const field = 'input[type=url]';
  const where = () =>
    driver.executeScript(
      `const active = document.activeElement;
       const dialog = document.querySelector('[role=dialog]');
       return { field: active === document.querySelector(arguments[0]), inDialog: !!dialog && dialog.parentElement.contains(active),
                value: document.querySelector(arguments[0])?.value ?? null };`,
      field,
    );
  await waitFor('the URL field focused', async () => (await where()).field, 8000);
  // The backdrop over the sidebar's foot, then typing: the letters land in the field.
  await xdotool('mousemove', '--window', window, 20, 780);
  await xdotool('click', 1);
  await key('h', 't');
  await frames();
  assert.deepEqual(await where(), { field: true, inDialog: true, value: 'ht' }, 'after a press on the backdrop');
  // The dialog's heading: nothing focusable there, the focus stays in the dialog.
  const heading = await driver.executeScript(
    `const r = document.querySelector('[role=dialog] h2').getBoundingClientRect(); return { x: Math.round(r.left + 10), y: Math.round(r.top + r.height / 2) };`,
  );
  await xdotool('mousemove', '--window', window, heading.x, heading.y);
  await xdotool('click', 1);
  await frames();
  assert.equal((await where()).inDialog, true, 'after a press on the heading the focus is in the dialog');
  await key('Escape');
  await waitFor('the dialog closed', () => driver.executeScript(`return !document.querySelector('[role=dialog]');`), 8000);
});
