// The entry list of the real window on long feeds: the time of each page append while scrolling a
// 2,000-entry feed to its end, and, with 50 and with 2,000 rows loaded, of opening the reader, of a
// selection change and of opening the entry menu, in each view mode. Figures only, no pass or fail.
// Every time runs from the user's action (a scroll, a click) to the first frame painted after the
// page shows its result.
//
//   make build && xvfb-run -a -s "-screen 0 1280x1024x24" \
//     env QUILLPOST_BIN=build/src/app/quillpost [BENCH_BEFORE=/other/build/src/app/quillpost] \
//     node bench/page_list_bench.mjs
//
// BENCH_MODES=cards,list limits the modes; BENCH_SELECTIONS sets the samples per figure (7).
import { createServer } from 'node:http';
import { startApp, waitForPage } from '../tests/e2e/harness.mjs';

const ENTRIES = 2000;
const PAGE = 50;
const MODES = (process.env.BENCH_MODES ?? 'cards,list,compact').split(',');
const SELECTIONS = Number(process.env.BENCH_SELECTIONS ?? 7);
const MODE_BUTTON = { cards: 'Card view', list: 'List view', compact: 'Compact view' };

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
);

// Titles that are one unbroken word, as a hostile or broken feed may send them.
const UNBROKEN = [150, 100_000, 1_000_000];

function unbrokenFeedXml(base) {
  const items = UNBROKEN.map(
    (size, i) =>
      `<item><title>${'x'.repeat(size)}</title><link>${base}/articles/unbroken/${i}</link>` +
      `<guid>unbroken-${i}</guid><description>An entry with a title of ${size} characters.</description></item>`,
  );
  return (
    `<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>benchunbroken</title>` +
    `<link>${base}/</link><description>unbroken</description>${items.join('')}</channel></rss>`
  );
}

// Entries as feeds send them: a title, a short description and a paragraph or two of HTML as the
// content (the card's excerpt), an author, a picture.
function feedXml(base, name) {
  const now = Math.floor(Date.now() / 1000);
  const items = [];
  for (let i = 0; i < ENTRIES; i++) {
    const date = new Date((now - 3600 - i * 60) * 1000).toUTCString();
    const body =
      `<p>Entry ${i} of ${name}: the river season is back, and with it the boats, the markets along ` +
      `the quay and the long evenings of <a href="${base}/x">late light</a>.</p>` +
      `<p>${'More words about the town and its people. '.repeat(4)}</p>` +
      (i % 3 === 0 ? `<img src="${base}/pictures/${i}.png">` : '');
    items.push(
      `<item><title>${name} story number ${i + 1} with a title of ordinary length</title>` +
        `<link>${base}/articles/${name}/${i}</link><guid>${name}-${i}</guid><pubDate>${date}</pubDate>` +
        `<author>writer${i % 7}@example.org (Writer ${i % 7})</author>` +
        `<description>Entry ${i} of ${name}, in short.</description>` +
        `<content:encoded><![CDATA[${body}]]></content:encoded></item>`,
    );
  }
  return (
    `<?xml version="1.0" encoding="UTF-8"?><rss version="2.0" xmlns:content="http://purl.org/rss/1.0/modules/content/">` +
    `<channel><title>${name}</title>` +
    `<link>${base}/</link><description>${name}</description>${items.join('')}</channel></rss>`
  );
}

