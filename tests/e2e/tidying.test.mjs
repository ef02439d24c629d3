// Drops that do what they show, and taking apps off the Home Screen,
// against two simulated iPhones (the demo phone: a full dock, page 1 full,
// page 2 with two cells free): one that
// keeps the apps a layout leaves out off every page (-rearrange-leave-out)
// and one that appends them on a new last page (-rearrange-writes). Apps
// are removed from their menu and by a drop on "Not on any page"; the
// review names them apart and asks about letting iOS place only the
// others; the verdict says when the phone put one back.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startServer, startPhone, launchBrowser, openPage, waitForEditor, inPage, screenshot, nextFrame, settled, toastSays,
} from './harness.mjs';

const phones = { keeps: null, appends: null };
let browser;

async function startOne(flags) {
  const phone = await startPhone(flags);
  const server = await startServer(null, { phone });
  return { phone, server };
}

before(async () => {
  [phones.keeps, phones.appends] = await Promise.all([startOne(['-rearrange-leave-out']), startOne(['-rearrange-writes'])]);
  browser = await launchBrowser();
  // The welcome screen is dismissed once per server, so it covers nothing later.
  for (const p of Object.values(phones)) {
    const { context, page } = await openPage(browser);
    await page.goto(p.server.address);
    await page.click('#welcomedone');
    await context.close();
  }
});

after(async () => {
  await browser?.close();
  for (const p of Object.values(phones)) {
    await p?.server.stop();
    await p?.phone.stop();
  }
});

async function open(which) {
  const o = await openPage(browser);
  await o.page.goto(phones[which].server.address);
  await waitForEditor(o.page);
  return o;
}

async function shots(page, name) {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await screenshot(page, name + '-' + scheme);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

const tileNamed = async (page, name) => {
  const id = await inPage(page, (m, n) => {
    for (const l of m.client.LISTS) for (const t of l.tiles) if (t.name === n) return t.id;
    return null;
  }, name);
  return id && '#grid .tile[data-id="' + id + '"]';
};
const inTray = (page, bundle) => page.$('#tray .titem[data-bundle="' + bundle + '"]').then(Boolean);
const reviewTexts = (page) => page.$$eval('#reviewbody > *', (els) => els.map((e) => e.textContent));

async function removeByMenu(page, name) {
  await page.click(await tileNamed(page, name), { button: 'right' });
  await page.click('#ctxmenu button:text-is("Remove from Home Screen")');
  await toastSays(page, 'Removed ' + name + ' from the Home Screen.');
}

async function centre(page, sel) {
  const b = await (await page.waitForSelector(sel)).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height * 0.35 };
}

// Carries the tile to the tray by small pointer steps, one frame each.
async function dragToTray(page, sel, { whileOver } = {}) {
  await page.$eval('#tray', (t) => t.scrollIntoView({ block: 'center' }));
  const from = await centre(page, sel);
  const to = await centre(page, '#tray');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  const n = 24;
  for (let i = 1; i <= n; i++) {
    await page.mouse.move(from.x + (to.x - from.x) * i / n, from.y + (to.y - from.y) * i / n);
    await nextFrame(page);
  }
  await nextFrame(page);
  if (whileOver) await whileOver();
  await page.mouse.up();
  await settled(page);
}

// The phone's own layout again, page `list` shown, nothing counted.
async function reset(page, list = 1) {
  await settled(page);
  await inPage(page, async (m, l) => {
    await m.api('/api/refresh');
    m.client.SELECTED = l;
    m.client.PREFS.dwell = 'normal';
    await m.load();
  }, list);
  await page.evaluate(() => { document.getElementById('toast').hidden = true; });
}

// Presses at `from`, glides to each point (one frame per step of about
// 16 px), holds the last for `holdMs`, runs `whileOver`, and releases.
async function carry(page, from, to, { holdMs = 0, whileOver } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  const n = Math.max(2, Math.ceil((Math.abs(to.x - from.x) + Math.abs(to.y - from.y)) / 16));
  for (let i = 1; i <= n; i++) {
    await page.mouse.move(from.x + (to.x - from.x) * i / n, from.y + (to.y - from.y) * i / n);
    await nextFrame(page);
  }
  if (holdMs) await page.waitForTimeout(holdMs);
  await nextFrame(page);
  if (whileOver) await whileOver();
  await page.mouse.up();
  await settled(page);
}

async function boxOf(page, sel) {
  return (await page.waitForSelector(sel)).boundingBox();
}

