// Starts the real program under the current DISPLAY through WebKitWebDriver, with a data directory
// and a recording stand-in for the desktop opener of its own, and hands back a WebDriver session.
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, writeFile, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import { Builder, until, By } from 'selenium-webdriver';

export { By, until };

const DRIVER = process.env.WEBKIT_WEBDRIVER || '/usr/bin/WebKitWebDriver';

function program() {
  const bin = process.env.QUILLPOST_BIN;
  if (!bin) throw new Error('QUILLPOST_BIN must name the built program (make test-e2e sets it)');
  return bin;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(port, child) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

function killGroup(child) {
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    // already gone
  }
}

// The opener stand-in appends each URL it is given, one per line.
const OPENER_STUB = `#!/bin/sh
printf '%s\\n' "$1" >> "$QUILLPOST_E2E_OPENED"
`;

/** The caller's cache folder, which a program keeps when it is given a home of its own. */
export function callerCache() {
  return process.env.XDG_CACHE_HOME || join(homedir(), '.cache');
}

// Options: `env`, more environment for the program; `dataHome`, an existing data directory to use
// (a restart on the same data; it is left in place by stop); `binary`, a program to start instead
// of QUILLPOST_BIN.
export async function startApp({ env = {}, dataHome: givenDataHome, binary } = {}) {
  const dir = await mkdtemp(join(tmpdir(), 'quillpost-e2e-'));
  const dataHome = givenDataHome ?? join(dir, 'data');
  const bin = join(dir, 'bin');
  const openedLog = join(dir, 'opened.txt');
  if (!givenDataHome) await mkdir(dataHome);
  await mkdir(bin);
  await writeFile(join(bin, 'xdg-open'), OPENER_STUB, { mode: 0o755 });

  // The desktop's session bus stays out: its colour scheme would turn the page dark under tests
  // that read colours. A test that wants a bus names its own in `env`.
  const { DBUS_SESSION_BUS_ADDRESS: _bus, ...inherited } = process.env;
  const port = await freePort();
  // The driver starts the program, which inherits this environment. Both go into a process group
  // of their own, so that stop ends the program even when it outlives its session.
  const child = spawn(DRIVER, [`--port=${port}`], {
    detached: true,
    env: {
      ...inherited,
      // A home and settings of its own (GTK's, dconf's); the caches stay the caller's, which
      // keeps Mesa's compiled shaders from one start to the next.
      HOME: dir,
      XDG_CONFIG_HOME: join(dir, 'config'),
      XDG_CACHE_HOME: callerCache(),
      XDG_DATA_HOME: dataHome,
      PATH: `${bin}:${process.env.PATH}`,
      QUILLPOST_E2E_OPENED: openedLog,
      ...env,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  child.stderr.on('data', (d) => (driverLog += d));
  await waitForDriver(port, child);

  let driver;
  try {
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: 'Quillpost',
        'webkitgtk:browserOptions': { binary: binary ?? program(), args: ['--automation'] },
      })
      .build();
  } catch (e) {
    killGroup(child);
    throw new Error(`${e.message}\n${driverLog}`);
  }

  return {
    driver,
    dataHome,
    // The URLs the program handed to the desktop opener so far.
    async opened() {
      try {
        return (await readFile(openedLog, 'utf8')).split('\n').filter(Boolean);
      } catch {
        return [];
      }
    },
    // Calls the bridge from the page; resolves with {ok, value} or {ok: false, error}.
    invoke(cmd, args) {
      return driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         window.__QUILLPOST_IPC__.invoke(arguments[0], arguments[1])
           .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
        cmd,
        args ?? {},
      );
    },
    async stop() {
      try {
        await driver.quit();
      } catch {
        // the program may already be gone
      }
      killGroup(child);
      // The program may still be writing its data home as it ends on SIGTERM.
      await rm(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
}

// Waits until the page's root element has rendered something.
export async function waitForPage(driver) {
  await driver.wait(async () => {
    return driver.executeScript(
      `const root = document.getElementById('root');
       return !!(window.__QUILLPOST_IPC__ && root && root.childElementCount > 0);`,
    );
  }, 10000);
}
