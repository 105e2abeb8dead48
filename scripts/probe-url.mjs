// node scripts/probe-url.mjs URL [TIMEOUT_MS]: whether something serves URL. Exit status 0: an HTTP
// answer came (any status); 1: nothing listens there; 2: something took the connection but sent no
// whole header within the time (default 3000 ms); 3: something answered, but not in HTTP. Each
// status but 0 and 1 says on standard error what it met.
const [url, timeoutArg] = process.argv.slice(2);
const timeoutMs = Number(timeoutArg ?? 3000);
if (!url || !Number.isFinite(timeoutMs) || timeoutMs <= 0) {
  console.error('usage: node scripts/probe-url.mjs URL [TIMEOUT_MS]');
  process.exit(64);
}

// A refused connection, also when the name has several addresses and each refuses.
function refused(error) {
  const cause = error?.cause;
  if (cause?.code === 'ECONNREFUSED') return true;
  return Array.isArray(cause?.errors) && cause.errors.length > 0 && cause.errors.every((e) => e.code === 'ECONNREFUSED');
}

// The headers are enough to know that something serves; the body is never read, so a sender
// that never stops costs nothing.
const signal = AbortSignal.timeout(timeoutMs);
try {
  await fetch(url, { signal, redirect: 'manual' });
  process.exit(0);
} catch (error) {
  if (signal.aborted) {
    console.error(`${url} accepts connections but does not answer within ${timeoutMs} ms`);
    process.exit(2);
  }
  if (refused(error)) process.exit(1);
  console.error(`${url} answers, but not in HTTP (${error.cause?.message ?? error.message})`);
  process.exit(3);
}
