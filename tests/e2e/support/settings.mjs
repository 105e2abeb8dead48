// Helpers of the settings and finder flows: a loopback feed server, the program started with its
// standard error and downloads in a folder of the test's own, and the page-error watch.
import { createServer } from 'node:http';
import { mkdtemp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startApp, waitForPage, By, until } from '../harness.mjs';

export { By, Key, until };

function escapeXml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const DAY_MS = 86400000;

/** An RSS document; each item is {title, link, daysAgo, text}. */
export function rss(title, items) {
  const body = items
    .map(
      (item) => `<item><title>${escapeXml(item.title)}</title><link>${escapeXml(item.link)}</link>
<guid>${escapeXml(item.link)}</guid>
<pubDate>${new Date(Date.now() - item.daysAgo * DAY_MS).toUTCString()}</pubDate>
<description>${escapeXml(item.text ?? item.title)}</description></item>`,
    )
    .join('\n');
  return `<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>${escapeXml(title)}</title><link>http://127.0.0.1/</link>
<description>${escapeXml(title)}</description>
${body}
</channel></rss>`;
}

export function opml(urls) {
  const outlines = urls.map((url) => `    <outline type="rss" text="${url}" xmlUrl="${escapeXml(url)}"/>`);
  return `<?xml version="1.0" encoding="UTF-8"?>
<opml version="2.0"><head><title>e2e</title></head><body>
${outlines.join('\n')}
</body></opml>`;
}

/**
 * A server on 127.0.0.1 answering the routes set with
 * `route(path, {body, status, type, headers, delayMs})`;
 * everything else is a 404.
 */
export async function startFeedServer() {
  const routes = new Map();
  const hits = new Map();
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    hits.set(path, (hits.get(path) ?? 0) + 1);
    const r = routes.get(path) ?? { status: 404, body: 'not found', type: 'text/plain' };
    setTimeout(() => {
      res.writeHead(r.status ?? 200, { 'content-type': r.type ?? 'application/rss+xml', ...r.headers });
      res.end(r.body);
    }, r.delayMs ?? 0);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    url: (path) => base + path,
    hits: (path) => hits.get(path) ?? 0,
    route(path, answer) {
      routes.set(path, answer);
      return base + path;
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

// Keeps the program's standard error in a file: the driver starts the binary it is given.
const STDERR_WRAPPER = `#!/bin/sh
exec "$QUILLPOST_E2E_REAL_BIN" "$@" 2>>"$QUILLPOST_E2E_STDERR"
`;

// Collects page errors (uncaught errors, unhandled rejections, console.error) of this document.
const WATCH_ERRORS = `
  if (!window.__e2eErrors) {
    const errors = (window.__e2eErrors = []);
    window.addEventListener('error', (e) => errors.push('error: ' + e.message));
    window.addEventListener('unhandledrejection', (e) => errors.push('unhandled: ' + String(e.reason)));
    const original = console.error.bind(console);
    console.error = (...args) => {
      errors.push('console.error: ' + args.map(String).join(' '));
      original(...args);
    };
  }`;

/**
 * A test session's files: data, downloads (an XDG download folder not yet created) and one
 * standard-error file per start. `start()` runs the program on the same data every time.
 */
export async function createSession() {
  if (!process.env.QUILLPOST_BIN) throw new Error('QUILLPOST_BIN must name the built program');
  const root = await mkdtemp(join(tmpdir(), 'quillpost-e2e-settings-'));
  const dataHome = join(root, 'data');
  const configHome = join(root, 'config');
  const downloads = join(root, 'downloads');
  const wrapper = join(root, 'quillpost');
  await mkdir(dataHome);
  await mkdir(configHome);
  await writeFile(join(configHome, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  await writeFile(wrapper, STDERR_WRAPPER, { mode: 0o755 });
  let starts = 0;

  return {
    root,
    dataHome,
    downloads,
    async start() {
      starts += 1;
      const stderrPath = join(root, `stderr-${starts}.log`);
      await writeFile(stderrPath, '');
      const app = await startApp({
        dataHome,
        binary: wrapper,
        env: {
          QUILLPOST_E2E_REAL_BIN: process.env.QUILLPOST_BIN,
          QUILLPOST_E2E_STDERR: stderrPath,
          QUILLPOST_LOG: 'info',
          XDG_CONFIG_HOME: configHome,
        },
      });
      try {
        await waitForPage(app.driver);
        await watchErrors(app.driver);
      } catch (error) {
        await app.stop();
        throw error;
      }
      app.stderr = () => readFile(stderrPath, 'utf8');
      return app;
    },
    remove: () => rm(root, { recursive: true, force: true }),
  };
}

export function watchErrors(driver) {
  return driver.executeScript(WATCH_ERRORS);
}

export function pageErrors(driver) {
  return driver.executeScript('return window.__e2eErrors ?? ["the error watch is not installed"];');
}

/** Reloads the page (after backend changes the stores do not know of) and watches it again. */
export async function reloadPage(driver) {
  await driver.navigate().refresh();
  await waitForPage(driver);
  await watchErrors(driver);
}

/** The answer of a command, or a thrown error with its rejection text. */
export async function call(app, cmd, args) {
  const answer = await app.invoke(cmd, args);
  if (!answer.ok) throw new Error(`${cmd} failed: ${answer.error}`);
  return answer.value;
}

// Elements by their exact visible text; `tag` narrows the search.
function byText(text, tag = '*') {
  const literal = text.includes("'") ? `"${text}"` : `'${text}'`;
  return By.xpath(`//${tag}[normalize-space(.)=${literal}]`);
}

export async function findText(driver, text, tag = '*', timeout = 5000) {
  return driver.wait(until.elementLocated(byText(text, tag)), timeout, `no ${tag} with the text "${text}"`);
}

// Counted inside the page, so an element that React replaces meanwhile cannot go stale on the way back.
export async function isShown(driver, text, tag = '*') {
  return driver.executeScript(
    `return document.evaluate(arguments[0], document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null)
       .snapshotLength > 0;`,
    byText(text, tag).value,
  );
}

export async function openSettings(driver, tab) {
  await driver.findElement(By.css('button[title="Settings"]')).click();
  await findText(driver, 'Settings', 'h2');
  if (tab) await (await findText(driver, tab, 'button')).click();
}

/** Polls `read` until it answers `expected` (deep-equal by JSON) or the time is up. */
export async function eventually(driver, read, expected, message, timeout = 5000) {
  let last;
  try {
    await driver.wait(async () => {
      last = await read();
      return JSON.stringify(last) === JSON.stringify(expected);
    }, timeout);
  } catch {
    throw new Error(`${message}: expected ${JSON.stringify(expected)}, last ${JSON.stringify(last)}`);
  }
}

// Makes the import's file input findable: the page never puts it into the document and clicks it
// to open a chooser, which a test answers by sending a path to the input instead.
const CAPTURE_FILE_INPUT = `
  const click = HTMLInputElement.prototype.click;
  HTMLInputElement.prototype.click = function () {
    if (this.type !== 'file') return click.call(this);
    this.id = 'e2e-file-input';
    this.style.cssText = 'position:fixed;top:0;left:0;width:10px;height:10px;opacity:0.01;z-index:9999';
    document.body.appendChild(this);
  };`;

export function captureFileInput(driver) {
  return driver.executeScript(CAPTURE_FILE_INPUT);
}

export const formatSize = (bytes) =>
  bytes < 1024
    ? `${bytes} B`
    : bytes < 1048576
      ? `${(bytes / 1024).toFixed(1)} KB`
      : `${(bytes / 1048576).toFixed(1)} MB`;
