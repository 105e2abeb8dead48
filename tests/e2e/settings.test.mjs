// The settings dialog and the finder on the real program and backend: theme, storage and cleanup,
// OPML out and in, version, quick open; and the start-up record. One program (restarted once, on
// the same data) serves the flows in order; the feeds come from a loopback server.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, readdir, stat, writeFile, mkdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  By,
  Key,
  until,
  call,
  captureFileInput,
  createSession,
  eventually,
  findText,
  formatSize,
  isShown,
  openSettings,
  opml,
  pageErrors,
  reloadPage,
  rss,
  startFeedServer,
} from './support/settings.mjs';

let session;
let server;
let app;
const feeds = {};

before(async () => {
  server = await startFeedServer();
  const article = (path, title) => {
    server.route(path, {
      type: 'text/html',
      body: `<html><head><title>${title}</title></head><body><article><h1>${title}</h1>
<p>${'A paragraph of the article, long enough to be its content. '.repeat(8)}</p></article></body></html>`,
    });
    return server.url(path);
  };
  // Five items are years old: the cleanup removes those and keeps the two recent ones.
  feeds.alpha = server.route('/alpha.xml', {
    body: rss('Alpha Daily', [
      { title: 'Alpha fresh news', link: article('/a/fresh', 'Alpha fresh news'), daysAgo: 1 },
      { title: 'Alpha old one', link: server.url('/a/1'), daysAgo: 2000 },
      { title: 'Alpha old two', link: server.url('/a/2'), daysAgo: 2001 },
      { title: 'Alpha old three', link: server.url('/a/3'), daysAgo: 2002 },
    ]),
  });
  feeds.zephyr = server.route('/zephyr.xml', {
    body: rss('Zephyr Weekly', [
      { title: 'Zephyr launch report', link: article('/z/launch', 'Zephyr launch report'), daysAgo: 2 },
      { title: 'Old weekly one', link: server.url('/z/1'), daysAgo: 1500 },
      { title: 'Old weekly two', link: server.url('/z/2'), daysAgo: 1501 },
    ]),
  });
  // The import's feeds answer slowly, so that its progress can be watched.
  feeds.gamma = server.route('/gamma.xml', {
    delayMs: 600,
    body: rss('Gamma Import', [{ title: 'Gamma item', link: server.url('/g/1'), daysAgo: 3 }]),
  });
  feeds.missing = server.route('/missing.xml', {
    delayMs: 600,
    status: 404,
    body: 'gone',
    type: 'text/plain',
  });
  feeds.delta = server.route('/delta.xml', {
    delayMs: 600,
    body: rss('Delta Import', [{ title: 'Delta item', link: server.url('/d/1'), daysAgo: 3 }]),
  });

  session = await createSession();
  app = await session.start();
});

after(async () => {
  await app?.stop();
  await server?.close();
  await session?.remove();
});

afterEach(async () => {
  if (app) assert.deepEqual(await pageErrors(app.driver), [], 'the page reported errors');
});

const driver = () => app.driver;

async function closeSettings() {
  await driver().findElement(By.css('[aria-label="Settings"] button[aria-label="Close"]')).click();
}

async function openFinder() {
  const keys = driver().actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('f');
  await keys.keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  const input = By.css('input[placeholder="Search feeds and articles..."]');
  return driver().wait(until.elementLocated(input), 3000);
}

test('start-up writes "Quillpost initialized" once, with the window open', async () => {
  // The page has rendered, so the window is open and the setup hook has run.
  const records = (await app.stderr()).split('\n').filter((line) => line.includes('Quillpost initialized'));
  assert.equal(records.length, 1, `records: ${JSON.stringify(records)}`);
  assert.match(records[0], /INFO/);
  assert.match(records[0], /quillpost_lib/);
});

test('Dark applies at once and survives a restart; Escape closes the dialog', async () => {
  const isDark = () => driver().executeScript("return document.documentElement.classList.contains('dark');");
  await openSettings(driver());
  const select = await driver().findElement(By.css('[aria-label="Settings"] select'));
  await select.findElement(By.css('option[value="dark"]')).click();
  assert.equal(await isDark(), true);
  await eventually(driver(), () => call(app, 'get_setting', { key: 'theme' }), 'dark', 'the stored theme');

  await app.stop();
  app = undefined;
  app = await session.start();
  await eventually(driver(), isDark, true, 'dark after the restart');
  await openSettings(driver());
  const shown = await driver().findElement(By.css('[aria-label="Settings"] select'));
  assert.equal(await shown.getAttribute('value'), 'dark');

  // Escape closes it wherever the focus is, the days field included.
  await (await findText(driver(), 'Storage', 'button')).click();
  await driver().findElement(By.css('input[type="checkbox"]')).click();
  const days = await driver().findElement(By.css('input[aria-label="Days"]'));
  await days.click();
  await days.sendKeys('\uE00C');
  await eventually(driver(), () => isShown(driver(), 'Settings', 'h2'), false, 'the dialog after Escape');
  await call(app, 'set_setting', { key: 'cleanup_older_than_days', value: '' });
});

