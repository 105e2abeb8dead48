// Shared helpers of the feed-tree flows: a loopback feed server, seeding through the bridge, and a
// probe in the page that records the commands it sends and the errors it reports.
import { createServer } from 'node:http';
import { crc32, deflateSync } from 'node:zlib';

function escapeXml(text) {
  return String(text).replace(/[<>&"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function rss(title, items, base) {
  const entries = items
    .map(
      (item) => `<item><title>${escapeXml(item.title)}</title>` +
        `<link>${escapeXml(item.link ?? `${base}/articles/${item.slug}`)}</link>` +
        `<guid>${escapeXml(item.guid ?? item.slug)}</guid>` +
        (item.published ? `<pubDate>${item.published.toUTCString()}</pubDate>` : '') +
        `<description>${escapeXml(item.summary ?? `Summary of ${item.title}`)}</description></item>`,
    )
    .join('');
  return `<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel>` +
    `<title>${escapeXml(title)}</title><link>${base}/</link><description>${escapeXml(title)}</description>` +
    `${entries}</channel></rss>`;
}

function articlePage(title, body) {
  const paragraphs = Array.from({ length: 4 }, (_, i) =>
    `<p>${escapeXml(body)} Paragraph ${i + 1} carries enough words for an article to be found in it, ` +
    'with commas, full sentences, and a little more text, so that the page reads like a story.</p>').join('');
  return `<!doctype html><html><head><title>${escapeXml(title)}</title></head><body>` +
    `<nav><a href="/">Home</a></nav><article><h1>${escapeXml(title)}</h1>${paragraphs}</article></body></html>`;
}

/** A PNG of `width` x `height` pixels; `rgb(x, y)` gives each pixel's [r, g, b]. */
export function png(width, height, rgb) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set(rgb(x, y), 1 + x * 3);
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A 16 x 16 PNG of one colour, `rrggbb`.
function squarePng(hex) {
  const colour = [...Buffer.from(hex, 'hex')];
  return png(16, 16, () => colour);
}

/**
 * Serves feeds and their articles on 127.0.0.1, and `/icons/<rrggbb>.png` as square pictures. `feed(path, title, items)` (re)defines a feed;
 * items are {slug, title} and link to `/articles/<slug>`, whose page names the item's title.
 * `hold(path)` makes requests of that path wait until the returned release function is called.
 */
export async function startFeedServer() {
  const feeds = new Map();
  const articles = new Map();
  const hits = new Map();
  const gates = new Map();
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    hits.set(path, (hits.get(path) ?? 0) + 1);
    const gate = gates.get(path);
    if (gate) await gate.promise;
    const feed = feeds.get(path);
    if (feed) {
      res.writeHead(200, { 'Content-Type': 'application/rss+xml; charset=utf-8' });
      res.end(rss(feed.title, feed.items, base));
      return;
    }
    const icon = /^\/icons\/([0-9a-f]{6})\.png$/.exec(path);
    if (icon) {
      res.writeHead(200, { 'Content-Type': 'image/png' });
      res.end(squarePng(icon[1]));
      return;
    }
    const article = articles.get(path);
    if (article) {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(articlePage(article.title, article.body));
      return;
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;

  return {
    base,
    url: (path) => `${base}${path}`,
    feed(path, title, items) {
      feeds.set(path, { title, items });
      for (const item of items) {
        articles.set(`/articles/${item.slug}`, {
          title: item.title,
          body: item.body ?? `The story of ${item.title}.`,
        });
      }
      return `${base}${path}`;
    },
    hits: (path) => hits.get(path) ?? 0,
    hold(path) {
      let release;
      const promise = new Promise((resolve) => (release = resolve));
      gates.set(path, { promise });
      return () => {
        gates.delete(path);
        release();
      };
    },
    close: () =>
      new Promise((resolve) => {
        for (const gate of gates.values()) gate.promise = Promise.resolve();
        server.closeAllConnections?.();
        server.close(resolve);
      }),
  };
}

/**
 * Numbered items `{slug, title, published}` for a feed: `items('tech', 3)` gives tech-1 .. tech-3,
 * an hour apart, newest first, so that lists of them come in a known order.
 */
export function items(prefix, count) {
  const now = Math.floor(Date.now() / 1000) * 1000;
  return Array.from({ length: count }, (_, i) => ({
    slug: `${prefix}-${i + 1}`,
    title: `${prefix} story ${i + 1}`,
    published: new Date(now - (i + 1) * 3600 * 1000),
  }));
}

async function ok(app, cmd, args) {
  const result = await app.invoke(cmd, args);
  if (!result.ok) throw new Error(`${cmd} failed: ${result.error}`);
  return result.value;
}

/** Removes every feed and category and forgets the stored expansion, straight through the bridge. */
export async function clearDatabase(app) {
  for (const feed of await ok(app, 'list_feeds')) await ok(app, 'remove_feed', { feedId: feed.id });
  for (const category of await ok(app, 'list_categories')) {
    await ok(app, 'delete_category', { id: category.id });
  }
  await ok(app, 'set_setting', { key: 'expandedCategories', value: '[]' });
}

/**
 * Subscribes to the feeds through the bridge: `{url, category?, icon?}` where category names a
 * category created here and icon is a colour `rrggbb` for the feed's picture. Subscribing points
 * a feed's picture at a public icon service; it is pointed back at the feed's own loopback server
 * (a missing picture without icon), so the web view never leaves the machine.
 * Answers {feeds: [{id, subscriptionId, url}], categories: {name: id}}.
 */
export async function seed(app, { categories = [], feeds = [], expanded = [] }) {
  const categoryIds = {};
  for (const name of categories) categoryIds[name] = await ok(app, 'create_category', { name });
  const added = [];
  for (const feed of feeds) {
    const args = { url: feed.url };
    if (feed.category) args.categoryId = categoryIds[feed.category];
    const { id } = await ok(app, 'add_feed', args);
    const origin = new URL(feed.url).origin;
    await ok(app, 'update_feed', { feedId: id, imageUrl: `${origin}/icons/${feed.icon ?? 'none'}.png` });
    added.push({ id, url: feed.url });
  }
  const listed = await ok(app, 'list_feeds');
  for (const feed of added) feed.subscriptionId = listed.find((f) => f.id === feed.id).subscription_id;
  await ok(app, 'set_setting', {
    key: 'expandedCategories',
    value: JSON.stringify(expanded.map((name) => categoryIds[name])),
  });
  return { feeds: added, categories: categoryIds };
}

export { ok as invokeOk };

// The bridge object is frozen, so the probe cannot wrap its invoke. It hands every call to the
// program as one message event on the window, {id, cmd, args} in JSON: the probe listens to those.
const PROBE = `
  if (window.__e2e) return;
  const probe = { calls: [], errors: [], events: [] };
  window.__e2e = probe;
  window.addEventListener('quillpost-ipc-message', (event) => {
    const message = JSON.parse(event.detail);
    probe.calls.push({ cmd: message.cmd, args: message.args, at: performance.now() });
  });
  const describe = (value) => {
    if (value instanceof Error) return value.stack || String(value);
    try { return typeof value === 'string' ? value : JSON.stringify(value); } catch { return String(value); }
  };
  for (const level of ['error', 'warn']) {
    const original = console[level].bind(console);
    console[level] = (...args) => {
      probe.errors.push(level + ': ' + args.map(describe).join(' '));
      original(...args);
    };
  }
  window.addEventListener('error', (event) => probe.errors.push('page error: ' + (event.error?.stack || event.message)));
  window.addEventListener('unhandledrejection', (event) => probe.errors.push('unhandled rejection: ' + describe(event.reason)));
`;

/** Puts the probe into the current page (again after every load). */
export async function installProbe(driver) {
  await driver.executeScript(`(() => {${PROBE}})()`);
}

/** The commands the page sent since the probe went in (or since the last `clearCalls`). */
export async function calls(driver) {
  return driver.executeScript('return window.__e2e.calls.map((c) => ({ cmd: c.cmd, args: c.args }));');
}

export async function clearCalls(driver) {
  await driver.executeScript('window.__e2e.calls.length = 0;');
}

/** The console errors and warnings, page errors and unhandled rejections seen by the probe. */
export async function pageErrors(driver) {
  return driver.executeScript('return window.__e2e ? window.__e2e.errors.slice() : [];');
}

/** Reloads the page, waits for its start-up loads to settle and installs the probe. */
export async function reloadPage(driver) {
  await driver.navigate().refresh();
  await driver.wait(
    () =>
      driver.executeScript(
        `const root = document.getElementById('root');
         return !!(window.__QUILLPOST_IPC__ && root && root.childElementCount > 0 && !window.__e2e);`,
      ),
    10000,
  );
  await installProbe(driver);
}
