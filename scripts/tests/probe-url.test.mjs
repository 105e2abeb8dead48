// The development-server probe of scripts/dev.sh against loopback listeners of each kind: one that
// answers, none at all, one that accepts and then says nothing, one that stops half-way through
// its answer. The probe must come back in every case, with a status that tells them apart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import http from 'node:http';
import net from 'node:net';
import { fileURLToPath } from 'node:url';

const probe = fileURLToPath(new URL('../probe-url.mjs', import.meta.url));
const timeoutMs = 500;

// Exit status and output of the probe; the test's own limit is far above the probe's.
async function runProbe(url) {
  const child = spawn(process.execPath, [probe, url, String(timeoutMs)], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const killer = setTimeout(() => child.kill('SIGKILL'), 20 * timeoutMs);
  const [code, signal] = await once(child, 'exit');
  clearTimeout(killer);
  assert.equal(signal, null, `the probe of ${url} did not come back; its output: ${output}`);
  return { code, output };
}

// The URL of a listener at ADDRESS, named by HOST ("localhost" or the address itself).
async function listen(server, address = '127.0.0.1', host = address) {
  server.listen(0, address);
  await once(server, 'listening');
  return `http://${net.isIPv6(host) ? `[${host}]` : host}:${server.address().port}/`;
}

// Whether this host has the IPv6 loopback address.
async function hasIpv6Loopback() {
  const server = net.createServer();
  try {
    server.listen(0, '::1');
    await once(server, 'listening');
    server.close();
    return true;
  } catch {
    return false;
  }
}

const servers = {
  'an HTTP server': () => http.createServer((_req, res) => res.end('page')),
  'an HTTP server answering 404': () => http.createServer((_req, res) => { res.statusCode = 404; res.end(); }),
  'a listener that never answers': () => net.createServer(() => {}),
  'a listener that stops inside the headers': () =>
    net.createServer((socket) => socket.write('HTTP/1.1 200 OK\r\nContent-Length: 10\r\n')),
  // The probe needs the headers only: a body that never ends must not keep it.
  'an HTTP server whose body never ends': () =>
    http.createServer((_req, res) => {
      res.write('x');
      const timer = setInterval(() => res.write('x'.repeat(65536)), 1);
      res.on('close', () => clearInterval(timer));
    }),
  'a listener that speaks no HTTP': () => net.createServer((socket) => socket.write('SSH-2.0-other\r\n\r\n')),
};
const cases = [
  { name: 'an HTTP server', status: 0 },
  { name: 'an HTTP server answering 404', status: 0 },
  { name: 'nothing listening', status: 1 },
  { name: 'a listener that never answers', status: 2, says: /does not answer within/ },
  { name: 'a listener that stops inside the headers', status: 2, says: /does not answer within/ },
  { name: 'an HTTP server whose body never ends', status: 0 },
  { name: 'a listener that speaks no HTTP', status: 3, says: /not in HTTP/ },
  // The window asks both loopback addresses for "localhost", whatever the hosts file says: a server
  // on ::1 alone holds the address too.
  { name: 'an HTTP server', at: '::1', as: 'localhost', status: 0 },
  { name: 'a listener that never answers', at: '::1', as: 'localhost', status: 2, says: /\[::1\] but does not answer/ },
  { name: 'an HTTP server', at: '127.0.0.1', as: 'localhost', status: 0 },
  { name: 'nothing listening', at: '::1', as: 'localhost', status: 1 },
];
const ipv6 = await hasIpv6Loopback();

for (const c of cases) {
  const where = c.at ? ` on ${c.at}, asked as ${c.as}` : '';
  test(`probe: ${c.name}${where}`, { skip: c.at === '::1' && !ipv6 && 'no IPv6 loopback here' }, async () => {
    const sockets = new Set();
    let server;
    let url;
    if (servers[c.name]) {
      server = servers[c.name]();
      server.on('connection', (s) => {
        sockets.add(s);
        // The probe gives up and goes; a reset from it is what these listeners expect.
        s.on('error', () => {});
      });
      url = await listen(server, c.at, c.as);
    } else {
      // A port that was just free: nothing listens there.
      const placeholder = net.createServer();
      url = await listen(placeholder, c.at, c.as);
      placeholder.close();
      await once(placeholder, 'close');
    }
    try {
      const { code, output } = await runProbe(url);
      assert.equal(code, c.status, output);
      if (c.says) assert.match(output, c.says);
    } finally {
      for (const s of sockets) s.destroy();
      server?.close();
    }
  });
}
