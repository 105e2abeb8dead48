// How long the reader of the real window takes to show articles made of very long unbroken words,
// beside ordinary articles, and what the article preparation itself costs on them. Run by hand
// after `make build` (prints figures, asserts nothing):
//   QUILLPOST_BIN=build/src/app/quillpost xvfb-run -a -s "-screen 0 1280x1024x24" \
//     node bench/reader-long-word.mjs [--rounds N] [--only NAME] [--limit SECONDS] [--prepare-only]
// The feeds come from a server on 127.0.0.1; each entry's page is missing, so the reader shows the
// feed's own content, exactly as the feed sent it.
import { parseArgs } from 'node:util';
import { build } from '../ui/node_modules/esbuild/lib/main.js';
import { startApp, waitForPage } from '../tests/e2e/harness.mjs';
import { entryXPath, feedRowXPath, rss, startSiteServer, waitFor } from '../tests/e2e/support/reader.mjs';

const { values: options } = parseArgs({
  options: {
    rounds: { type: 'string', default: '3' },
    only: { type: 'string' },
    limit: { type: 'string', default: '120' },
    'prepare-only': { type: 'boolean', default: false },
  },
});
const rounds = Number(options.rounds);
const limitMs = Number(options.limit) * 1000;

const MiB = 1024 * 1024;
const words = (length) => 'lorem ipsum dolor sit amet '.repeat(Math.ceil(length / 27)).slice(0, length);
const ordinary = Array.from({ length: 40 }, (_, i) => `<h2>Part ${i + 1}</h2><p>${words(480)}</p>`).join('');
const CASES = [
  ['ordinary article, 20 KB', ordinary],
  ['ordinary words, 1 MB', `<p>${words(1_000_000)}</p>`],
  ['one word, 100,000 characters', `<p>${'M'.repeat(100_000)}</p>`],
  ['one word, 300,000 characters', `<p>${'M'.repeat(300_000)}</p>`],
  ['one word, 1,000,000 characters', `<p>${'M'.repeat(1_000_000)}</p>`],
  ['one base64 word, 1 MB, in a link', `<p>see <a href="https://example.test/">${Buffer.alloc(750_000, 7).toString('base64')}</a></p>`],
  ['one word, 9 MiB', `<p>${'M'.repeat(9 * MiB)}</p>`],
].filter(([name]) => !options.only || name.includes(options.only));
// The same markup cut into words just short of the limit: the sanitiser's work is the same, so the
// difference to the one-word cases is what cutting the long runs costs. Only prepared, never opened.
const nearLimitWords = (length) => `${'M'.repeat(16_000)} `.repeat(Math.ceil(length / 16_001)).slice(0, length);
const PREPARED_ONLY = [
  ['16,000-character words, 1 MB', `<p>${nearLimitWords(1_000_000)}</p>`],
  ['16,000-character words, 9 MiB', `<p>${nearLimitWords(9 * MiB)}</p>`],
].filter(([name]) => !options.only || name.includes(options.only));

// The page's own preparation, bundled for the window, so that it is timed where it runs.
async function preparationScript() {
  const result = await build({
    stdin: {
      contents: `import { prepareArticleHtml } from './src/lib/articleHtml.ts'; window.__benchPrepare = prepareArticleHtml;`,
      resolveDir: new URL('../ui/', import.meta.url).pathname,
      loader: 'ts',
    },
    bundle: true,
    format: 'iife',
    write: false,
    logLevel: 'silent',
  });
  return result.outputFiles[0].text;
}