test('Storage shows the database and its size; the box writes "30" and ""; Run Now cleans up', async () => {
  await call(app, 'add_feed', { url: feeds.alpha, categoryId: null });
  await call(app, 'add_feed', { url: feeds.zephyr, categoryId: null });
  await reloadPage(driver());
  const entries = async () =>
    (await call(app, 'list_entries', { filter: { limit: 100 } })).map((e) => e.title);
  assert.equal((await entries()).length, 7);

  await openSettings(driver(), 'Storage');
  const dbPath = await call(app, 'get_current_db_path');
  assert.equal(resolve(dbPath).startsWith(resolve(session.dataHome) + '/'), true, dbPath);
  assert.equal((await stat(dbPath)).isFile(), true);
  await findText(driver(), dbPath, 'p');
  const size = await call(app, 'get_db_size');
  assert.equal(size, (await stat(dbPath)).size);
  await findText(driver(), `Total disk usage: ${formatSize(size)}`, 'p');

  const setting = () => call(app, 'get_setting', { key: 'cleanup_older_than_days' });
  const box = await driver().findElement(By.css('input[type="checkbox"]'));
  const runNow = await findText(driver(), 'Run Now', 'button');
  assert.equal(await runNow.isEnabled(), false);
  await box.click();
  await eventually(driver(), setting, '30', 'the setting after checking the box');

  await runNow.click();
  await findText(driver(), 'Deleted 5 entries.', 'span');
  assert.deepEqual((await entries()).sort(), ['Alpha fresh news', 'Zephyr launch report']);

  await box.click();
  await eventually(driver(), setting, '', 'the setting after unchecking the box');
  await closeSettings();
});

test('export saves the backend OPML in the download folder, never over an older file', async () => {
  await openSettings(driver(), 'Import / Export');
  const exportButton = await findText(driver(), 'Export OPML', 'button');
  await exportButton.click();
  await findText(driver(), 'Exported 2 subscriptions', 'span');
  const expected = await call(app, 'export_opml');
  const first = join(session.downloads, 'quillpost-subscriptions.opml');
  await eventually(driver(), () => readFile(first, 'utf8').catch(() => null), expected, 'the exported file');

  await exportButton.click();
  const second = join(session.downloads, 'quillpost-subscriptions (1).opml');
  await eventually(driver(), () => readFile(second, 'utf8').catch(() => null), expected, 'the second export');
  assert.equal(await readFile(first, 'utf8'), expected);
  assert.deepEqual((await readdir(session.downloads)).sort(), [
    'quillpost-subscriptions (1).opml',
    'quillpost-subscriptions.opml',
  ]);
  await closeSettings();

  // A file offered by anything but the app's page (here a remote frame) is never saved: the frame
  // is refused before it asks its server for anything.
  const attachment = server.route('/attachment.bin', {
    type: 'application/octet-stream',
    headers: { 'content-disposition': 'attachment; filename="remote.bin"' },
    body: 'remote bytes',
  });
  await driver().executeScript(
    `const frame = document.createElement('iframe');
     frame.src = arguments[0];
     document.body.appendChild(frame);`,
    attachment,
  );
  assert.equal(await call(app, 'get_version'), '0.36.2');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(server.hits('/attachment.bin'), 0);
  assert.equal((await readdir(session.downloads)).length, 2);
  assert.doesNotMatch(await app.stderr(), /Download failed/);
  await driver().executeScript('document.querySelector("iframe")?.remove();');
});

// Every change of the page is recorded, so the progress seen between the backend's events does not
// depend on when the test looks.
const RECORD_IMPORT = `
  const seen = (window.__e2eImport = []);
  const look = () => {
    const bar = document.querySelector('[role="progressbar"]');
    const text = bar ? bar.parentElement.querySelector('p')?.textContent ?? '' : '';
    const tree = document.querySelectorAll('[role="treeitem"]').length;
    const last = seen[seen.length - 1];
    if (!last || last.bar !== !!bar || last.text !== text || last.tree !== tree)
      seen.push({ bar: !!bar, text, tree });
  };
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  look();`;

