// The real window driven as a person drives it: real X pointer and key events from xdotool, no
// WebDriver (whose automation mode fakes some input and answers the file chooser itself). What the
// window shows is read from screen captures: each feed's picture is a square of its own colour, so
// the rows are found by colour, and a row's look, the open menu and the selection bar by sampling.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { items, startFeedServer } from './support/feeds.mjs';
import { capture, startRealApp, waitFor, windowsNamed, xdotool, xprop } from './support/x11.mjs';

const FEEDS = [
  ['Alpha', 'ff00ff'],
  ['Beta', '00ffff'],
];
const WHITE = 'ffffff';
const MULTI_SELECTED = 'dbeafe'; // blue-100

let server;
let app;
let rows; // picture centres of the feed rows, by label

const shot = () => capture(app.window);

async function click(x, y, button = 1) {
  await xdotool('mousemove', '--window', app.window, x, y);
  await xdotool('click', button);
}

async function key(...keys) {
  await xdotool('key', '--clearmodifiers', ...keys);
}

// Nothing is chosen at start, so the entry column stays empty until a feed becomes the view.
const columnEmpty = (picture) => picture.count(WHITE, [260, 70, 600, 300]) === 340 * 230;

// A feed menu is a white box whose top-left corner is at the given point; the sidebar under it is not white.
const menuAt = (picture, x, y) => picture.colour(x + 100, y + 10) === WHITE && picture.colour(x + 100, y + 90) === WHITE;

const strongRed = (picture, [x0, y0, x1, y1]) => {
  let n = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const [r, g, b] = picture.rgb(x, y);
      if (r > 180 && g < 60 && b < 60) n++;
    }
  }
  return n;
};

async function settle(what, condition) {
  let last;
  try {
    return await waitFor(what, async () => {
      last = await shot();
      return condition(last) ? last : null;
    }, 5000);
  } catch (error) {
    await last?.save(join(process.cwd(), 'build', 'e2e-screenshots', 'real-input-failure.png'));
    throw error;
  }
}

before(async () => {
  server = await startFeedServer();
  app = await startRealApp(async (invoke) => {
    const added = await invoke(
      FEEDS.map(([title]) => ({ cmd: 'add_feed', args: { url: server.feed(`/${title}.xml`, title, items(title, 2)) } })),
    );
    await invoke([
      ...added.map(({ id }, i) => ({
        cmd: 'update_feed',
        args: { feedId: id, imageUrl: server.url(`/icons/${FEEDS[i][1]}.png`) },
      })),
      // An empty category above the feeds, for its delete question.
      { cmd: 'create_category', args: { name: 'Gamma' } },
    ]);
  });
  const start = await settle('the feed pictures', (picture) => FEEDS.every(([, colour]) => picture.find(colour)));
  rows = Object.fromEntries(FEEDS.map(([label, colour]) => [label, start.find(colour)]));
});

after(async () => {
  await app?.stop();
  await server?.close();
});

test('a real right-click opens the row menu and selects nothing; Escape closes it', async () => {
  const { x, y } = rows.Alpha;
  await click(x + 40, y, 3);
  const open = await settle('the feed menu', (picture) => menuAt(picture, x + 40, y));
  assert.ok(columnEmpty(open), 'no feed became the view');
  assert.notEqual(open.colour(x - 12, y), MULTI_SELECTED);
  await key('Escape');
  await settle('the menu to close', (picture) => !menuAt(picture, x + 40, y));
});

test('Ctrl-click selects several feeds without choosing a view', async () => {
  await xdotool('keydown', 'ctrl');
  for (const label of ['Alpha', 'Beta']) await click(rows[label].x + 40, rows[label].y);
  await xdotool('keyup', 'ctrl');
  await xdotool('mousemove', '--window', app.window, 900, 400);
  const selected = await settle('both rows multi-selected', (picture) =>
    ['Alpha', 'Beta'].every((label) => picture.colour(rows[label].x - 12, rows[label].y) === MULTI_SELECTED),
  );
  assert.ok(strongRed(selected, [0, 600, 240, selected.height]) > 200, 'the "2 selected" bar shows its Delete button');
  assert.ok(columnEmpty(selected), 'no feed became the view');
});

