// Real input for the real window: the program started as a user starts it (no WebDriver, no
// automation mode), seeded through the headless command runner, driven with xdotool and looked at
// through xwd screen captures and xprop, all under the current DISPLAY.
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { png } from './feeds.mjs';
import { callerCache } from '../harness.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function program() {
  const bin = process.env.QUILLPOST_BIN;
  if (!bin) throw new Error('QUILLPOST_BIN must name the built program (make test-e2e sets it)');
  return bin;
}

// The runner is built beside the program: build/src/app/quillpost, build/tools/quillpost-invoke/.
function runner() {
  return process.env.QUILLPOST_INVOKE_BIN ?? join(dirname(program()), '../../tools/quillpost-invoke/quillpost-invoke');
}

/** Runs commands on the data directory's database, one at a time; resolves with their values. */
export async function invokeHeadless(dataHome, requests) {
  const child = spawn(runner(), [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  for (const request of requests) child.stdin.write(JSON.stringify(request) + '\n');
  child.stdin.end();
  await new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', resolve);
  });
  const answers = out
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .filter((line) => !('event' in line));
  return answers.map((answer, i) => {
    if (!answer.ok) throw new Error(`${requests[i].cmd} failed: ${answer.error}`);
    return answer.value;
  });
}

export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args.map(String));
  return stdout.trim();
}

/** The named properties of a window as xprop prints them; empty once the window is gone. */
export async function xprop(id, ...names) {
  try {
    return (await run('xprop', ['-id', String(id), ...names])).stdout;
  } catch {
    return '';
  }
}

/** Ids of the visible windows whose title matches the pattern (an xdotool regular expression). */
export async function windowsNamed(pattern) {
  try {
    return (await xdotool('search', '--onlyvisible', '--name', pattern)).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits with 1 when nothing matches
  }
}

export async function waitFor(what, condition, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(150);
  }
}

/**
 * The program in a fresh data directory; `seed(invoke)` fills the database first, through
 * `invoke(requests)`. `window` is the program's X window id.
 */
export async function startRealApp(seed = async () => {}) {
  const dir = await mkdtemp(join(tmpdir(), 'quillpost-x11-'));
  const dataHome = join(dir, 'data');
  await mkdir(dataHome);
  await seed((requests) => invokeHeadless(dataHome, requests));
  // Without the desktop's session bus, whose colour scheme would change the colours read back.
  const { DBUS_SESSION_BUS_ADDRESS: _bus, ...inherited } = process.env;
  const child = spawn(program(), [], {
    detached: true,
    // A home and settings of its own, the caller's caches (as startApp gives).
    env: { ...inherited, HOME: dir, XDG_CONFIG_HOME: join(dir, 'config'), XDG_CACHE_HOME: callerCache(), XDG_DATA_HOME: dataHome },
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  // The program ends on SIGTERM as on closing its window, writing its data home on the way out:
  // the folder goes only once the process has.
  const stop = async () => {
    const signal = (name) => {
      try {
        process.kill(-child.pid, name);
      } catch {
        // already gone
      }
    };
    signal('SIGTERM');
    const timer = setTimeout(() => signal('SIGKILL'), 10000);
    await exited;
    clearTimeout(timer);
    await rm(dir, { recursive: true, force: true });
  };
  try {
    const [window] = await waitFor('the main window', async () => {
      const ids = await windowsNamed('^Quillpost$');
      return ids.length > 0 ? ids : null;
    });
    return { window, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** A capture of one window: its size and the colour of a pixel as "rrggbb". */
export async function capture(window) {
  const { stdout } = await run('xwd', ['-silent', '-id', String(window)], {
    encoding: 'buffer',
    maxBuffer: 64 * 1024 * 1024,
  });
  const field = (i) => stdout.readUInt32BE(i * 4);
  const headerSize = field(0);
  const [width, height] = [field(4), field(5)];
  const byteOrder = field(7); // 0: least significant byte first
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const masks = [field(13 + 1), field(13 + 2), field(13 + 3)];
  const colours = field(19);
  if (bitsPerPixel !== 32) throw new Error(`xwd gave ${bitsPerPixel} bits per pixel`);
  const data = headerSize + colours * 12;
  const shift = (mask) => 31 - Math.clz32(mask & -mask);
  // Every pixel as 0xrrggbb, read once.
  const pixels = new Uint32Array(width * height);
  const [rm, gm, bm] = masks;
  const [rs, gs, bs] = masks.map(shift);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const offset = data + y * bytesPerLine + x * 4;
      const raw = byteOrder === 0 ? stdout.readUInt32LE(offset) : stdout.readUInt32BE(offset);
      pixels[y * width + x] = (((raw & rm) >>> rs) << 16) | (((raw & gm) >>> gs) << 8) | ((raw & bm) >>> bs);
    }
  }
  const at = (x, y) => pixels[y * width + x];
  const rgb = (x, y) => [at(x, y) >> 16, (at(x, y) >> 8) & 0xff, at(x, y) & 0xff];
  return {
    width,
    height,
    rgb,
    colour: (x, y) => at(x, y).toString(16).padStart(6, '0'),
    /** The centre of the pixels of exactly this colour, or null. */
    find(hex) {
      const wanted = parseInt(hex, 16);
      let [sx, sy, n] = [0, 0, 0];
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          if (at(x, y) === wanted) [sx, sy, n] = [sx + x, sy + y, n + 1];
        }
      }
      return n === 0 ? null : { x: Math.round(sx / n), y: Math.round(sy / n), count: n };
    },
    /** How many pixels of this colour lie in the box. */
    count(hex, [x0, y0, x1, y1]) {
      const wanted = parseInt(hex, 16);
      let n = 0;
      for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (at(x, y) === wanted) n++;
      return n;
    },
    /** Writes the capture as a PNG, for a person to look at after a failure. */
    async save(path) {
      await mkdir(dirname(path), { recursive: true });
      await writeFile(path, png(width, height, rgb));
    },
  };
}
