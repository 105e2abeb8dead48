// The program as a desktop session meets it: the desktop's light or dark style, from the Settings
// portal on a private session bus or from GSettings where no portal runs, followed live by the
// theme "system" and ignored by "light" and "dark", a burst of changes included; and the web
// view's own context menu on article links and in a text field, opened with a real right-click,
// with the clipboard read and filled through xclip.
import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { startApp, waitForPage } from './harness.mjs';
import { png } from './support/feeds.mjs';
import { capture, invokeHeadless, waitFor, windowsNamed, xdotool } from './support/x11.mjs';

// What a test started ends with it, so that the next test finds only its own window and bus.
const cleanups = [];
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

async function tempDir() {
  const dir = await mkdtemp(join(tmpdir(), 'quillpost-desktop-'));
  cleanups.push(() => rm(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 }));
  return dir;
}

// Lines of a child's standard output, as they come.
function lines(child) {
  const seen = [];
  const waiting = [];
  let rest = '';
  child.stdout.on('data', (data) => {
    rest += data;
    let at;
    while ((at = rest.indexOf('\n')) >= 0) {
      seen.push(rest.slice(0, at));
      rest = rest.slice(at + 1);
      for (const w of waiting.splice(0)) w();
    }
  });
  // `wanted`: a line, or a test of the lines seen so far.
  const saw = async (wanted, timeout = 10000) => {
    const deadline = Date.now() + timeout;
    while (typeof wanted === 'function' ? !wanted(seen) : !seen.includes(wanted)) {
      if (Date.now() > deadline || child.exitCode !== null) throw new Error(`no "${wanted}" from the child`);
      await new Promise((resolve) => {
        waiting.push(resolve);
        setTimeout(resolve, 200);
      });
    }
  };
  saw.count = () => seen.length;
  return saw;
}

function stopChild(child) {
  return async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await once(child, 'exit');
    }
  };
}

// A session bus of the test's own, with no services to start on demand.
async function startSessionBus() {
  const dir = await tempDir();
  const config = join(dir, 'bus.conf');
  await writeFile(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  const bus = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  cleanups.push(stopChild(bus));
  let out = '';
  bus.stdout.on('data', (d) => (out += d));
  await waitFor('the session bus', async () => out.includes('\n'), 10000);
  return out.trim();
}

function program() {
  const bin = process.env.QUILLPOST_BIN;
  if (!bin) throw new Error('QUILLPOST_BIN must name the built program (make test-e2e sets it)');
  return bin;
}

// The stand-in portal is built beside the program: build/tools/settings-portal-stub/.
async function startPortal(address, scheme) {
  const stub = join(dirname(program()), '../../tools/settings-portal-stub/settings-portal-stub');
  const child = spawn(stub, [String(scheme)], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  cleanups.push(stopChild(child));
  const saw = lines(child);
  await saw('ready');
  return {
    async set(value) {
      child.stdin.write(`${value}\n`);
      await saw(`changed ${value}`);
    },
    // Sends the values at the given rate, in steps of 10 ms; resolves once the stub has sent them.
    async burst(values, perSecond) {
      const before = saw.count();
      const step = Math.max(1, Math.round(perSecond / 100));
      const started = Date.now();
      for (let sent = 0; sent < values.length; sent += step) {
        child.stdin.write(values.slice(sent, sent + step).map((value) => `${value}\n`).join(''));
        const due = started + ((sent + step) / perSecond) * 1000;
        await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - Date.now())));
      }
      await saw((seen) => seen.length >= before + values.length, 30000);
      return Date.now() - started;
    },
  };
}

const NO_PREFERENCE = 0;
const DARK = 1;
const LIGHT = 2;

// What the page shows and what the web view tells it of the desktop.
const look = (driver) =>
  driver.executeScript(
    `return { dark: document.documentElement.classList.contains('dark'),
              desktopDark: matchMedia('(prefers-color-scheme: dark)').matches };`,
  );

async function settles(driver, what, wanted) {
  let last;
  try {
    await waitFor(what, async () => {
      last = await look(driver);
      return last.dark === wanted.dark && last.desktopDark === wanted.desktopDark;
    }, 5000);
  } catch (error) {
    throw new Error(`${error.message}: the page shows ${JSON.stringify(last)}`);
  }
}

async function restartWithTheme(app, theme) {
  assert.deepEqual(await app.invoke('set_setting', { key: 'theme', value: theme }), { ok: true, value: null });
  await app.driver.navigate().refresh();
  await waitForPage(app.driver);
}

