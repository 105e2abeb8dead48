// Smoke tests of the real program: window, page, bridge, events, access list and link handling.
// Each test gets a program of its own with a fresh data directory.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitForPage, By } from './harness.mjs';

let app;
beforeEach(async () => {
  app = await startApp();
  await waitForPage(app.driver);
});
afterEach(async () => {
  await app?.stop();
  app = undefined;
});

test('the window is titled Quillpost and shows the page', async () => {
  assert.equal(await app.driver.getTitle(), 'Quillpost');
  assert.match(await app.driver.getCurrentUrl(), /^quillpost:\/\/localhost\//);
});

test('invoke round-trips answers and rejects with bare error texts', async () => {
  assert.deepEqual(await app.invoke('get_version'), { ok: true, value: '0.36.2' });
  assert.deepEqual(await app.invoke('get_platform'), { ok: true, value: 'linux' });
  assert.deepEqual(await app.invoke('check_for_updates'), {
    ok: false,
    error: 'Command check_for_updates not found',
  });
});

test('built-in commands outside the access list are refused', async () => {
  for (const cmd of ['plugin:fs|write_file', 'plugin:shell|execute', 'plugin:window|close', 'plugin:dialog|confirm']) {
    assert.deepEqual(await app.invoke(cmd, { path: '/tmp/quillpost-e2e-never', contents: [1] }), {
      ok: false,
      error: `Command ${cmd} not allowed by ACL`,
    });
  }
});

// import_opml runs on a worker and sends one progress event per URL before it answers; the URLs
// point at a closed local port, so each fails at once.
test('listen receives events sent from a worker, before the answer, until unlistened', async () => {
  const result = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const ipc = window.__QUILLPOST_IPC__;
    const content = '<outline xmlUrl="http://127.0.0.1:9/a"/><outline xmlUrl="http://127.0.0.1:9/b"/>';
    const seen = [];
    const handler = ipc.transformCallback((event) => seen.push(event));
    (async () => {
      const eventId = await ipc.invoke('plugin:event|listen',
        { event: 'opml-import-progress', target: { kind: 'Any' }, handler });
      await ipc.invoke('import_opml', { content });
      const beforeAnswer = seen.slice();
      ipc.unregisterListener('opml-import-progress', eventId);
      await ipc.invoke('plugin:event|unlisten', { event: 'opml-import-progress', eventId });
      await ipc.invoke('import_opml', { content });
      return { eventId, beforeAnswer, total: seen.length };
    })().then(done, (error) => done({ error: String(error) }));
  `);
  assert.equal(result.error, undefined);
  assert.equal(typeof result.eventId, 'number');
  assert.deepEqual(
    result.beforeAnswer.map((e) => [e.event, e.id, e.payload.total, e.payload.errors + e.payload.imported]),
    [
      ['opml-import-progress', result.eventId, 2, 1],
      ['opml-import-progress', result.eventId, 2, 2],
    ],
  );
  assert.equal(result.total, 2, 'no event reaches the handler after unlisten');
});

async function addLink(driver, attrs) {
  await driver.executeScript(
    `const a = document.createElement('a');
     Object.assign(a, arguments[0]);
     a.id = 'e2e-link';
     a.textContent = 'outside link';
     a.style = 'position:fixed;top:10px;left:10px;z-index:9999;font-size:30px;background:#ff0';
     document.body.appendChild(a);`,
    attrs,
  );
  return driver.findElement(By.id('e2e-link'));
}

async function waitForOpened(url) {
  await app.driver.wait(async () => (await app.opened()).includes(url), 5000, `opener never got ${url}`);
}

test('a _blank https link goes to the desktop opener and the page stays', async () => {
  const before = await app.driver.getCurrentUrl();
  const url = 'https://example.com/e2e-blank';
  await (await addLink(app.driver, { href: url, target: '_blank' })).click();
  await waitForOpened(url);
  assert.equal(await app.driver.getCurrentUrl(), before);
  assert.equal((await app.driver.getAllWindowHandles()).length, 1);
});

test('a plain https link does not take the window away from the app', async () => {
  const before = await app.driver.getCurrentUrl();
  const url = 'https://example.com/e2e-plain';
  await (await addLink(app.driver, { href: url })).click();
  await waitForOpened(url);
  assert.equal(await app.driver.getCurrentUrl(), before);
  assert.deepEqual(await app.invoke('get_version'), { ok: true, value: '0.36.2' });
});


// WebKit restyles the whole previous last child of an element (in the entry column, every row)
// when anything is added after it, as soon as one rule of the page picks elements by their place
// among their siblings; a rule that looks at an element's content does the same on every change.
test('no rule of the stylesheet picks elements by their siblings or their content', async () => {
  const selectors = await app.driver.executeScript(`
    const found = [];
    const walk = (rules) => {
      for (const rule of rules) {
        if (rule.selectorText) found.push(rule.selectorText);
        if (rule.cssRules) walk(rule.cssRules);
      }
    };
    for (const sheet of document.styleSheets) walk(sheet.cssRules);
    return found;`);
  assert.ok(selectors.length > 100, 'the stylesheet is read');
  const structural = /:has\(|:(first|last|only|nth)-|:nth|[~+]/;
  assert.deepEqual(selectors.filter((selector) => structural.test(selector)), []);
});