test('full targets say so while hovering and a drop there sends nothing; folders arm only over an icon aimed at', async () => {
  const { context, page, errors } = await open('keeps');
  const edits = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/edit')) edits.push(r.postDataJSON()); });
  await reset(page, 2);
  const firefox = await centre(page, await tileNamed(page, 'Firefox'));

  // The full dock: no landing slot, "The dock is full", nothing sent.
  const bar = await boxOf(page, '.dockbar');
  await carry(page, firefox, { x: bar.x + 10, y: bar.y + bar.height / 2 }, {
    whileOver: async () => {
      assert.equal(await page.$$eval('.dockbar .dslot', (s) => s.length), 0);
      assert.equal(await page.textContent('.dockbar.fullhover > .fullnote'), 'The dock is full');
      await shots(page, 'full-dock-hover');
    },
  });
  await toastSays(page, 'The dock can hold only 4 icons. Move an icon out of the dock first.');

  // The row of full page 1: "Full", nothing sent.
  await carry(page, firefox, await centre(page, '.prow[data-list="1"]'), {
    whileOver: async () => {
      assert.equal(await page.$eval('.prow[data-list="1"]', (r) => r.classList.contains('full') && !r.classList.contains('droptarget')), true);
      assert.equal(await page.textContent('.prow[data-list="1"] .fullnote'), 'Full');
      await shots(page, 'full-row-hover');
    },
  });
  await toastSays(page, 'Page 1 is full. Make room on that page first, or drop the icon on a different page.');

  // A widget carried to the page list shrinks to a preview, and held past
  // the window's edge stays inside it.
  await reset(page, 1);
  const ghostBox = () => page.$eval('.dragghost', (e) => {
    const r = e.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width };
  });
  const widget = await centre(page, '#grid .tile.k-widget');
  const wide = (await boxOf(page, '#grid .tile.k-widget')).width;
  const row2 = await boxOf(page, '.prow[data-list="2"]');
  await carry(page, widget, { x: row2.x + row2.width / 2, y: row2.y + row2.height / 2 }, {
    whileOver: async () => {
      const g = await ghostBox();
      assert.ok(g.width <= 80 && g.width < wide / 2, 'preview ' + g.width + ' of ' + wide);
      await shots(page, 'widget-drag-preview');
    },
  });
  const viewport = page.viewportSize();
  await carry(page, widget, { x: viewport.width - 2, y: viewport.height - 2 }, {
    whileOver: async () => {
      const g = await ghostBox();
      assert.ok(g.left >= 0 && g.top >= 0 && g.right <= viewport.width + 1 && g.bottom <= viewport.height + 1, JSON.stringify(g));
    },
  });
  assert.deepEqual(edits, []);
  assert.equal(await page.$$eval('.fullnote, .fullhover, .prow.full', (n) => n.length), 0);

  // With room in the dock, a pause in the gap between two dock icons
  // lands there and makes no folder, however long it lasts.
  await reset(page, 2);
  await inPage(page, async (m) => {
    const dock = m.client.LISTS[0].tiles;
    await m.sendOp({ op: 'move', from: dock[3].id, list: 2, at: -1 });
  });
  await settled(page);
  edits.length = 0;
  const left = await boxOf(page, '.dockbar .tile[data-pos="0"] .art');
  const right = await boxOf(page, '.dockbar .tile[data-pos="1"] .art');
  const gap = { x: (left.x + left.width + right.x) / 2, y: left.y + left.height / 2 };
  const hold = await page.evaluate(async () => (await pageModule('drag.js')).holdTimes().newFold);
  await carry(page, await centre(page, await tileNamed(page, 'Firefox')), gap, {
    holdMs: hold + 300,
    whileOver: async () => assert.equal(await page.$$eval('.arm1, .arm2', (a) => a.length), 0),
  });
  assert.deepEqual(edits.map((e) => e.op), ['move']);
  assert.equal(await inPage(page, (m) => m.client.LISTS[0].tiles.some((t) => t.name === 'Firefox')), true);

  // Held over an icon the pointer travelled onto, it makes a folder.
  edits.length = 0;
  await carry(page, await centre(page, await tileNamed(page, 'Podcasts')),
    await centre(page, '.dockbar .tile[data-pos="0"]'), { holdMs: hold + 300 });
  assert.deepEqual(edits.map((e) => e.op), ['new_folder']);
  assert.deepEqual(errors, []);
  await context.close();
});

async function review(page) {
  await page.click('#apply');
  await page.waitForSelector('#reviewmodal:not([hidden])');
}

async function applyReviewed(page) {
  const done = page.waitForResponse((r) => r.url().endsWith('/api/apply') && !r.request().postDataJSON().dry_run,
    { timeout: 20000 });
  await page.click('#reviewgo');
  return (await done).json();
}