// The program on a session bus of its own where the portal answers with `scheme`, its page shown.
async function startWithPortal(scheme) {
  const address = await startSessionBus();
  const portal = await startPortal(address, scheme);
  const app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: address } });
  cleanups.push(() => app.stop());
  await waitForPage(app.driver);
  return { app, portal };
}

test('theme "system" follows the portal\'s colour scheme live; "light" and "dark" ignore it', async () => {
  const { app, portal } = await startWithPortal(DARK);

  await settles(app.driver, 'a dark start', { dark: true, desktopDark: true });
  await portal.set(LIGHT);
  await settles(app.driver, 'the light style', { dark: false, desktopDark: false });
  await portal.set(DARK);
  await settles(app.driver, 'the dark style again', { dark: true, desktopDark: true });
  // No preference: GTK's own default, light here.
  await portal.set(NO_PREFERENCE);
  await settles(app.driver, 'no preference', { dark: false, desktopDark: false });

  await restartWithTheme(app, 'light');
  await portal.set(DARK);
  await settles(app.driver, 'a dark desktop under "light"', { dark: false, desktopDark: true });

  await restartWithTheme(app, 'dark');
  await portal.set(LIGHT);
  await settles(app.driver, 'a light desktop under "dark"', { dark: true, desktopDark: false });
});

test('a burst of colour-scheme changes leaves the window answering, and it ends on the last one', async () => {
  const { app, portal } = await startWithPortal(LIGHT);
  await settles(app.driver, 'a light start', { dark: false, desktopDark: false });

  // A call through the bridge, page to program and back.
  const call = async () => {
    const started = Date.now();
    assert.deepEqual(await app.invoke('get_setting', { key: 'theme' }), { ok: true, value: null });
    return Date.now() - started;
  };
  // 1,000 changes a second for three seconds, dark and light by turns, the last one dark.
  const values = Array.from({ length: 3000 }, (_, i) => (i % 2 === 0 ? LIGHT : DARK));
  let sending = true;
  const sent = portal.burst(values, 1000).finally(() => (sending = false));
  const during = [];
  while (sending) during.push(await call());
  const sentIn = await sent;
  await settles(app.driver, 'the last value', { dark: true, desktopDark: true });
  const after = await call();
  console.log(`${values.length} changes sent in ${sentIn} ms; ${during.length} calls meanwhile, the slowest ` +
    `${Math.max(...during)} ms; one after in ${after} ms`);
  assert.ok(during.length > 0 && Math.max(...during, after) < 1000, `calls took ${during.join(', ')} and ${after} ms`);
});

test('where no portal runs, GSettings\' colour scheme is read and followed', async () => {
  const address = await startSessionBus();
  const config = await tempDir();
  const keyfile = join(config, 'glib-2.0', 'settings', 'keyfile');
  await mkdir(dirname(keyfile), { recursive: true });
  const scheme = (word) => writeFile(keyfile, `[org/gnome/desktop/interface]\ncolor-scheme='${word}'\n`);
  await scheme('prefer-dark');
  const app = await startApp({
    env: { DBUS_SESSION_BUS_ADDRESS: address, GSETTINGS_BACKEND: 'keyfile', XDG_CONFIG_HOME: config },
  });
  cleanups.push(() => app.stop());
  await waitForPage(app.driver);

  await settles(app.driver, 'a dark start', { dark: true, desktopDark: true });
  await scheme('default');
  await settles(app.driver, 'the default style', { dark: false, desktopDark: false });
  await scheme('prefer-dark');
  await settles(app.driver, 'the dark style again', { dark: true, desktopDark: true });
});

// --- The context menu, with real input and no WebDriver.

const THUMBNAIL = '00ff00';
const FOCUS_RING = '2b7fff'; // blue-500, the border of a focused field
// The article's linked pictures: where each link points as written, and where it leads from the
// entry (its address is `${base}/story`).
const LINKS = [
  { colour: 'ff0000', href: (base) => `${base}/elsewhere?from=menu`, opens: (base) => `${base}/elsewhere?from=menu` },
  { colour: '0000ff', href: () => '/rel/fallback', opens: (base) => `${base}/rel/fallback` },
  { colour: 'ffff00', href: () => '#section', opens: (base) => `${base}/story#section` },
];

