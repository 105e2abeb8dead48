// node packaging/copyright.mjs OUT UI_DIR SCRIPT...: writes the machine-readable copyright file
// (Debian's copyright format 1.0) of what the program carries: its own code, the npm packages that
// the page's production dependencies bring into the page's script (UI_DIR/package.json and the
// packages they need in turn, read from UI_DIR/node_modules), the packages whose banner the built
// page (UI_DIR/dist) carries, and the article extractor's embedded scripts (each SCRIPT that lies
// in a node_modules folder is a third-party file; the others are ours). Each third-party paragraph
// holds its package's own licence text.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [out, uiDir, ...scripts] = process.argv.slice(2);
if (!out || !uiDir) {
  console.error('usage: node packaging/copyright.mjs OUT UI_DIR SCRIPT...');
  process.exit(64);
}
// A file URL, not its pathname: that keeps a space or other such character of the checkout's path
// percent-encoded.
const sourceRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// Texts of the licences an embedded file may name without shipping them (Debian's base-files).
const commonLicenses = '/usr/share/common-licenses';

function fail(message) {
  console.error(`copyright: ${message}`);
  process.exit(1);
}
const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));

// The production closure: dependencies, not dev, peer or optional ones (those bring types or
// tools, which the bundle does not hold; a needed peer is a dependency of the page itself). Each
// is found as Node finds it: in the nested node_modules of the package that needs it, then
// outwards up to the page's own.
function productionPackages() {
  const root = path.resolve(uiDir);
  const found = new Map();
  const locate = (from, name) => {
    for (let dir = from; ; dir = path.dirname(dir)) {
      const candidate = path.join(dir, 'node_modules', name);
      if (fs.existsSync(path.join(candidate, 'package.json'))) return candidate;
      if (dir === root || dir === path.dirname(dir)) fail(`${name} is not installed under ${from}; run scripts/install-deps.sh`);
    }
  };
  const queue = Object.keys(readJson(path.join(root, 'package.json')).dependencies ?? {}).map((name) => [root, name]);
  while (queue.length > 0) {
    const [from, name] = queue.shift();
    const dir = locate(from, name);
    if (found.has(dir)) continue;
    const pkg = readJson(path.join(dir, 'package.json'));
    found.set(dir, { dir, pkg });
    queue.push(...Object.keys(pkg.dependencies ?? {}).map((dep) => [dir, dep]));
  }
  return [...found.values()].sort((a, b) => a.dir.localeCompare(b.dir));
}

// Packages whose code the built page carries by way of a tool rather than an import, found by
// the banner they put at the top of what they wrote: the stylesheet opens with
// "/*! tailwindcss v4.1.18 | MIT License | ... */" (its preflight and theme), whatever kind of
// dependency tailwindcss is. A banner names the package and its version; one that names no package
// installed in that version is some package's own note and left to that package's paragraph.
function bannerPackages() {
  const root = path.resolve(uiDir);
  const assets = path.join(root, 'dist', 'assets');
  if (!fs.existsSync(assets)) fail(`${assets} is missing; build the page first`);
  const found = new Map();
  for (const name of fs.readdirSync(assets).sort()) {
    const text = fs.readFileSync(path.join(assets, name), 'latin1');
    for (const [, pkgName, version] of text.matchAll(/\/\*!\s*(?:@license\s+)?(@?[A-Za-z0-9][\w.-]*(?:\/[\w.-]+)?)\s+v?(\d+\.\d+\.\d+\S*)/g)) {
      const dir = path.join(root, 'node_modules', pkgName.toLowerCase());
      const manifest = path.join(dir, 'package.json');
      if (!fs.existsSync(manifest)) continue;
      const pkg = readJson(manifest);
      if (pkg.version === version) found.set(dir, { dir, pkg });
    }
  }
  return found;
}

// The package folder a file lies in (the nearest package.json above it).
function packageOf(file) {
  for (let dir = path.dirname(file); dir !== path.dirname(dir); dir = path.dirname(dir)) {
    const manifest = path.join(dir, 'package.json');
    if (fs.existsSync(manifest)) return { dir, pkg: readJson(manifest) };
  }
  fail(`${file} lies in no npm package`);
}

