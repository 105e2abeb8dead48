// Helpers of the reading flows: a loopback server for feeds, article pages and pictures, an in-page
// recorder (page errors, dialogs, bridge calls, a marker that a navigation would lose) and the few
// page look-ups the flows share.
import { createServer } from 'node:http';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';

export { Key };

// A 2x2 PNG, enough for a picture that really loads.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
);

/** A server on 127.0.0.1 answering the routes the test puts in; everything else is a 404. */
export async function startSiteServer() {
  const routes = new Map();
  const hits = [];
  const server = createServer((req, res) => {
    const path = req.url ?? '/';
    hits.push(path);
    const route = routes.get(path);
    const answer = () => {
      if (!route) {
        res.writeHead(404, { 'content-type': 'text/plain' });
        res.end('not found');
        return;
      }
      res.writeHead(route.status ?? 200, { 'content-type': route.type });
      res.end(route.body);
    };
    if (route?.delay) setTimeout(answer, route.delay);
    else answer();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    url: (path) => origin + path,
    hits: (path) => hits.filter((hit) => hit === path).length,
    feed(path, body) {
      routes.set(path, { type: 'application/rss+xml; charset=utf-8', body });
    },
    page(path, body, delay = 0) {
      routes.set(path, { type: 'text/html; charset=utf-8', body, delay });
    },
    picture(path) {
      routes.set(path, { type: 'image/png', body: PNG });
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

const escapeXml = (text) =>
  String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const cdata = (text) => `<![CDATA[${String(text).replace(/]]>/g, ']]]]><![CDATA[>')}]]>`;

// Entries are dated one minute apart, newest first, ending an hour before now.
let clock = Math.floor(Date.now() / 1000) - 3600;

/**
 * An RSS 2.0 document. Each item: title, link, and optionally content (HTML), author, thumbnail and
 * description (Media RSS). Items keep their order in the list: the first is the newest.
 */
export function rss({ title, link, items }) {
  const newest = clock;
  clock -= items.length * 60 + 60;
  const body = items
    .map((item, i) => {
      const date = new Date((newest - i * 60) * 1000).toUTCString();
      return [
        '<item>',
        `<title>${escapeXml(item.title)}</title>`,
        `<link>${escapeXml(item.link)}</link>`,
        `<guid>${escapeXml(item.link)}</guid>`,
        `<pubDate>${date}</pubDate>`,
        item.author ? `<author>${escapeXml(item.author)}</author>` : '',
        item.content !== undefined ? `<content:encoded>${cdata(item.content)}</content:encoded>` : '',
        item.thumbnail ? `<media:thumbnail url="${escapeXml(item.thumbnail)}"/>` : '',
        item.description ? `<media:description>${escapeXml(item.description)}</media:description>` : '',
        '</item>',
      ].join('');
    })
    .join('\n');
  return `<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/" xmlns:media="http://search.yahoo.com/mrss/">
<channel><title>${escapeXml(title)}</title><link>${escapeXml(link)}</link><description>e2e</description>
${body}
</channel></rss>`;
}

/** A web page with site chrome around one article, so that extraction has something to leave out. */
export function articlePage(title, paragraphs) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head><body>
<header><nav><a href="/">Home</a> <a href="/about">About</a> SITE-NAVIGATION-CHROME</nav></header>
<main><article><h1>${title}</h1>
${paragraphs.map((p) => `<p>${p}</p>`).join('\n')}
</article></main>
<footer>SITE-FOOTER-CHROME, all rights reserved.</footer>
</body></html>`;
}

// Installed once into the running page. Page errors, dialogs and (while recording) every bridge
// call are kept on window.__e2e. The bridge object is frozen, but it hands each call to the
// program as a message event on the window ({id, cmd, args} in JSON), which the probe listens to.
const INSTRUMENT = `
  if (window.__e2e) return;
  const e2e = (window.__e2e = { errors: [], alerts: [], calls: [], recording: false });
  const origError = console.error.bind(console);
  console.error = (...args) => { e2e.errors.push('console.error: ' + args.map(String).join(' ')); origError(...args); };
  window.addEventListener('error', (event) => e2e.errors.push('error: ' + event.message));
  window.addEventListener('unhandledrejection', (event) => e2e.errors.push('unhandled rejection: ' + String(event.reason)));
  for (const name of ['alert', 'confirm', 'prompt', 'print']) {
    window[name] = (...args) => { e2e.alerts.push(name + ': ' + args.map(String).join(' ')); };
  }
  window.addEventListener('quillpost-ipc-message', (event) => {
    if (e2e.recording) e2e.calls.push(JSON.parse(event.detail).cmd);
  });
`;

export async function instrument(driver) {
  await driver.executeScript(INSTRUMENT);
}

/** Errors the page met since it was instrumented; read and cleared. */
export async function takePageErrors(driver) {
  return driver.executeScript(`const e = window.__e2e; const out = e.errors; e.errors = []; return out;`);
}

export async function takeAlerts(driver) {
  return driver.executeScript(`const e = window.__e2e; const out = e.alerts; e.alerts = []; return out;`);
}

/** Still the page that was instrumented: any navigation or reload loses window.__e2e. */
export async function samePage(driver) {
  return driver.executeScript(`return !!window.__e2e;`);
}

export async function startRecording(driver) {
  await driver.executeScript(`window.__e2e.calls = []; window.__e2e.recording = true;`);
}

export async function stopRecording(driver) {
  return driver.executeScript(`window.__e2e.recording = false; return window.__e2e.calls;`);
}

// XPath string literal for any text without both kinds of quotes.
const lit = (text) => (text.includes("'") ? `"${text}"` : `'${text}'`);

export const feedRowXPath = (label) =>
  `//div[@role='treeitem'][.//span[normalize-space(.)=${lit(label)}]]`;
export const entryXPath = (title) => `//div[@role='article'][.//h3[normalize-space(.)=${lit(title)}]]`;

export async function waitFor(driver, what, condition, timeout = 8000) {
  return driver.wait(condition, timeout, `timed out waiting for ${what}`);
}

/** The unread count shown on a feed row, 0 when none is shown; null when the row is missing. */
export async function feedCount(driver, label) {
  return driver.executeScript(
    `const row = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
     if (!row) return null;
     const spans = [...row.children].filter((el) => el.tagName === 'SPAN');
     const count = spans.find((el) => /^\\d+$/.test(el.textContent));
     return count ? Number(count.textContent) : 0;`,
    feedRowXPath(label),
  );
}

/** The unread sum beside "All Articles", 0 when none is shown. */
export async function allArticlesCount(driver) {
  return driver.executeScript(
    `const button = [...document.querySelectorAll('aside button')].find((b) => b.textContent.startsWith('All Articles'));
     const n = button.textContent.slice('All Articles'.length);
     return n === '' ? 0 : Number(n);`,
  );
}

/** Titles of the entries drawn in the list, in order. */
export async function listedTitles(driver) {
  return driver.executeScript(
    `return [...document.querySelectorAll('[role=article] h3')].map((h) => h.textContent.trim());`,
  );
}

/** The title of the selected entry in the list, or null. */
export async function highlightedTitle(driver) {
  return driver.executeScript(
    `const item = document.querySelector('[role=article][aria-selected=true]');
     return item ? item.querySelector('h3').textContent.trim() : null;`,
  );
}

/** The reader's state: null when closed, else its title, whether it spins, and its body. */
export async function readerState(driver) {
  return driver.executeScript(`
    const h1 = document.querySelector('article h1');
    if (!h1) return null;
    const block = h1.parentElement;
    const box = block.querySelector('.article-content');
    return {
      title: h1.textContent,
      spinning: !!block.querySelector('.animate-spin'),
      html: box ? box.innerHTML : null,
      text: block.textContent,
    };`);
}

// A row of a list chunk that WebKit has not drawn yet (content-visibility: auto, far from the
// screen) has no box to click until a frame after WebDriver scrolls to it; on a slow start (Mesa
// compiling its shaders afresh) that frame comes late. Such a click is tried again for a while.
export async function click(driver, xpath) {
  const deadline = Date.now() + 5000;
  for (;;) {
    const element = await driver.findElement(By.xpath(xpath));
    try {
      await element.click();
      return element;
    } catch (error) {
      if (error.name !== 'ElementNotInteractableError' || Date.now() > deadline) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
}

export async function clickButton(driver, attribute, value) {
  return click(driver, `//button[@${attribute}=${lit(value)}]`);
}

export async function pressKeys(driver, ...keys) {
  const actions = driver.actions();
  for (const key of keys) actions.sendKeys(key);
  await actions.perform();
}

/** Focus on nothing in particular, so that single-key shortcuts reach the page. */
export async function blur(driver) {
  await driver.executeScript(`document.activeElement && document.activeElement.blur();`);
}

export async function selectSidebarView(driver, label) {
  await click(driver, `//aside//button[.//span[normalize-space(.)=${lit(label)}]]`);
}

export async function selectFeed(driver, label) {
  await click(driver, `${feedRowXPath(label)}//span[normalize-space(.)=${lit(label)}]`);
}

/** Saves a PNG of the window under build/e2e-screenshots/. */
export async function screenshot(driver, name) {
  const dir = join(process.cwd(), 'build', 'e2e-screenshots');
  await mkdir(dir, { recursive: true });
  // Two frames, so that what the page last rendered has been painted.
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
  );
  await writeFile(join(dir, `${name}.png`), await driver.takeScreenshot(), 'base64');
}

/** How many nodes an XPath finds, read in one step (no element handles to go stale mid-render). */
export async function countXPath(driver, xpath) {
  return driver.executeScript(
    `return document.evaluate(arguments[0], document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null).snapshotLength;`,
    xpath,
  );
}