async function startServer() {
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    const feed = /^\/feeds\/(\w+)\.xml$/.exec(path);
    if (path === '/feeds/benchunbroken.xml') {
      res.writeHead(200, { 'content-type': 'application/rss+xml; charset=utf-8' });
      res.end(unbrokenFeedXml(base));
    } else if (feed) {
      res.writeHead(200, { 'content-type': 'application/rss+xml; charset=utf-8' });
      res.end(feedXml(base, feed[1]));
    } else if (path.endsWith('.png')) {
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(PNG);
    } else {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(`<html><body><article><h1>${path}</h1>${'<p>An article paragraph, long enough to read.</p>'.repeat(6)}</article></body></html>`);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { base, close: () => new Promise((resolve) => server.close(resolve)) };
}

// In the page: runs `trigger`, then for each condition waits until it holds after a change of the
// page's DOM and for the next painted frame; answers the milliseconds from the trigger to each.
const MEASURE = `
  const [triggerSource, conditionSources, timeout] = arguments;
  const finish = arguments[arguments.length - 1];
  const trigger = new Function(triggerSource);
  const conditions = conditionSources.map((source) => new Function(source));
  const times = conditions.map(() => null);
  const start = performance.now();
  let over = false;
  const end = (value) => {
    if (over) return;
    over = true;
    observer.disconnect();
    finish(value);
  };
  const check = () => {
    conditions.forEach((holds, i) => {
      if (times[i] !== null || !holds()) return;
      times[i] = 'pending';
      requestAnimationFrame(() => setTimeout(() => {
        times[i] = performance.now() - start;
        if (times.every((t) => typeof t === 'number')) end(times);
      }, 0));
    });
  };
  const observer = new MutationObserver(check);
  observer.observe(document.getElementById('root'), { subtree: true, childList: true, attributes: true, characterData: true });
  setTimeout(() => end(null), timeout);
  trigger();
  check();
`;

async function measure(driver, trigger, conditions, timeout = 20000) {
  const times = await driver.executeAsyncScript(MEASURE, trigger, conditions, timeout);
  if (!times) throw new Error(`timed out: ${conditions.join(', ')}`);
  return times;
}

const ROWS = `document.querySelectorAll('[role="article"]')`;
const BOX = `document.querySelector('[role="article"]').closest('.overflow-y-auto')`;

async function rowCount(driver) {
  return driver.executeScript(`return ${ROWS}.length;`);
}

async function idle(driver) {
  // Lets answers still on their way (mark_read, unread counts, pictures) land before the next figure.
  await driver.executeAsyncScript(`const done = arguments[0]; setTimeout(() => requestAnimationFrame(() => done()), 300);`);
}

// The i-th row of a figure's series (each figure has rows of its own, so each finds them unread),
// from the top of the list at 50 rows and from its end at 2,000.
const rowIndex = (rows, series, i) => (rows === PAGE ? series * SELECTIONS + i : rows - (series + 1) * SELECTIONS + i);

// That row scrolled into view, once the list has settled.
async function rowInView(driver, rows, series, i) {
  const index = rowIndex(rows, series, i);
  await driver.executeScript(`${ROWS}[arguments[0]].scrollIntoView({ block: 'nearest' });`, index);
  await idle(driver);
  return `${ROWS}[${index}]`;
}

const READER_SHOWN = `return !!document.querySelector('article h1');`;

async function closeReader(driver) {
  await driver.executeScript(`document.querySelector('article')?.closest('.flex-col')?.querySelector('button[aria-label="Close"]')?.click();`);
  await driver.wait(async () => !(await driver.executeScript(READER_SHOWN)), 10000);
  await idle(driver);
}

// Opening the reader: no entry open, an unread row clicked; from the click to the first frame
// painted with the row highlighted and the reader's title shown. The reader is closed after each.
async function openReader(driver, rows) {
  const times = [];
  for (let i = 0; i < SELECTIONS; i++) {
    const row = await rowInView(driver, rows, 0, i);
    const [shown] = await measure(driver, `window.__row = ${row}; window.__row.click();`, [
      `return window.__row.getAttribute('aria-selected') === 'true' && ${READER_SHOWN.slice(7)}`,
    ]);
    times.push(shown);
    await idle(driver);
    await closeReader(driver);
  }
  return times;
}

// Changing the selection with the reader open: the first figure is the highlight painted, the
// second the row shown as read (mark_read answered and the list drawn again).
async function selections(driver, rows) {
  const highlight = [];
  const read = [];
  // The reader is opened on another row first, so every figure is a change of selection.
  await driver.executeScript(`${ROWS}[${rowIndex(rows, 2, SELECTIONS - 1)}].click();`);
  await driver.wait(async () => driver.executeScript(READER_SHOWN), 10000);
  await idle(driver);
  for (let i = 0; i < SELECTIONS; i++) {
    const row = await rowInView(driver, rows, 1, i);
    const [shown, marked] = await measure(driver, `window.__row = ${row}; window.__row.click();`, [
      `return window.__row.getAttribute('aria-selected') === 'true';`,
      `return !window.__row.querySelector('.font-semibold, .font-medium');`,
    ]);
    highlight.push(shown);
    read.push(marked);
    await idle(driver);
  }
  await closeReader(driver);
  return { highlight, read };
}

// The entry menu: a right-click on a row, to the first frame painted with the menu; it is closed
// again by a press elsewhere.
async function menus(driver, rows) {
  const times = [];
  for (let i = 0; i < SELECTIONS; i++) {
    const row = await rowInView(driver, rows, 2, i);
    const [shown] = await measure(
      driver,
      `const r = ${row}.getBoundingClientRect();
       ${row}.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: r.left + 40, clientY: r.top + 10 }));`,
      [`return !!document.querySelector('[role="menu"]');`],
    );
    times.push(shown);
    await driver.executeScript(`document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));`);
    await driver.wait(async () => !(await driver.executeScript(`return !!document.querySelector('[role="menu"]');`)), 10000);
    await idle(driver);
  }
  return times;
}

// The three figures at one list length.
async function figures(driver, rows) {
  const open = await openReader(driver, rows);
  const { highlight, read } = await selections(driver, rows);
  const menu = await menus(driver, rows);
  return { open, highlight, read, menu };
}

async function chooseFeed(driver, label, mode) {
  await driver.wait(
    () => driver.executeScript(`return [...document.querySelectorAll('[role="treeitem"]')].some((r) => r.textContent.includes(arguments[0]));`, label),
    20000,
  );
  // A list left scrolled to its end would page on by itself once the new, shorter view replaced it.
  await driver.executeScript(
    `document.querySelector('[role="article"]')?.closest('.overflow-y-auto')?.scrollTo(0, 0);
     document.querySelector('button[title="' + arguments[0] + '"]').click();`,
    MODE_BUTTON[mode],
  );
  return measure(
    driver,
    `[...document.querySelectorAll('[role="treeitem"]')].find((r) => r.textContent.includes(${JSON.stringify(label)})).click();`,
    [`const rows = ${ROWS}; return rows.length > 0 && rows[0].closest('.overflow-y-auto') && !document.body.textContent.includes('Loading...') && rows[0].textContent.includes(${JSON.stringify(label)});`],
    120000,
  );
}

// The feed of unbroken titles, chosen in each mode: from the click to the list painted, and the
// width of what the list then lays out.
async function unbrokenTitles(driver) {
  console.log(`== unbroken titles of ${UNBROKEN.join(', ')} characters ==`);
  for (const mode of MODES) {
    const [ms] = await chooseFeed(driver, 'benchunbroken', mode);
    const [height, scrollWidth, clientWidth] = await driver.executeScript(
      `const box = ${BOX}; return [box.scrollHeight, box.scrollWidth, box.clientWidth];`,
    );
    console.log(`${mode}: list shown in ${ms.toFixed(0)} ms; list ${scrollWidth} px wide in ${clientWidth} px, ${height} px tall`);
    await driver.executeScript(`[...document.querySelectorAll('aside button')].find((b) => b.textContent.includes('Starred')).click();`);
    await idle(driver);
  }
}

const fmt = (values) => values.map((v) => v.toFixed(0)).join(' ');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const summary = (values) => `median ${median(values).toFixed(0)} ms, range ${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)} ms`;

const FIGURES = [
  ['open', 'reader opened'],
  ['highlight', 'selection, highlight painted'],
  ['read', 'selection, shown read'],
  ['menu', 'entry menu shown'],
];

// One program through every mode: the figures at 50 rows, the appends to 2,000, the figures there.
async function run(server, binary) {
  const app = await startApp({ binary });
  const { driver } = app;
  const results = {};
  try {
    await waitForPage(driver);
    await driver.manage().window().setRect({ width: 1200, height: 800 });
    for (const name of [...MODES, 'unbroken']) {
      const added = await app.invoke('add_feed', { url: `${server.base}/feeds/bench${name}.xml` });
      if (!added.ok) throw new Error(`add_feed: ${added.error}`);
    }
    await driver.navigate().refresh();
    await waitForPage(driver);

    await unbrokenTitles(driver);

    for (const mode of MODES) {
      const label = `bench${mode}`;
      await chooseFeed(driver, label, mode);
      await driver.wait(async () => (await rowCount(driver)) === PAGE, 20000);
      await driver.executeScript(`${BOX}.scrollTop = 0;`);
      await idle(driver);
      const at50 = await figures(driver, PAGE);

      const appends = [];
      for (let rows = PAGE; rows < ENTRIES; rows += PAGE) {
        const [appended] = await measure(
          driver,
          `const box = ${BOX}; box.scrollTop = box.scrollHeight;`,
          [`return ${ROWS}.length >= ${rows + PAGE};`],
          60000,
        );
        appends.push(appended);
        await idle(driver);
      }
      const at2000 = await figures(driver, await rowCount(driver));
      results[mode] = { at50, at2000 };

      const firsts = appends.slice(0, 3);
      const lasts = appends.slice(-3);
      console.log(`\n== ${mode} ==`);
      console.log(`appends (ms, page 2 to ${ENTRIES / PAGE}): ${fmt(appends)}`);
      console.log(`  first three ${fmt(firsts)}, last three ${fmt(lasts)}; last / first ${(median(lasts) / median(firsts)).toFixed(2)}x; total ${(appends.reduce((a, b) => a + b, 0) / 1000).toFixed(1)} s`);
      for (const [key, what] of FIGURES) {
        console.log(`${what}: ${PAGE} rows ${summary(at50[key])}; ${ENTRIES} rows ${summary(at2000[key])}; ${(median(at2000[key]) / median(at50[key])).toFixed(2)}x`);
      }
    }
  } finally {
    await app.stop();
  }
  return results;
}

// BENCH_BEFORE names a program built from an earlier page (a checkout of the old page, or another
// build tree): it runs first, then QUILLPOST_BIN, and a table of medians sets the two side by side.
async function main() {
  const server = await startServer();
  try {
    const programs = [...(process.env.BENCH_BEFORE ? [['before', process.env.BENCH_BEFORE]] : []), ['after', undefined]];
    const all = [];
    for (const [name, binary] of programs) {
      console.log(`\n#### ${name}: ${binary ?? process.env.QUILLPOST_BIN}`);
      all.push([name, await run(server, binary)]);
    }
    console.log(`\n#### medians, ms: ${PAGE} rows -> ${ENTRIES} rows (ratio)`);
    for (const mode of MODES) {
      for (const [key, what] of FIGURES) {
        const cells = all.map(([name, results]) => {
          const { at50, at2000 } = results[mode];
          const [a, b] = [median(at50[key]), median(at2000[key])];
          return `${name} ${a.toFixed(0)} -> ${b.toFixed(0)} (${(b / a).toFixed(2)}x)`;
        });
        console.log(`${mode.padEnd(8)} ${what.padEnd(29)} ${cells.join(' | ')}`);
      }
    }
  } finally {
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