test('Shift+F10 and the context-menu key open the focused row menu', async () => {
  // The last Ctrl-click left the focus on Beta's row; its menu opens under the row.
  const { x, y } = rows.Beta;
  for (const keys of ['shift+F10', 'Menu']) {
    await key(keys);
    await settle(`the menu from ${keys}`, (picture) => menuAt(picture, x, y + 16));
    await key('Escape');
    await settle(`the menu from ${keys} to close`, (picture) => !menuAt(picture, x, y + 16));
  }
  await key('Escape'); // the multi-selection goes
  await settle('the multi-selection to go', (picture) => picture.colour(x - 12, y) !== MULTI_SELECTED);
});

// A question's backdrop darkens the white entry column; its panel stands white in the middle.
const questionShown = (picture) => {
  const [r, g, b] = picture.rgb(300, 150);
  return r === g && g === b && r > 100 && r < 150 && picture.colour(picture.width / 2, picture.height / 2) === WHITE;
};

// The focus was on a row or a button behind when the question opened: neither acts on the keys now.
test('behind an open question, Enter on the focused row selects nothing and the question stays', async () => {
  const { x, y } = rows.Beta;
  const rowLook = (picture, label) => picture.colour(rows[label].x - 12, rows[label].y);
  const enterChangesNothing = async (what, check) => {
    await key('Return');
    await key('space');
    // Both presses would have taken effect by the next captures.
    for (let i = 0; i < 3; i++) {
      const picture = await shot();
      assert.ok(questionShown(picture), `${what}: the question stays`);
    }
    await key('Escape');
    const closed = await settle(`${what} to close`, (picture) => !questionShown(picture));
    assert.ok(columnEmpty(closed), `${what}: no feed became the view`);
    check?.(closed);
  };

  // Two Ctrl-clicks focus a row and leave it as it was: in no selection, and not the view.
  const focusRow = async (label) => {
    await xdotool('keydown', 'ctrl');
    await click(rows[label].x + 40, rows[label].y);
    await click(rows[label].x + 40, rows[label].y);
    await xdotool('keyup', 'ctrl');
    await xdotool('mousemove', '--window', app.window, 900, 400);
    await settle(`${label} focused and not selected`, (picture) => rowLook(picture, label) !== MULTI_SELECTED);
  };

  // "Remove Feed" from the row's menu: the focus goes back to the row when the menu closes.
  await focusRow('Beta');
  await key('Menu');
  await settle('the feed menu', (picture) => menuAt(picture, x, y + 16));
  await key('Tab', 'Tab', 'Tab', 'Return'); // Rename, Copy link, Download news, Delete
  await settle('"Remove Feed"', questionShown);
  await enterChangesNothing('"Remove Feed"');

  // The delete-selected question, opened by the Delete key over two multi-selected feeds.
  await xdotool('keydown', 'ctrl');
  for (const label of ['Alpha', 'Beta']) await click(rows[label].x + 40, rows[label].y);
  await xdotool('keyup', 'ctrl');
  await xdotool('mousemove', '--window', app.window, 900, 400);
  await settle('both rows multi-selected', (picture) =>
    ['Alpha', 'Beta'].every((label) => rowLook(picture, label) === MULTI_SELECTED),
  );
  await key('Delete');
  await settle('the delete-selected question', questionShown);
  await enterChangesNothing('the delete-selected question', (picture) => {
    for (const label of ['Alpha', 'Beta']) assert.equal(rowLook(picture, label), MULTI_SELECTED, `${label} stays selected`);
  });
  await key('Escape'); // the multi-selection goes
  await settle('the multi-selection to go', (picture) => rowLook(picture, 'Beta') !== MULTI_SELECTED);

  // "Delete Category" from the header's trash button, reached by keyboard from the first feed row.
  // The focus goes into the question, never back to the trash button or the rows behind it.
  await focusRow('Alpha');
  await key('shift+Tab'); // the category's name
  await key('Tab', 'Tab'); // its rename and delete buttons, shown while the focus is in the row
  await key('Return');
  await settle('"Delete Category"', questionShown);
  await enterChangesNothing('"Delete Category"');
});

