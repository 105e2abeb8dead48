// make dev (scripts/dev.sh) when its Vite dev server dies under a running window: it says so once
// and ends, closing the window, within a few seconds. Run in a copy of the scripts whose page
// build, program build, Vite and program are stand-ins (so no real build is needed); the probe
// and dev.sh itself are the real ones.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const scripts = fileURLToPath(new URL('..', import.meta.url));

async function freePort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

async function executable(path, text) {
  await writeFile(path, text);
  await chmod(path, 0o755);
}

// Resolves once FILE exists (the stand-ins write their pid there), or rejects after LIMIT ms.
async function waitForFile(file, limitMs, child, output) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    try {
      return (await readFile(file, 'utf8')).trim();
    } catch {}
    if (child.exitCode !== null) throw new Error(`dev.sh ended early (${child.exitCode}): ${output()}`);
    if (Date.now() > deadline) throw new Error(`no ${file} after ${limitMs} ms: ${output()}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const alive = (pid) => {
  try {
    process.kill(Number(pid), 0);
    return true;
  } catch {
    return false;
  }
};

test('make dev says the Vite dev server ended, and ends with the window', async () => {
  const root = await mkdtemp(join(tmpdir(), 'quillpost-dev-'));
  let program;
  try {
    const port = await freePort();
    await mkdir(join(root, 'scripts'));
    await mkdir(join(root, 'config'));
    await mkdir(join(root, 'ui/node_modules/.bin'), { recursive: true });
    await mkdir(join(root, 'build-dev/src/app'), { recursive: true });
    await copyFile(join(scripts, 'dev.sh'), join(root, 'scripts/dev.sh'));
    await copyFile(join(scripts, 'probe-url.mjs'), join(root, 'scripts/probe-url.mjs'));
    await writeFile(join(root, 'config/app_identity.h'), `inline constexpr std::string_view kDevServerUrl = "http://127.0.0.1:${port}";\n`);
    await executable(join(root, 'scripts/build-ui.sh'), '#!/bin/sh\n');
    await executable(join(root, 'scripts/build.sh'), '#!/bin/sh\n');
    await executable(
      join(root, 'ui/node_modules/.bin/vite'),
      `#!${process.execPath}
require('node:fs').writeFileSync('../vite.pid', String(process.pid));
require('node:http').createServer((_q, s) => s.end('page')).listen(${port}, '127.0.0.1');
`,
    );
    // The window stand-in: ends on SIGTERM as the program does.
    await executable(join(root, 'build-dev/src/app/quillpost'), `#!/bin/sh\necho $$ > "${root}/program.pid"\nexec sleep 600\n`);

    const child = spawn('bash', [join(root, 'scripts/dev.sh')], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    const exited = once(child, 'exit');
    const vite = await waitForFile(join(root, 'vite.pid'), 20000, child, () => out);
    program = await waitForFile(join(root, 'program.pid'), 20000, child, () => out);

    process.kill(Number(vite), 'SIGKILL');
    const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
    const [code, signal] = await exited;
    clearTimeout(killer);
    assert.equal(signal, null, `dev.sh did not end within 5 s of Vite's end; its output: ${out}`);
    assert.equal(code, 1, out);
    assert.equal(out.match(/the Vite dev server .* ended/g)?.length, 1, out);
    assert.equal(alive(program), false, 'the window outlived the session');
  } finally {
    if (program && alive(program)) process.kill(Number(program), 'SIGKILL');
    await rm(root, { recursive: true, force: true });
  }
});
