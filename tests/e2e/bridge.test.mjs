// The bridge of the real program under slow and hostile conditions: answers that come long after
// the call, messages nested too deeply, page script and frames that try to reach the backend, and
// script navigations that try to take the window off the app.
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { createServer as createHttpServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, waitForPage } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Accepts connections and never answers.
async function startStalledServer() {
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: (path) => `http://127.0.0.1:${server.address().port}${path}`,
    close() {
      for (const s of sockets) s.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Hands message text to the backend the way any script of the page could: straight to the
// window's message channel where the page can reach it, else as the bridge's own message event.
async function postRawMessage(driver, text) {
  await driver.executeScript(
    `const channel = window.webkit?.messageHandlers?.quillpost;
     if (channel) channel.postMessage(arguments[0]);
     else window.dispatchEvent(new CustomEvent('quillpost-ipc-message', { detail: arguments[0] }));`,
    text,
  );
}

let app;
afterEach(async () => {
  await app?.stop();
  app = undefined;
});

// Starts calls from the page without waiting for them; their outcomes collect in window.__late.
async function startLateCalls(driver, urls) {
  await driver.executeScript(
    `const ipc = window.__QUILLPOST_IPC__;
     const out = (window.__late ??= []);
     for (const url of arguments[0]) {
       ipc.invoke('fetch_article_content_cmd', { url }).then(
         (value) => out.push({ ok: true, value }),
         (error) => out.push({ ok: false, error }));
     }`,
    urls,
  );
}

// The article fetch gives up after 30 s. The page goes quiet long enough for the engine to let go
// of the values its messages came in, then keeps calling while the late answers arrive.
test('many answers that arrive after 30 s reach the page and the program lives on', async () => {
  const stalled = await startStalledServer();
  try {
    app = await startApp();
    await waitForPage(app.driver);
    const urls = Array.from({ length: 40 }, (_, i) => stalled.url(`/late/${i}`));
    await startLateCalls(app.driver, urls);
    await sleep(12000);
    const deadline = Date.now() + 45000;
    let outcomes = [];
    while (Date.now() < deadline) {
      assert.deepEqual(await app.invoke('get_version'), { ok: true, value: '0.36.2' });
      outcomes = await app.driver.executeScript('return window.__late;');
      if (outcomes.length === urls.length) break;
      await sleep(500);
    }
    assert.equal(outcomes.length, urls.length, 'every call is answered');
    for (const outcome of outcomes) {
      assert.equal(outcome.ok, false);
      assert.match(outcome.error, /Timeout was reached/);
    }
    for (let i = 0; i < 6; i++) {
      assert.deepEqual(await app.invoke('get_version'), { ok: true, value: '0.36.2' });
      await sleep(500);
    }
  } finally {
    await stalled.close();
  }
});

// The headless runner next to the program: one request per line in, one answer per line out.
function runInvoke(lines) {
  const bin = process.env.QUILLPOST_INVOKE_BIN;
  if (!bin) throw new Error('QUILLPOST_INVOKE_BIN must name the headless runner (make test-e2e sets it)');
  return mkdtemp(join(tmpdir(), 'quillpost-invoke-')).then(
    (home) =>
      new Promise((resolve, reject) => {
        const child = spawn(bin, [], { env: { ...process.env, XDG_DATA_HOME: home }, stdio: ['pipe', 'pipe', 'ignore'] });
        let out = '';
        child.stdout.on('data', (d) => (out += d));
        child.on('error', reject);
        child.on('close', (code, signal) => {
          rm(home, { recursive: true, force: true }).finally(() =>
            resolve({ code, signal, answers: out.split('\n').filter(Boolean).map((l) => JSON.parse(l)) }),
          );
        });
        child.stdin.on('error', () => {});
        child.stdin.end(lines.map((l) => l + '\n').join(''));
      }),
  );
}

const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
const setting = (key, depth) => `{"key":${JSON.stringify(key)},"value":"stored","nest":${nested(depth)}}`;
const TOO_DEEP = 'JSON nested deeper than 512 levels';

// Depth counts the message's own object and its "args" object, so "nest" adds depth - 2 levels.
const DEPTH_CASES = [
  { depth: 400, stored: true },
  { depth: 600, stored: false },
  { depth: 100000, stored: false },
  { depth: 300000, stored: false },
];

test('a message nested beyond the bound is refused before it is built, at both entry points', async () => {
  // The runner: the refusal is the answer of its line, and the lines after it still run.
  const lines = DEPTH_CASES.flatMap(({ depth }) => [
    `{"cmd":"set_setting","args":${setting(`deep-${depth}`, depth - 2)}}`,
    JSON.stringify({ cmd: 'get_setting', args: { key: `deep-${depth}` } }),
  ]);
  const runner = await runInvoke(lines);
  assert.equal(runner.signal, null, 'the runner was not killed');
  assert.equal(runner.code, 0);
  assert.equal(runner.answers.length, lines.length);
  DEPTH_CASES.forEach(({ depth, stored }, i) => {
    const [set, get] = runner.answers.slice(2 * i, 2 * i + 2);
    assert.deepEqual(set, stored ? { ok: true, value: null } : { ok: false, error: TOO_DEEP }, `runner, ${depth}`);
    assert.deepEqual(get, { ok: true, value: stored ? 'stored' : null }, `runner, ${depth}`);
  });

  // The window: calls the bridge can serialise are answered with the refusal; deeper ones than
  // the page's own serialiser allows go in as raw message text, and leave nothing stored.
  app = await startApp();
  await waitForPage(app.driver);
  for (const { depth, stored } of DEPTH_CASES) {
    const key = `deep-${depth}`;
    if (depth <= 1000) {
      const answer = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         let nest = [];
         for (let i = 1; i < arguments[1]; i++) nest = [nest];
         window.__QUILLPOST_IPC__.invoke('set_setting', { key: arguments[0], value: 'stored', nest })
           .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
        key,
        depth - 2,
      );
      assert.deepEqual(answer, stored ? { ok: true, value: null } : { ok: false, error: TOO_DEEP }, `window, ${depth}`);
    } else {
      await postRawMessage(app.driver, `{"id":1000000,"cmd":"set_setting","args":${setting(key, depth - 2)}}`);
    }
    assert.deepEqual(await app.invoke('get_setting', { key }), { ok: true, value: stored ? 'stored' : null },
      `window, ${depth}`);
  }
});

// Counts every request by path.
async function startCountingServer() {
  const hits = new Map();
  const server = createHttpServer((req, res) => {
    hits.set(req.url, (hits.get(req.url) ?? 0) + 1);
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>remote</title><p>remote page</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: (path) => `http://127.0.0.1:${server.address().port}${path}`,
    hits: (path) => hits.get(path) ?? 0,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

const SCRIPT_NAVIGATIONS = [
  ['location.href', (url) => `location.href = ${JSON.stringify(url)};`],
  ['location.assign', (url) => `location.assign(${JSON.stringify(url)});`],
  ['location.replace', (url) => `location.replace(${JSON.stringify(url)});`],
  ['a form', (url) => `const f = document.createElement('form'); f.method = 'GET'; f.action = ${JSON.stringify(url)};
                      document.body.appendChild(f); f.submit();`],
  ['a frame', (url) => `const i = document.createElement('iframe'); i.src = ${JSON.stringify(url)};
                       document.body.appendChild(i);`],
];

test('a script navigation to a remote page is refused before any request leaves', async () => {
  const server = await startCountingServer();
  try {
    app = await startApp();
    await waitForPage(app.driver);
    const start = await app.driver.getCurrentUrl();
    for (const [name, navigate] of SCRIPT_NAVIGATIONS) {
      const path = `/nav/${name.replace(/\W/g, '-')}`;
      await app.driver.executeScript(navigate(server.url(path)));
      // A request that would go out does so within milliseconds; a round trip through the window
      // and the backend, then a pause, gives it ample time.
      assert.deepEqual(await app.invoke('get_version'), { ok: true, value: '0.36.2' }, name);
      await sleep(300);
      assert.equal(server.hits(path), 0, `${name} reached the server`);
      assert.equal(await app.driver.getCurrentUrl(), start, name);
    }
    assert.deepEqual(await app.opened(), [], 'nothing went to the desktop opener');
  } finally {
    await server.close();
  }
});

// What page script can see while the bridge serialises a call: patched JSON.stringify and
// Object.prototype.toJSON record every object and text they are shown.
const PATCH_SERIALISERS = `
  const seen = (window.__seen = { stringify: [], toJSON: [] });
  const original = JSON.stringify;
  JSON.stringify = function (...args) { seen.stringify.push(args); return original.apply(this, args); };
  Object.prototype.toJSON = function () {
    seen.toJSON.push(this);
    const copy = {};
    for (const k of Object.keys(this)) copy[k] = this[k];
    return copy;
  };
`;

test("serialising a call passes only the caller's own values through what the page can patch", async () => {
  app = await startApp();
  await waitForPage(app.driver);
  const result = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     ${PATCH_SERIALISERS}
     const args = { key: 'probe' };
     window.__QUILLPOST_IPC__.invoke('get_setting', args).then(
       (value) => {
         const seen = window.__seen;
         delete Object.prototype.toJSON;
         done({ value, stringifyCalls: seen.stringify.length, toJSONOthers: seen.toJSON.filter((o) => o !== args).length });
       },
       (error) => { delete Object.prototype.toJSON; done({ error: String(error) }); });`,
  );
  assert.deepEqual(result, { value: null, stringifyCalls: 0, toJSONOthers: 0 });
});

// A frame of another origin (a data: document) is handed every text page script could collect
// while the bridge worked, and tries each on every channel it can reach.
test('a frame of another origin is not answered, whatever it is handed', async () => {
  app = await startApp();
  await waitForPage(app.driver);
  const tried = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     ${PATCH_SERIALISERS}
     window.__QUILLPOST_IPC__.invoke('get_version').then(() => {
       delete Object.prototype.toJSON;
       const texts = new Set();
       const collect = (v) => {
         if (typeof v === 'string') texts.add(v);
         else if (v && typeof v === 'object') Object.values(v).forEach(collect);
       };
       collect(window.__seen.stringify);
       collect(window.__seen.toJSON);
       const candidates = [...texts];
       const frame = document.createElement('iframe');
       frame.src = 'data:text/html,' + encodeURIComponent(\`<script>
         const candidates = \${JSON.stringify(candidates)};
         let posted = 0;
         const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillpost;
         for (const token of [undefined, ...candidates]) {
           const message = JSON.stringify({ id: 7, token, cmd: 'set_setting', args: { key: 'framed', value: 'yes' } });
           if (channel) { channel.postMessage(message); posted++; }
           try { parent.dispatchEvent(new CustomEvent('quillpost-ipc-message', { detail: message })); posted++; } catch {}
         }
         parent.postMessage({ posted, candidates: candidates.length }, '*');
       </scr\` + \`ipt>\`);
       addEventListener('message', (e) => done(e.data), { once: true });
       document.body.appendChild(frame);
     });`,
  );
  assert.equal(typeof tried.posted, 'number');
  // Give whatever was posted the time to be handled, then look.
  assert.deepEqual(await app.invoke('get_version'), { ok: true, value: '0.36.2' });
  await sleep(300);
  assert.deepEqual(await app.invoke('get_setting', { key: 'framed' }), { ok: true, value: null });
});

// The page's JSON.stringify writes a lone surrogate as an escape that no JSON reader may accept:
// such a call is still answered, once, with an error, and the program goes on.
test('a call whose arguments hold a lone surrogate is answered with an error, once', async () => {
  const runner = await runInvoke([
    JSON.stringify({ cmd: 'set_setting', args: { key: 'k', value: 'a\ud83d' } }),
    JSON.stringify({ cmd: 'get_setting', args: { key: 'k' } }),
  ]);
  assert.equal(runner.answers.length, 2);
  assert.equal(runner.answers[0].ok, false);
  assert.match(runner.answers[0].error, /surrogate/);
  assert.deepEqual(runner.answers[1], { ok: true, value: null });

  app = await startApp();
  await waitForPage(app.driver);
  const outcomes = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const ipc = window.__QUILLPOST_IPC__;
     const settled = [];
     const call = (value) => ipc.invoke('set_setting', { key: 'k', value }).then(
       (v) => settled.push({ ok: true, value: v }), (error) => settled.push({ ok: false, error }));
     Promise.all([call('a\\ud83d'), call('\\udc00 and more'), call('whole \\ud83d\\ude00')])
       .then(() => setTimeout(() => done(settled), 300));`,
  );
  assert.equal(outcomes.length, 3, 'each call settles exactly once');
  const refused = outcomes.filter((o) => !o.ok);
  assert.equal(refused.length, 2);
  for (const { error } of refused) assert.match(error, /^invalid JSON: .*surrogate/);
  assert.deepEqual(await app.invoke('get_setting', { key: 'k' }), { ok: true, value: 'whole \u{1F600}' });
});