// Click on the entry row, then frames until the reader holds the article box under this title and
// has painted it twice; a blocked main thread delays the frames, so the time includes layout.
const OPEN_AND_WAIT = `
  const [rowXPath, title, limit, done] = arguments;
  const row = document.evaluate(rowXPath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
  const t0 = performance.now();
  row.click();
  const shown = () => {
    const h1 = document.querySelector('article h1');
    const box = h1 && h1.textContent === title && h1.parentElement.querySelector('.article-content');
    return box && box.childNodes.length > 0 ? box : null;
  };
  const step = () => {
    const box = shown();
    if (!box) {
      if (performance.now() - t0 > limit) return done({ ms: null });
      return requestAnimationFrame(step);
    }
    const scroller = document.querySelector('article').parentElement;
    const wide = scroller.scrollWidth > scroller.clientWidth;
    requestAnimationFrame(() => requestAnimationFrame(() => done({ ms: performance.now() - t0, wide })));
  };
  step();`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => (ms === null ? `> ${options.limit} s` : `${Math.round(ms)} ms`);

const site = await startSiteServer();
site.feed(
  '/feeds/long.xml',
  rss({
    title: 'Long Words',
    link: site.url('/'),
    items: CASES.map(([name, content], i) => ({ title: name, link: site.url(`/missing/${i}`), content })),
  }),
);
// A short entry opened between the measured ones, so each open starts from a small reader.
site.feed(
  '/feeds/short.xml',
  rss({ title: 'Short', link: site.url('/short'), items: [{ title: 'Short note', link: site.url('/missing/short'), content: '<p>short</p>' }] }),
);

const app = await startApp();
const { driver } = app;
try {
  await driver.manage().window().setRect({ width: 1200, height: 800 });
  await waitForPage(driver);
  await driver.manage().setTimeouts({ script: limitMs + 60_000 });
  for (const path of ['/feeds/long.xml', '/feeds/short.xml']) {
    const added = await app.invoke('add_feed', { url: site.url(path) });
    if (!added.ok) throw new Error(`add_feed ${path}: ${added.error}`);
  }
  await driver.navigate().refresh();
  await waitForPage(driver);
  await driver.executeScript(await preparationScript());

  console.log(`article preparation in the page (median of ${rounds}):`);
  for (const [name, content] of [...CASES, ...PREPARED_ONLY]) {
    const times = [];
    for (let r = 0; r < rounds; r++) {
      times.push(
        await driver.executeScript(
          `const t0 = performance.now(); window.__benchPrepared = window.__benchPrepare(arguments[0]); const ms = performance.now() - t0; window.__benchPrepared = null; return ms;`,
          content,
        ),
      );
    }
    console.log(`  ${name.padEnd(34)} ${fmt(median(times))}`);
  }

  if (!options['prepare-only']) {
    const openFeed = async (label) => {
      await driver.executeScript(
        `document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.click();`,
        `${feedRowXPath(label)}//span[normalize-space(.)='${label}']`,
      );
      await waitFor(driver, `the ${label} list`, async () =>
        driver.executeScript(`return document.querySelectorAll('[role=article]').length > 0 && document.querySelector('[role=article] h3') !== null;`),
        60_000,
      );
    };
    console.log(`click to article shown in the reader, 1200 x 800 (median of ${rounds}):`);
    for (const [name] of CASES) {
      const times = [];
      let wide = false;
      for (let r = 0; r < rounds; r++) {
        await openFeed('Short');
        await driver.executeScript(`document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.click();`, entryXPath('Short note'));
        await waitFor(driver, 'the short note', async () =>
          driver.executeScript(`const h = document.querySelector('article h1'); return !!h && h.textContent === 'Short note' && !!document.querySelector('.article-content');`),
        );
        await openFeed('Long Words');
        const shown = await driver.executeAsyncScript(OPEN_AND_WAIT, entryXPath(name), name, limitMs);
        times.push(shown.ms);
        wide ||= !!shown.wide;
        if (shown.ms === null) break;
      }
      const ms = times.includes(null) ? null : median(times);
      console.log(`  ${name.padEnd(34)} ${fmt(ms)}${wide ? '  (reader scrolls sideways)' : ''}`);
      if (ms === null) break;
    }
  }
} finally {
  await app.stop();
  await site.close();
}
