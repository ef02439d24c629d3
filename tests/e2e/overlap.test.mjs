// What happens when two things overlap, as they do when people use an
// editor: a menu left open while Undo lands, a drag while a new state
// arrives, a double press on Undo, a refresh under a drag, a selection or
// a folder sheet while positions change, two tabs on one session, and an
// apply the phone ignores. One row per overlap, in headless Chromium
// against the simulated iPhone's demo phone; slow answers are made slow
// by holding the page's own request back.
//
// The demo phone: page 3 holds the folders Travel (4 apps) and Shopping
// (2); page 4 four apps.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startServer, startPhone, launchBrowser, openPage, waitForEditor, inPage, screenshot, toastSays, nextFrame, settled,
} from './harness.mjs';

const STALE = 'The layout changed while you were working, so it has been reloaded. Please try that again.';
const CHANGING = /^\/api\/(edit|undo|redo|arrange|widgets\/|pages\/|folders\/)/;

let phone;
let server;
let browser;
let ctx;
let page;
let errors;
const sent = [];

before(async () => {
  phone = await startPhone();
  server = await startServer(null, { phone });
  browser = await launchBrowser();
  ({ context: ctx, page, errors } = await openPage(browser));
  page.on('request', (r) => {
    const path = new URL(r.url()).pathname;
    if (r.method() === 'POST' && CHANGING.test(path)) sent.push(path);
  });
  await page.goto(server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await phone?.stop();
});

/* ---------- helpers ---------- */

const frame = (p = page) => nextFrame(p);
const idle = (p = page) => settled(p);

// The phone's own layout again, `list` shown, nothing selected or open,
// no request counted.
async function reset(list = 4) {
  await idle();
  await inPage(page, async (m, l) => {
    await m.api('/api/refresh');
    m.client.SELECTED_TILES.clear();
    m.client.SELECTING = false;
    m.client.SELECTED = l;
    m.client.OPEN_FOLDER = null;
    for (const sheet of document.querySelectorAll('.sheet')) sheet.hidden = true;
    await m.load();
  }, list);
  await page.evaluate(() => {
    const toast = document.getElementById('toast');
    toast.hidden = true;
    toast.textContent = '';
  });
  sent.length = 0;
}

const names = (list) => inPage(page, (m, l) => m.listAt(l).tiles.map((t) => t.name), list);
const rev = () => inPage(page, (m) => m.client.REV);
const selectedNames = () => page.$$eval('#grid .tile.selected', (els) => els.map((e) => e.title));

async function point(sel, fx = 0.5, fy = 0.35) {
  const b = await (await page.waitForSelector(sel)).boundingBox();
  return { x: b.x + b.width * fx, y: b.y + b.height * fy };
}

// Presses on `sel` and travels far enough to lift it; the pointer stays down.
async function lift(sel) {
  const at = await point(sel);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  for (let i = 1; i <= 4; i++) {
    await page.mouse.move(at.x + 12 * i, at.y + 6 * i);
    await frame();
  }
  return { x: at.x + 48, y: at.y + 24 };
}

// Light and dark, as the user may have either.
async function shots(name) {
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    await screenshot(page, name + '-' + colorScheme);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

const dragState = () => page.evaluate(async () => {
  const d = await pageModule('drag.js');
  return { dragging: d.dragging(), ghost: !!document.querySelector('.dragghost'), slot: !!document.querySelector('.dslot') };
});

// Holds each answer of `path` back by `ms`, so a second press can come
// while the first is on its way.
async function slowly(path, ms, work) {
  const handler = async (route) => { await new Promise((r) => setTimeout(r, ms)); await route.continue(); };
  await page.route('**' + path, handler);
  try {
    return await work();
  } finally {
    await page.unroute('**' + path, handler);
  }
}

async function pick(list, positions) {
  await inPage(page, async (m, [l, ps]) => {
    const s = await pageModule('selection.js');
    for (const p of ps) s.pickTile(l, p);
  }, [list, positions]);
}

/* ---------- the rows ---------- */

test('a context menu left open when Undo lands closes, so its ids are never sent', async () => {
  await reset();
  const before = await names(4);
  await inPage(page, (m) => m.sendOp({ op: 'move', from: 't4.0', list: 4, at: -1 }));
  const moved = await rev();
  await page.click('#grid .tile[data-pos="0"]', { button: 'right' });
  await page.waitForSelector('#ctxmenu:not([hidden])');
  await page.keyboard.press('Control+z');
  await page.waitForFunction((r) => document.querySelector('#ctxmenu').hidden, moved);
  await idle();
  assert.deepEqual(await names(4), before);
  assert.deepEqual(sent, ['/api/edit', '/api/undo']);
  // An id read at the earlier revision is refused, never applied to the new one.
  const answer = await inPage(page, (m, r) => m.sendOp({ op: 'move', from: 't4.0', list: 4, at: -1 }, { rev: r }), moved);
  assert.equal(answer.stale, true);
  assert.deepEqual(await names(4), before);
  await toastSays(page, STALE);
  await shots('overlap-stale-refusal');
});

test('a drag under which a new state lands is cancelled and its drop sends nothing', async () => {
  await reset();
  const at = await lift('#grid .tile[data-pos="1"]');
  assert.equal((await dragState()).ghost, true);
  // Another tab's change arrives while the tile is carried.
  await inPage(page, async (m) => {
    await m.api('/api/edit', { op: 'move', from: 't4.0', list: 4, at: -1, rev: m.client.REV });
    await m.load();
  });
  const after = await names(4);
  sent.length = 0;
  assert.deepEqual(await dragState(), { dragging: false, ghost: false, slot: false });
  await shots('overlap-cancelled-drag');
  await page.mouse.move(at.x + 80, at.y);
  await page.mouse.up();
  await idle();
  assert.deepEqual(sent, []);
  assert.deepEqual(await names(4), after);
  assert.equal(await page.$$eval('#grid .tile', (els) => els.length), after.length);
});

test('Escape puts a carried tile back and nothing is sent; other keys wait', async () => {
  await reset();
  const before = await names(4);
  const shown = await inPage(page, (m) => m.client.SELECTED);
  const at = await lift('#grid .tile[data-pos="0"]');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Control+z');
  assert.equal(await inPage(page, (m) => m.client.SELECTED), shown);
  assert.equal((await dragState()).ghost, true);
  await page.keyboard.press('Escape');
  assert.deepEqual(await dragState(), { dragging: false, ghost: false, slot: false });
  await page.mouse.move(at.x + 60, at.y);
  await page.mouse.up();
  await idle();
  assert.deepEqual(sent, []);
  assert.deepEqual(await names(4), before);
  assert.equal(await page.$$eval('#grid .tile', (els) => els.length), before.length);
});

test('a double press on Undo takes one step and is never sent twice with one revision', async () => {
  await reset();
  await inPage(page, async (m) => {
    await m.sendOp({ op: 'move', from: 't4.0', list: 4, at: -1 });
    await m.sendOp({ op: 'move', from: 't4.0', list: 4, at: -1 });
  });
  const depth = await inPage(page, (m) => m.client.STATE.undo);
  sent.length = 0;
  await slowly('/api/undo', 400, async () => {
    await page.click('#undo');
    await page.click('#undo');
    await idle();
  });
  assert.deepEqual(sent, ['/api/undo']);
  assert.equal(await inPage(page, (m) => m.client.STATE.undo), depth - 1);
  assert.notEqual(await page.$eval('#toast', (t) => t.textContent), STALE);
});

test('while Refresh reads the phone no drag starts', async () => {
  await reset();
  await slowly('/api/refresh', 600, async () => {
    await page.click('#refresh');
    await page.waitForFunction(async () => (await pageModule('api.js')).client.BUSY);
    await lift('#grid .tile[data-pos="0"]');
    assert.equal((await dragState()).ghost, false);
    await page.mouse.up();
    await idle();
  });
  assert.deepEqual(sent, []);
});

test('the selection stays on its apps when pages are deleted or sorted', async () => {
  await reset();
  await pick(4, [1, 3]);
  const picked = await selectedNames();
  assert.equal(picked.length, 2);
  // A new empty page put first: deleting it moves every page down by one.
  await inPage(page, async (m) => {
    await m.change('/api/pages/add', {}, { reload: true });
    const last = m.client.LISTS[m.client.LISTS.length - 1].index;
    await m.change('/api/pages/move', { from: last, to: 1 }, { reload: true });
    m.client.SELECTED = 5;
    m.renderAll();
  });
  assert.deepEqual((await selectedNames()).sort(), [...picked].sort());
  const removed = await inPage(page, async (m) => {
    const answer = await m.send('/api/pages/remove', { index: 1, force: true });
    await m.settle(answer, { select: () => 1 });
    return answer;
  });
  assert.equal(removed.ok, true, removed.error);
  await inPage(page, (m) => { m.client.SELECTED = 4; m.renderAll(); });
  assert.deepEqual((await selectedNames()).sort(), [...picked].sort());
  await inPage(page, async () => (await pageModule('pages.js')).sortPage(4, 'alphabetical'));
  await idle();
  assert.deepEqual((await selectedNames()).sort(), [...picked].sort());
  assert.equal(await page.$eval('#selinfo', (e) => e.textContent.startsWith('2 selected')), true);
});

test('the folder sheet follows its folder and closes when its last app is taken out', async () => {
  await reset(3);
  const shopping = await inPage(page, (m) => m.listAt(3).tiles.findIndex((t) => t.name === 'Shopping'));
  await page.click('#grid .tile[data-pos="' + shopping + '"]');
  await page.waitForSelector('#modal:not([hidden])');
  const members = await inPage(page, (m, p) => m.listAt(3).tiles[p].members.map((x) => x.id), shopping);
  assert.equal(members.length, 2);
  // Out to page 4, as a drag out of the sheet sends it.
  await inPage(page, (m, id) => m.sendOp({ op: 'eject', from: id, list: 4, at: -1 }), members[0]);
  await idle();
  assert.equal(await page.$eval('#foldername', (e) => e.value), 'Shopping');
  const last = await inPage(page, (m) => m.listAt(3).tiles.find((t) => t.name === 'Shopping').members[0].id);
  await inPage(page, (m, id) => m.sendOp({ op: 'eject', from: id, list: 4, at: -1 }), last);
  await idle();
  assert.equal(await page.$eval('#modal', (e) => e.hidden), true);
  assert.equal(await inPage(page, (m) => m.client.OPEN_FOLDER), null);
});

test('a second tab editing the same session makes the first one\'s stale move a refusal', async () => {
  await reset();
  const other = await ctx.newPage();
  await other.goto(server.address);
  await waitForEditor(other);
  await inPage(other, (m) => m.sendOp({ op: 'move', from: 't4.0', list: 4, at: -1 }));
  const theirs = await inPage(other, (m) => m.listAt(4).tiles.map((t) => t.name));
  await other.close();
  // This tab still shows the old layout; its menu's move is refused.
  await page.click('#grid .tile[data-pos="0"]', { button: 'right' });
  await page.click('#ctxmenu button:has-text("Page 2")');
  await toastSays(page, STALE);
  await idle();
  assert.deepEqual(await names(4), theirs);
});

test('an apply the phone ignored is never announced as applied', async (t) => {
  const ignoring = await startPhone(['-ignore-writes']);
  const own = await startServer(null, { phone: ignoring });
  t.after(async () => { await own.stop(); await ignoring.stop(); });
  for (const colorScheme of ['light', 'dark']) {
    const o = await openPage(browser, { colorScheme });
    await o.page.goto(own.address);
    // The welcome is shown once per data folder: to the first page only.
    if (colorScheme === 'light') await o.page.click('#welcomedone');
    await waitForEditor(o.page);
    await inPage(o.page, (m) => m.sendOp({ op: 'move', from: 't4.0', list: 4, at: -1 }));
    await o.page.click('#apply');
    await o.page.waitForSelector('#reviewmodal:not([hidden]) #reviewgo:not([disabled])');
    await o.page.click('#reviewgo');
    await o.page.waitForSelector('#result .rbox', { state: 'attached' });
    await idle(o.page);
    const box = await o.page.$eval('#result .rbox', (e) => e.textContent);
    assert.match(box, /nothing on it changed/);
    assert.equal(await o.page.$('#result .rwhen'), null);
    assert.notEqual(await o.page.$eval('#toast', (e) => e.textContent), 'Your changes have been applied to your iPhone.');
    await screenshot(o.page, 'overlap-no-op-' + colorScheme);
    assert.deepEqual(o.errors, []);
    await o.context.close();
  }
  assert.deepEqual(errors, []);
});
