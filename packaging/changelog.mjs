// node packaging/changelog.mjs OUT.gz METAINFO PACKAGE MAINTAINER: the Debian changelog of the
// package, one entry per <release> of the metainfo (newest first, as there), gzip-compressed the
// way Debian wants it (best compression, no time stamp in the header, so equal input gives equal
// bytes). A release's <description> paragraphs or list items become the entry's lines.
import fs from 'node:fs';
import zlib from 'node:zlib';

const [out, metainfo, pkg, maintainer] = process.argv.slice(2);
if (!out || !metainfo || !pkg || !maintainer) {
  console.error('usage: node packaging/changelog.mjs OUT.gz METAINFO PACKAGE MAINTAINER');
  process.exit(64);
}
const fail = (message) => {
  console.error(`changelog: ${metainfo}: ${message}`);
  process.exit(1);
};

const text = fs.readFileSync(metainfo, 'utf8');
const releases = text.match(/<releases>([\s\S]*?)<\/releases>/)?.[1] ?? fail('no <releases>');
const plain = (markup) =>
  markup
    .replace(/<[^>]*>/g, '')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&amp;/g, '&')
    .replace(/\s+/g, ' ')
    .trim();

// "Wed, 16 Dec 2026 00:00:00 +0000" from "2026-12-16".
function changelogDate(date) {
  const day = new Date(`${date}T00:00:00Z`);
  if (!/^\d{4}-\d{2}-\d{2}$/.test(date) || Number.isNaN(day.getTime())) fail(`the release date "${date}" is no YYYY-MM-DD`);
  return day.toUTCString().replace('GMT', '+0000');
}

// Long items are wrapped to 80 columns under their bullet.
function bullet(item) {
  const lines = [];
  let line = '  *';
  for (const word of item.split(' ')) {
    if (line.length + 1 + word.length > 80 && line.trim() !== '*') {
      lines.push(line);
      line = '   ';
    }
    line += ` ${word}`;
  }
  lines.push(line);
  return lines.join('\n');
}

const entries = [];
for (const match of releases.matchAll(/<release\b([^>]*?)(\/>|>([\s\S]*?)<\/release>)/g)) {
  const attributes = match[1];
  const version = attributes.match(/\bversion="([^"]+)"/)?.[1] ?? fail('a <release> has no version');
  const date = attributes.match(/\bdate="([^"]+)"/)?.[1] ?? fail(`the release ${version} has no date`);
  const description = match[3]?.match(/<description>([\s\S]*?)<\/description>/)?.[1];
  const items = description ? [...description.matchAll(/<(p|li)>([\s\S]*?)<\/\1>/g)].map((m) => plain(m[2])) : [];
  if (items.length === 0) items.push(`Release ${version}.`);
  entries.push(
    `${pkg} (${version}) unstable; urgency=medium\n\n${items.map(bullet).join('\n')}\n\n -- ${maintainer}  ${changelogDate(date)}\n`,
  );
}
if (entries.length === 0) fail('<releases> holds no <release>');
fs.writeFileSync(`${out}.tmp`, zlib.gzipSync(entries.join('\n'), { level: 9 }));
fs.renameSync(`${out}.tmp`, out);