// A feed with one entry, and the pictures; every request's path is kept in `hits`.
async function startArticleServer() {
  const hits = [];
  const server = createServer((req, res) => {
    hits.push(req.url);
    const icon = /^\/icons\/([0-9a-f]{6})\.png$/.exec(req.url);
    if (icon) {
      const colour = [...Buffer.from(icon[1], 'hex')];
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(png(48, 48, () => colour));
    } else if (req.url === '/feed.xml') {
      res.writeHead(200, { 'content-type': 'application/rss+xml' });
      res.end(`<?xml version="1.0"?><rss version="2.0" xmlns:media="http://search.yahoo.com/mrss/"><channel>
        <title>Linked</title><link>${base}/</link><description>d</description>
        <item><title>The linked story</title><link>${base}/story</link><guid>story</guid>
          <description>Summary</description><media:thumbnail url="${base}/icons/${THUMBNAIL}.png"/></item>
        </channel></rss>`);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  cleanups.push(() => new Promise((resolve) => server.close(resolve)));
  return { base, hits };
}

const run = promisify(execFile);

// The clipboard holds the text for as long as the test runs (xclip serves it in the foreground).
async function fillClipboard(text) {
  const child = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
  cleanups.push(stopChild(child));
  child.stdin.end(text);
  await waitFor('the clipboard', async () => (await readClipboard()) === text, 5000);
}

async function readClipboard() {
  try {
    return (await run('xclip', ['-selection', 'clipboard', '-o'])).stdout;
  } catch {
    return null; // nothing owns the clipboard
  }
}

// The program as a user starts it, with a recording desktop opener and its log on a pipe.
async function startLoggedApp(seed) {
  const dir = await tempDir();
  const dataHome = join(dir, 'data');
  const bin = join(dir, 'bin');
  const opened = join(dir, 'opened.txt');
  await mkdir(dataHome);
  await mkdir(bin);
  await writeFile(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opened}"\n`, { mode: 0o755 });
  await seed((requests) => invokeHeadless(dataHome, requests));
  // Without the desktop's session bus, as every e2e program starts: its portal and colours stay out.
  const { DBUS_SESSION_BUS_ADDRESS: _bus, ...inherited } = process.env;
  const child = spawn(program(), [], {
    env: {
      ...inherited,
      XDG_DATA_HOME: dataHome,
      PATH: `${bin}:${process.env.PATH}`,
      QUILLPOST_LOG: 'quillpost_lib::framework::context_menu=debug',
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  cleanups.push(stopChild(child));
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  const [window] = await waitFor('the main window', async () => {
    const ids = await windowsNamed('^Quillpost$');
    return ids.length > 0 ? ids : null;
  });
  return {
    window,
    menus: () => [...log.matchAll(/Context menu: (.*)/g)].map((m) => m[1]),
    opened: async () => (await readFile(opened, 'utf8').catch(() => '')).split('\n').filter(Boolean),
  };
}

async function clickAt(window, { x, y }, button = 1) {
  await xdotool('mousemove', '--window', window, x, y);
  await xdotool('click', button);
}

const shown = (window, colour) =>
  waitFor(`the ${colour} picture`, async () => (await capture(window)).find(colour), 15000).catch(async (error) => {
    await (await capture(window)).save(join(process.cwd(), 'build', 'e2e-screenshots', 'desktop-failure.png'));
    throw error;
  });

// Picks an item of the open menu by its place, as the keyboard does.
async function choose(place) {
  await xdotool('key', ...Array(place).fill('Down'), 'Return');
}

test('a real right-click offers "Open Link" and "Copy Link Location" on a link, both naming what a click opens; "Copy" on a selection, nothing elsewhere', async () => {
  const { base } = await startArticleServer();
  const app = await startLoggedApp(async (invoke) => {
    await invoke([{ cmd: 'add_feed', args: { url: `${base}/feed.xml` } }]);
    const [entries] = await invoke([{ cmd: 'list_entries', args: { filter: {} } }]);
    await invoke([{
      cmd: 'save_entry_content',
      args: {
        entryId: entries[0].id,
        content: '<p>Before the link.</p>' +
          LINKS.map(({ colour, href }) =>
            `<p><a href="${href(base)}"><img src="${base}/icons/${colour}.png" width="48" height="48"></a></p>`).join('') +
          '<p>After the link.</p>',
      },
    }]);
  });

  // "All Articles" is the sidebar's first view, once the page is there to take the click; the
  // entry's thumbnail then opens the reader.
  const thumbnail = await waitFor('the entry list', async () => {
    await clickAt(app.window, { x: 75, y: 62 });
    await new Promise((resolve) => setTimeout(resolve, 300));
    return (await capture(app.window)).find(THUMBNAIL);
  }, 15000);
  await clickAt(app.window, thumbnail);

  // Each link names one address, whichever way it is taken: the menu's copy, its "Open Link" and
  // a left click (a relative link and a fragment resolve against the entry, as a click does).
  const expected = [];
  let first;
  for (const { colour, opens } of LINKS) {
    const link = await shown(app.window, colour);
    first ??= link;
    const menus = app.menus().length;
    await clickAt(app.window, link, 3);
    await waitFor('the menu', async () => app.menus().length === menus + 1, 5000);
    assert.deepEqual(app.menus().slice(menus), ['Open Link, Copy Link Location'], colour);
    await choose(2);
    await waitFor(`the copied address of ${colour}`, async () => (await readClipboard()) === opens(base), 5000);

    await clickAt(app.window, link, 3);
    await waitFor('the menu again', async () => app.menus().length === menus + 2, 5000);
    if (expected.length === 0) {
      // The menu opens at the pointer; its first item is right under it.
      await xdotool('mousemove_relative', '--', 20, 12);
      await xdotool('click', 1);
    } else {
      await choose(1);
    }
    expected.push(opens(base));
    await waitFor(`${colour} at the opener`, async () => (await app.opened()).length === expected.length, 5000);

    await clickAt(app.window, link);
    expected.push(opens(base));
    await waitFor(`${colour} clicked`, async () => (await app.opened()).length === expected.length, 5000);
    assert.deepEqual(await app.opened(), expected);
  }

  // A selected word: "Before", on the line above the first picture.
  const menus = app.menus().length;
  const word = { x: first.x - 6, y: first.y - 50 };
  await xdotool('mousemove', '--window', app.window, word.x, word.y);
  await xdotool('click', '--repeat', 2, '--delay', 80, 1);
  await clickAt(app.window, word, 3);
  await waitFor('the selection menu', async () => app.menus().length === menus + 1, 5000);
  await xdotool('key', 'Escape');
  // Where the engine would offer only navigation and reloading, no menu shows at all.
  await clickAt(app.window, { x: first.x + 300, y: first.y + 300 });
  await clickAt(app.window, { x: first.x + 300, y: first.y + 300 }, 3);
  await waitFor('the empty menu', async () => app.menus().length === menus + 2, 5000);
  assert.deepEqual(app.menus().slice(menus), ['Copy', 'none']);
  assert.deepEqual(await app.opened(), expected, 'nothing else went to the opener');
});

test('a real right-click in the Add Feed field offers the editing actions, and Paste pastes the clipboard', async () => {
  const { base, hits } = await startArticleServer();
  const app = await startLoggedApp(async () => {});
  const pasted = `${base}/feed.xml?pasted`;
  await fillClipboard(pasted);

  // The dialog's shortcut, once the page is there to take it; its field has the focus ring. The
  // key is pressed again only while no backdrop dims the window: the frame with the dialog can
  // reach the screen late, and a click on the open dialog would take the focus from its field.
  const dimmed = async () => (await capture(app.window)).rgb(1000, 700)[0] < 200;
  const field = await waitFor('the Add Feed dialog', async () => {
    if (!(await dimmed())) {
      await clickAt(app.window, { x: 1000, y: 700 });
      await xdotool('key', 'a');
      await waitFor('the backdrop', dimmed, 3000).catch(() => {});
    }
    return (await capture(app.window)).find(FOCUS_RING);
  }, 15000);

  await clickAt(app.window, field, 3);
  await waitFor('the menu', async () => app.menus().length === 1, 5000);
  // An empty field: nothing to cut, copy or delete, the clipboard's text to paste.
  assert.deepEqual(app.menus(), ['Cut (disabled), Copy (disabled), Paste, Delete (disabled), Select All']);
  await choose(1);
  // The text pasted, selected, and its menu again: now all can be taken.
  await xdotool('key', 'ctrl+a');
  await clickAt(app.window, field, 3);
  await waitFor('the second menu', async () => app.menus().length === 2, 5000);
  assert.deepEqual(app.menus()[1], 'Cut, Copy, Paste, Delete, Select All');
  await xdotool('key', 'Escape');
  // What the field holds is what the dialog adds.
  await xdotool('key', 'Return');
  await waitFor('the pasted address fetched', async () => hits.includes('/feed.xml?pasted'), 10000);
});