test('removed by menu and by a drop, undone, and kept off a phone that leaves such apps out', async () => {
  const { context, page, errors } = await open('keeps');
  await reset(page);
  const edits = [];
  page.on('request', (r) => { if (r.url().endsWith('/api/edit')) edits.push(r.postDataJSON()); });

  // A web clip moves, but nothing offers to remove it: the phone has no
  // App Library copy of it.
  const clip = await inPage(page, (m) => m.client.LISTS[1].tiles.find((t) => t.kind === 'other').id);
  await page.click('#grid .tile[data-id="' + clip + '"]', { button: 'right' });
  const clipMenu = await page.$$eval('#ctxmenu button', (b) => b.map((e) => e.textContent));
  assert.ok(clipMenu.length > 0 && !clipMenu.includes('Remove from Home Screen'), clipMenu.join());
  await page.keyboard.press('Escape');

  const spotify = await inPage(page, (m) => m.client.LISTS[1].tiles.find((t) => t.name === 'Spotify').id);
  await removeByMenu(page, 'Spotify');
  assert.deepEqual(edits.map((e) => [e.op, e.from]), [['remove', spotify]]);
  assert.equal(await tileNamed(page, 'Spotify'), null);
  assert.equal(await inTray(page, 'com.spotify.client'), true);

  // One undo puts it back where it was.
  await page.click('#pagemeta');
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => !document.querySelector('#tray .titem[data-bundle="com.spotify.client"]'));
  assert.ok(await tileNamed(page, 'Spotify'));

  // A folder dropped on the list is refused without a request; Spotify is taken.
  edits.length = 0;
  const social = await tileNamed(page, 'Social');
  await dragToTray(page, social, {
    whileOver: async () => assert.equal(await page.$eval('#tray', (t) => t.classList.contains('refuses')), true),
  });
  await toastSays(page, 'Only apps can be removed from the Home Screen.');
  assert.deepEqual(edits, []);
  await dragToTray(page, await tileNamed(page, 'Spotify'), {
    whileOver: async () => {
      assert.equal(await page.$eval('#tray', (t) => t.classList.contains('droptarget')), true);
      await shots(page, 'remove-drop-on-tray');
    },
  });
  await toastSays(page, 'Removed Spotify from the Home Screen.');
  assert.deepEqual(edits.map((e) => e.op), ['remove']);

  // Another app left off every page by deleting page 4: the question is
  // asked about those apps alone, and Spotify is named apart.
  await page.click('.prow[data-list="4"]', { button: 'right' });
  await page.click('#ctxmenu button:text-is("Delete page…")');
  await page.click('#askok');
  await settled(page);
  await review(page);
  const texts = await reviewTexts(page);
  assert.equal(texts[0], 'Removed from the Home Screen: Spotify. Your iPhone may keep it in the App Library or put it ' +
    'back on a page; Corvane reads it back and tells you.');
  assert.match(texts[1], /^This layout would leave \d+ apps unplaced, which means they would not be on any page: .*Reddit/);
  assert.doesNotMatch(texts[1], /Spotify/);
  await shots(page, 'remove-review-question');
  await page.check('#reviewallow');
  await page.waitForSelector('#reviewgo:not([disabled])');

  const answer = await applyReviewed(page);
  assert.equal(answer.confidence, 'visible', JSON.stringify(answer));
  assert.deepEqual(answer.removed.map((a) => a.name), ['Spotify']);
  assert.equal(answer.put_back, undefined);
  await page.waitForSelector('#result .rbox.good');
  assert.equal(await page.$('#result .putback'), null);
  // The phone kept it off every page, and the editor shows that.
  await page.waitForFunction(() => document.querySelector('#tray .titem[data-bundle="com.spotify.client"]'));
  assert.equal(await tileNamed(page, 'Spotify'), null);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a phone that puts a removed app back is named in the verdict, and nothing is asked', async () => {
  const { context, page, errors } = await open('appends');
  await removeByMenu(page, 'Netflix');
  await review(page);
  assert.equal(await page.$('#reviewallow'), null);
  const texts = await reviewTexts(page);
  assert.equal(texts[0], 'Removed from the Home Screen: Netflix. Your iPhone may keep it in the App Library or put it ' +
    'back on a page; Corvane reads it back and tells you.');
  assert.equal(texts.some((t) => /Netflix/.test(t) && t.startsWith('Apps that iOS will place')), false);
  await shots(page, 'remove-review');

  const answer = await applyReviewed(page);
  assert.equal(answer.confidence, 'partial', JSON.stringify(answer));
  assert.deepEqual(answer.put_back.map((a) => a.name), ['Netflix']);
  const said = 'Your iPhone put Netflix back on a page, although you removed it from the Home Screen.';
  await page.waitForFunction((t) => document.querySelector('#result .putback')?.textContent === t, said);
  await shots(page, 'remove-verdict-put-back');
  assert.deepEqual(errors, []);
  await context.close();
});