test('import shows its progress while the tree grows, then its result for 5 s', async () => {
  const file = join(session.root, 'subscriptions.opml');
  await writeFile(file, opml([feeds.gamma, feeds.missing, feeds.delta]));
  await openSettings(driver(), 'Import / Export');
  await captureFileInput(driver());
  await driver().executeScript(RECORD_IMPORT);
  await (await findText(driver(), 'Import OPML', 'button')).click();
  await driver().findElement(By.id('e2e-file-input')).sendKeys(file);

  const result = `Imported 2 feeds (1 error) ${feeds.missing}`;
  const message = await findText(driver(), result, 'p', 10000);
  const shownAt = Date.now();
  assert.equal(await message.getText(), `Imported 2 feeds (1 error)\n${feeds.missing}`);
  const seen = await driver().executeScript('return window.__e2eImport;');
  const during = seen.filter((s) => s.bar);
  assert.ok(
    during.some((s) => s.text === '1 / 3 feeds' && s.tree === 3),
    `progress seen: ${JSON.stringify(seen)}`,
  );
  assert.ok(
    during.some((s) => s.text === '1 / 3 feeds (1 errors)'),
    `progress seen: ${JSON.stringify(seen)}`,
  );
  assert.equal(seen[0].tree, 2);
  assert.equal(seen[seen.length - 1].tree, 4);
  const titles = (await call(app, 'list_feeds')).map((f) => f.title).sort();
  assert.deepEqual(titles, ['Alpha Daily', 'Delta Import', 'Gamma Import', 'Zephyr Weekly']);

  await driver().wait(async () => !(await isShown(driver(), result, 'p')), 7000);
  const gone = Date.now() - shownAt;
  assert.ok(gone >= 4500, `the message went after ${gone} ms`);
  await closeSettings();
});

test('About shows the version', async () => {
  await openSettings(driver(), 'About');
  const row = await findText(driver(), 'Version: 0.36.2', 'p');
  assert.equal(await row.findElement(By.css('.font-mono')).getText(), '0.36.2');
  await closeSettings();
});

test('the finder opens an article in its feed and the reader, and closes', async () => {
  const input = await openFinder();
  await input.sendKeys('zephyr');
  await findText(driver(), 'Articles', 'h3');
  await input.sendKeys(Key.ARROW_DOWN);
  const chosen = await driver().findElement(By.css('[data-selected="true"]'));
  // textContent: WebKit's driver reads no visible text from these rows of block spans.
  assert.match(await chosen.getAttribute('textContent'), /^Zephyr launch report/);
  await input.sendKeys(Key.ENTER);

  await eventually(driver(), () => isShown(driver(), 'esc close', 'span'), false, 'the finder after Enter');
  const selected = await driver().findElement(By.css('[role="treeitem"][aria-selected="true"]'));
  assert.match(await selected.getAttribute('textContent'), /Zephyr Weekly/);
  await findText(driver(), 'Zephyr launch report', 'h1');
});

// Pictures for a person to look at (QUILLPOST_E2E_SCREENSHOTS=1), into build/e2e-screenshots/.
const pictures = { skip: !process.env.QUILLPOST_E2E_SCREENSHOTS };
test('screenshots of the settings tabs and the finder', pictures, async () => {
  const dir = fileURLToPath(new URL('../../build/e2e-screenshots/', import.meta.url));
  await mkdir(dir, { recursive: true });
  const shot = async (name) =>
    writeFile(join(dir, `${name}.png`), await driver().takeScreenshot(), 'base64');
  for (const theme of ['light', 'dark']) {
    await call(app, 'set_setting', { key: 'theme', value: theme });
    await reloadPage(driver());
    for (const [width, height] of [
      [1200, 800],
      [800, 600],
    ]) {
      await driver().manage().window().setRect({ width, height });
      const size = `${theme}-${width}x${height}`;
      for (const tab of ['General', 'Storage', 'Import / Export', 'About']) {
        await openSettings(driver(), tab === 'General' ? undefined : tab);
        await new Promise((r) => setTimeout(r, 150));
        await shot(`settings-${tab.replace(/\W+/g, '-').toLowerCase()}-${size}`);
        await closeSettings();
      }
      const input = await openFinder();
      await input.sendKeys('e');
      await findText(driver(), 'Articles', 'h3');
      await shot(`finder-${size}`);
      await input.sendKeys('\uE00C');
    }
  }
});
