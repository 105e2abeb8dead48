// node scripts/probe-url.mjs URL [TIMEOUT_MS]: whether something serves URL, at every address its
// host resolves to. Exit status 0: an HTTP answer came (any status), and nothing but HTTP servers
// at the other addresses; 1: nothing listens at any of them; 2: something took the connection but sent no whole
// header within the time (default 3000 ms); 3: something answered, but not in HTTP. Each status
// but 0 and 1 says on standard error what it met, and where.
//
// "localhost" (and names under it) is the loopback addresses whatever the hosts file says: the
// window's resolver (GLib) answers 127.0.0.1 and ::1 for it, so a server on either one gets the
// window's requests.
import dns from 'node:dns/promises';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';

const [url, timeoutArg] = process.argv.slice(2);
const timeoutMs = Number(timeoutArg ?? 3000);
let target;
try {
  target = new URL(url);
} catch {
  target = null;
}
if (!target || !Number.isFinite(timeoutMs) || timeoutMs <= 0) {
  console.error('usage: node scripts/probe-url.mjs URL [TIMEOUT_MS]');
  process.exit(64);
}

// Codes that say nothing listens at an address (a host without IPv6 cannot reach ::1 at all).
const FREE = new Set(['ECONNREFUSED', 'EADDRNOTAVAIL', 'ENETUNREACH', 'EHOSTUNREACH', 'EAFNOSUPPORT']);

async function addresses(host) {
  const bare = host.replace(/^\[|\]$/g, '');
  if (net.isIP(bare)) return [bare];
  const found = new Set();
  if (bare === 'localhost' || bare.endsWith('.localhost')) {
    found.add('127.0.0.1');
    found.add('::1');
  }
  try {
    for (const { address } of await dns.lookup(bare, { all: true })) found.add(address);
  } catch (error) {
    if (found.size === 0) {
      console.error(`${url}: ${bare} does not resolve (${error.code ?? error.message})`);
      process.exit(3);
    }
  }
  return [...found];
}

// One address: { status, says }. The headers are enough to know that something serves; the body is
// never read, so a sender that never stops costs nothing.
function probe(address) {
  return new Promise((resolve) => {
    const client = target.protocol === 'https:' ? https : http;
    const where = net.isIPv6(address) ? `[${address}]` : address;
    const request = client.request({
      host: address,
      port: target.port || (target.protocol === 'https:' ? 443 : 80),
      path: `${target.pathname}${target.search}`,
      headers: { host: target.host },
      servername: target.hostname,
      rejectUnauthorized: false,
    });
    const timer = setTimeout(() => {
      request.destroy();
      resolve({ status: 2, says: `${url} accepts connections at ${where} but does not answer within ${timeoutMs} ms` });
    }, timeoutMs);
    request.on('response', (response) => {
      clearTimeout(timer);
      response.destroy();
      resolve({ status: 0 });
    });
    request.on('error', (error) => {
      clearTimeout(timer);
      if (FREE.has(error.code)) resolve({ status: 1 });
      else resolve({ status: 3, says: `${url} answers at ${where}, but not in HTTP (${error.message})` });
    });
    request.end();
  });
}

const results = await Promise.all((await addresses(target.hostname)).map(probe));
// Something other than a server holds an address: that says most. Then a server at one address.
const worst = results.find((r) => r.status === 2 || r.status === 3);
if (worst) {
  console.error(worst.says);
  process.exit(worst.status);
}
process.exit(results.some((r) => r.status === 0) ? 0 : 1);