const licenceFiles = (dir) =>
  fs
    .readdirSync(dir)
    .filter((name) => /^(licen[cs]e|copying)/i.test(name))
    .sort()
    .map((name) => path.join(dir, name));

// The notices of a licence text or a file's first comment ("Copyright (c) 2019 Name", "Copyright
// 2010 Name"), without the word itself; the template line of a licence's appendix ("[yyyy] [name
// of copyright owner]") and sentences that only speak of copyright are no notices.
function copyrightLines(text) {
  return text
    .split('\n')
    .map((line) => line.replace(/^[\s/*#]*/, '').trim())
    .filter((line) => /^copyright\s+(\(c\)|©|\d)/i.test(line) && !line.includes('['))
    .map((line) => line.replace(/^copyright\s+(\(c\)|©)?\s*/i, '').trim())
    .filter((line) => line.length > 0);
}

function holders(pkg, ...texts) {
  const lines = [...new Set(texts.flatMap(copyrightLines))];
  if (lines.length > 0) return lines;
  const author = typeof pkg.author === 'string' ? pkg.author : pkg.author?.name;
  if (author) return [author];
  return [`the authors of ${pkg.name}${pkg.homepage ? ` (${pkg.homepage})` : ''}`];
}

// Debian keeps the full texts of the common licences in one place and wants a copyright file to
// point there instead of repeating them; a package's licence file that is such a full text gives
// way to that pointer, any other (a notice, a licence of its own) is kept whole.
const normal = (text) => text.replace(/\s+/g, ' ').trim();
function licenceTexts(spdx, texts) {
  const common = spdx
    .replace(/[()]/g, ' ')
    .split(/\s+(?:OR|AND|WITH)\s+|\s+/)
    // An identifier comes from a package's own package.json: only a plain name may become a path.
    .filter((id) => /^[A-Za-z0-9.+-]+$/.test(id) && fs.existsSync(path.join(commonLicenses, id)));
  const openings = common.map((id) => normal(fs.readFileSync(path.join(commonLicenses, id), 'utf8')).slice(0, 200));
  const kept = texts.filter((text) => !openings.some((opening) => normal(text).includes(opening)));
  const pointers = common.map((id) => `On Debian systems the full text of ${id} is in ${commonLicenses}/${id}.`);
  return [...kept, ...pointers];
}

// SPDX expressions as the copyright format writes them: "(A OR B)" becomes "A or B".
const licenceName = (spdx) => spdx.replace(/^\((.*)\)$/, '$1').replace(/ OR /g, ' or ').replace(/ AND /g, ' and ');

// The licence an embedded script's own opening comment names, where it names one.
function scriptLicence(text) {
  const head = text.slice(0, 2000).replace(/[\s*]+/g, ' ');
  if (/Mozilla Public License,? v(ersion)?\.? 2\.0/i.test(head)) return 'MPL-2.0';
  if (/Apache License,? Version 2\.0/i.test(head)) return 'Apache-2.0';
  return null;
}

// A field's continuation lines: one blank in front, an empty line as " .".
const continuation = (text) =>
  text
    .replace(/\r\n?/g, '\n')
    .replace(/\t/g, '    ')
    .split('\n')
    .map((line) => line.trimEnd())
    .join('\n')
    .replace(/^\n+|\n+$/g, '')
    .split('\n')
    .map((line) => (line === '' ? ' .' : ` ${line}`))
    .join('\n');

function paragraph({ files, copyright, licence, text, comment }) {
  return [
    `Files: ${files.join('\n ')}`,
    `Copyright: ${copyright.join('\n ')}`,
    `License: ${licence}\n${continuation(text)}`,
    comment ? `Comment: ${comment}` : null,
  ]
    .filter(Boolean)
    .join('\n');
}

const relative = (file) => path.relative(sourceRoot, path.resolve(file));
const paragraphs = [];

const pagePackages = new Map(productionPackages().map((entry) => [entry.dir, entry]));
for (const [dir, entry] of bannerPackages()) pagePackages.set(dir, entry);
for (const { dir, pkg } of [...pagePackages.values()].sort((a, b) => a.dir.localeCompare(b.dir))) {
  if (!pkg.license) fail(`${pkg.name} names no licence`);
  const texts = licenceFiles(dir).map((file) => fs.readFileSync(file, 'utf8'));
  if (texts.length === 0) fail(`${pkg.name} ships no licence text`);
  paragraphs.push(
    paragraph({
      files: [`${relative(dir)}/*`],
      copyright: holders(pkg, ...texts),
      licence: licenceName(pkg.license),
      text: licenceTexts(pkg.license, texts).join('\n\n'),
      comment: `npm package ${pkg.name} ${pkg.version}, compiled into the page's script or stylesheet.`,
    }),
  );
}

for (const script of scripts) {
  if (!path.resolve(script).split(path.sep).includes('node_modules')) continue;
  const { dir, pkg } = packageOf(path.resolve(script));
  const source = fs.readFileSync(script, 'utf8');
  const licence = scriptLicence(source) ?? pkg.license;
  if (!licence) fail(`${script}: neither the file nor its package names a licence`);
  // The package's own licence file when it is the licence the script names, else the common text.
  const shipped = licence === pkg.license ? licenceFiles(dir).map((file) => fs.readFileSync(file, 'utf8')) : [];
  const texts = licenceTexts(licence, shipped);
  if (texts.length === 0) fail(`${script}: no text of ${licence} at hand`);
  paragraphs.push(
    paragraph({
      files: [relative(script)],
      copyright: holders(pkg, source.slice(0, 2000), ...shipped),
      licence: licenceName(licence),
      text: texts.join('\n\n'),
      comment: `${path.basename(script)} of the npm package ${pkg.name} ${pkg.version}, embedded in the program as the article extractor's script.`,
    }),
  );
}

// Header-only C++ libraries compiled into the program itself, from their Debian packages: their
// holders and licence text as that package's own copyright file gives them (its paragraphs for the
// library's files, not for its packaging, tests or tools).
const compiledIn = [{ debianPackage: 'nlohmann-json3-dev', files: 'nlohmann/json.hpp' }];
const fieldOf = (para, name) => {
  const match = para.match(new RegExp(`^${name}:(.*(?:\\n[ \\t].*)*)`, 'm'));
  return match ? match[1].split('\n').map((line) => line.trim()).filter(Boolean) : null;
};
for (const { debianPackage, files } of compiledIn) {
  const source = `/usr/share/doc/${debianPackage}/copyright`;
  if (!fs.existsSync(source)) fail(`${source} is missing; run scripts/install-deps.sh`);
  const paras = fs.readFileSync(source, 'utf8').split(/\n\s*\n/);
  const own = paras.filter((para) => {
    const globs = fieldOf(para, 'Files');
    return globs && !globs.some((glob) => /^(debian|tests?|tools)\//.test(glob));
  });
  const licence = own.length > 0 ? fieldOf(own[0], 'License')?.[0] : null;
  if (!licence) fail(`${source}: no licence for the library's own files`);
  const text = paras.find((para) => !fieldOf(para, 'Files') && fieldOf(para, 'License')?.[0] === licence);
  if (!text) fail(`${source}: no text of ${licence}`);
  paragraphs.push(
    paragraph({
      files: [files],
      copyright: [...new Set(own.flatMap((para) => fieldOf(para, 'Copyright') ?? []))],
      licence,
      text: text.split('\n').slice(1).map((line) => line.replace(/^ /, '')).join('\n'),
      comment: `Header-only C++ library of the Debian package ${debianPackage}, compiled into the program.`,
    }),
  );
}

const header = `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Quillpost
Comment: The program carries third-party code: the npm packages that the page's script and
 stylesheet are built from, the scripts of the article extractor and a header-only C++ library.
 Each has a paragraph below with its licence text.`;
const ours = paragraph({
  files: ['*'],
  copyright: ['The Quillpost developers'],
  licence: 'not-yet-chosen',
  text: `The Quillpost developers have not chosen a licence for the program's own code yet.
This file names none for it; the paragraphs below cover the third-party code the program carries.`,
});
fs.writeFileSync(`${out}.tmp`, [header, ours, ...paragraphs].join('\n\n') + '\n');
fs.renameSync(`${out}.tmp`, out);