test('"Import OPML" opens the desktop file chooser over the window', async () => {
  // The sidebar header holds three icon buttons; the middle one is Settings.
  const header = await shot();
  const columns = [];
  for (let x = 120; x < 238; x++) {
    for (let y = 8; y < 38; y++) {
      const [r, g, b] = header.rgb(x, y);
      if (r + g + b < 500) {
        if (columns.length === 0 || x - columns.at(-1).at(-1) > 4) columns.push([]);
        columns.at(-1).push(x);
        break;
      }
    }
  }
  assert.equal(columns.length, 3, 'three header buttons');
  const settings = columns[1];
  await click(Math.round((settings[0] + settings.at(-1)) / 2), 23);

  // The active tab is underlined in blue; the tab to the right of the underline is the next one.
  const TAB_LINE = '2b7fff'; // blue-500
  const underline = (picture) => {
    const found = picture.find(TAB_LINE);
    if (!found) return null;
    let [left, right] = [found.x, found.x];
    while (picture.colour(left - 1, found.y) === TAB_LINE) left--;
    while (picture.colour(right + 1, found.y) === TAB_LINE) right++;
    return { left, right, y: found.y };
  };
  // The panel re-centres around each tab's content: a position counts once two captures agree.
  let seen = null;
  const settled = (picture, moved) => {
    const now = underline(picture);
    const same = now && seen && now.left === seen.left && now.y === seen.y;
    seen = now;
    return same && moved(now);
  };
  let line = underline(await settle('the settings dialog', (picture) => settled(picture, () => true)));
  for (let i = 0; i < 2; i++) {
    const from = line.left;
    await click(line.right + 12, line.y - 15);
    line = underline(await settle('the next tab', (picture) => settled(picture, (now) => now.left > from)));
  }

  // "Import OPML" is the last control of the Import / Export tab, at the panel's lower left.
  const panel = await shot();
  let left = line.left;
  while (panel.colour(left - 1, line.y + 20) === WHITE) left--;
  let bottom = line.y + 20;
  while (panel.colour(left + 5, bottom + 1) === WHITE) bottom++;
  const before = await windowsNamed('.*');
  await click(left + 16 + 30, bottom - 32);

  const chooser = await waitFor('the file chooser', async () => {
    const fresh = (await windowsNamed('.*')).filter((id) => !before.includes(id));
    for (const id of fresh) {
      const props = await xprop(id, '_NET_WM_WINDOW_TYPE', 'WM_TRANSIENT_FOR', 'WM_NAME');
      if (props.includes('_NET_WM_WINDOW_TYPE_DIALOG')) return { id, props };
    }
    return null;
  }, 8000).catch(async (error) => {
    await (await shot()).save(join(process.cwd(), 'build', 'e2e-screenshots', 'real-input-failure.png'));
    throw error;
  });
  assert.match(chooser.props, new RegExp(`WM_TRANSIENT_FOR\\(WINDOW\\): window id # 0x${Number(app.window).toString(16)}\\b`));
  assert.match(chooser.props, /WM_NAME\(\w+\) = "Select File"/);
  // Without a window manager the chooser gets the keyboard only when asked to.
  await xdotool('windowfocus', '--sync', chooser.id);
  await key('Escape');
  await waitFor('the chooser to close', async () => !(await windowsNamed('.*')).includes(chooser.id), 5000);
});
