// Dragging by real pointer sequences in headless Chromium, against the
// simulated iPhone's demo phone. Every case starts from the phone's own
// layout (a refresh), counts the changing requests the drop sent, and
// compares what is drawn with what /api/state says.
//
// The demo phone: the dock is full (4 icons); page 1 holds a medium
// widget and 16 tiles (full); page 2 two small widgets and 14 tiles (two
// cells free); page 3 a large widget and 8 tiles (full) with the folders
// Travel (4 apps) and Shopping (2); page 4 four tiles. Four installed apps
// are on no page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startServer, startPhone, launchBrowser, openPage, waitForEditor, inPage, screenshot, nextFrame, settled,
} from './harness.mjs';

let phone;
let server;
let browser;
let ctx;
let page;
let errors;
const sent = [];

const CHANGING = /^\/api\/(edit|undo|redo|widgets\/|pages\/|folders\/)/;

before(async () => {
  phone = await startPhone();
  server = await startServer(null, { phone });
  browser = await launchBrowser();
  // Motion on: the slides run, so the engine's settled geometry is what
  // keeps the drops where the pointer aimed.
  ({ context: ctx, page, errors } = await openPage(browser, { reducedMotion: 'no-preference' }));
  page.on('request', (r) => {
    const path = new URL(r.url()).pathname;
    if (r.method() === 'POST' && CHANGING.test(path)) sent.push({ path, body: JSON.parse(r.postData() || '{}') });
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

// Back to the phone's layout, page 1 shown, nothing selected, no request counted.
async function reset(view = 'single') {
  await idle();
  await inPage(page, async (m, v) => {
    await m.api('/api/refresh');
    m.client.SELECTED_TILES.clear();
    m.client.SELECTING = false;
    m.client.SELECTED = 1;
    m.client.PREFS.dwell = 'normal';
    m.client.OPEN_FOLDER = null;
    for (const sheet of document.querySelectorAll('.sheet')) sheet.hidden = true;
    m.showView(v);
    await m.load();
  }, view);
  await page.evaluate(() => { document.getElementById('toast').hidden = true; });
  sent.length = 0;
}

const frame = () => nextFrame(page);
const idle = () => settled(page);

async function point(sel, fx = 0.5, fy = 0.5) {
  const b = await (await page.waitForSelector(sel)).boundingBox();
  return { x: b.x + b.width * fx, y: b.y + b.height * fy };
}

// Over a tile's icon: the middle of the width, the upper part of the height.
const icon = (sel) => point(sel, 0.5, 0.35);

// Moves the pointer to `to` in steps of about `step` px, one animation
// frame each, as a hand would.
async function glide(from, to, step = 20) {
  const n = Math.max(1, Math.ceil((Math.abs(to.x - from.x) + Math.abs(to.y - from.y)) / step));
  for (let i = 1; i <= n; i++) {
    await page.mouse.move(from.x + (to.x - from.x) * i / n, from.y + (to.y - from.y) * i / n);
    await frame();
  }
  return to;
}

async function press(at) {
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  return at;
}

// Presses at `from`, travels through `path`, releases, and waits for the
// drop's request (if any) to be drawn.
async function carry(from, ...path) {
  let at = await press(from);
  for (const p of path) at = await glide(at, p);
  await frame();
  await page.mouse.up();
  await idle();
}

async function toastSays(text) {
  await page.waitForFunction((t) => {
    const box = document.getElementById('toast');
    return !box.hidden && box.textContent === t;
  }, text);
}

// The phone as drawn against the server's state: the current page, the
// dock bar, and the revision.
async function assertDrawn() {
  const got = await page.evaluate(async () => {
    const { api, client } = await pageModule('api.js');
    const state = await api('/api/state');
    const ids = (sel) => [...document.querySelectorAll(sel)].map((e) => e.dataset.id || e.className);
    const tilesOf = (index) => state.lists.find((l) => l.index === index).tiles.map((t) => t.id);
    // In all pages every card is checked.
    const grid = client.VIEW === 'all'
      ? [state.lists.map((l) => ids('.pcgrid[data-list="' + l.index + '"] > *')), state.lists.map((l) => tilesOf(l.index))]
      : [ids('#grid > *'), tilesOf(client.SELECTED)];
    return {
      rev: [client.REV, state.rev],
      grid,
      dock: [ids('#phone .dockbar > *'), client.SELECTED === 0 ? [] : state.lists[0].tiles.map((t) => t.id)],
      names: state.lists.map((l) => l.tiles.map((t) => t.name)),
    };
  });
  assert.equal(got.rev[0], got.rev[1], 'drawn revision');
  assert.deepEqual(got.grid[0], got.grid[1], 'drawn page');
  assert.deepEqual(got.dock[0], got.dock[1], 'drawn dock');
  return got.names;
}

const tile = (id) => '#grid .tile[data-id="' + id + '"], #overview .tile[data-id="' + id + '"], .dockbar .tile[data-id="' + id + '"]';
const row = (index) => '.prow[data-list="' + index + '"]';

/* ---------- tiles ---------- */

test('a tile moves forwards and backwards on its page and to another page', async () => {
  const cases = [
    {
      what: 'forwards into the gap before Mail: the slot counts the list with Calendar lifted, `to` names Mail',
      from: () => icon(tile('t1.1')), to: () => point(tile('t1.4'), 0.12, 0.5),
      body: { op: 'move', from: 't1.1', to: 't1.4', list: 1 }, toast: 'Moved Calendar.',
      page1: ['Weather', 'Photos', 'Camera', 'Calendar', 'Mail', 'Maps'],
    },
    {
      what: 'backwards into the gap before Photos',
      from: () => icon(tile('t1.5')), to: () => point(tile('t1.2'), 0.12, 0.5),
      body: { op: 'move', from: 't1.5', to: 't1.2', list: 1 }, toast: 'Moved Maps.',
      page1: ['Weather', 'Calendar', 'Maps', 'Photos', 'Camera', 'Mail'],
    },
    {
      what: 'onto the row of page 4: the end of that page',
      from: () => icon(tile('t1.1')), to: () => point(row(4)),
      body: { op: 'move', from: 't1.1', list: 4, at: -1 }, toast: 'Moved Calendar to page 4.',
      page1: ['Weather', 'Photos', 'Camera', 'Mail', 'Maps', 'Clock'],
      page4: ['Creative', 'NYTimes', 'Weather', 'Reddit', 'Calendar'],
    },
  ];
  for (const c of cases) {
    await reset();
    await carry(await c.from(), await c.to());
    assert.equal(sent.length, 1, c.what);
    const { rev, ...body } = sent[0].body;
    assert.equal(typeof rev, 'number', c.what);
    assert.deepEqual({ path: sent[0].path, ...body }, { path: '/api/edit', ...c.body, ...(c.body.to ? { at: -1 } : {}) }, c.what);
    await toastSays(c.toast);
    const names = await assertDrawn();
    assert.deepEqual(names[1].slice(0, 6), c.page1, c.what);
    if (c.page4) assert.deepEqual(names[4], c.page4, c.what);
  }
  assert.deepEqual(errors, []);
});

test('a drop in the phone frame outside the grid lands in the grid; in all pages a tile moves between cards without the slot trembling', async () => {
  // Page 4: along the first row to Reddit's column, then down past the last
  // row into the strip between the grid and the dock.
  await reset();
  await page.click(row(4));
  const grid = await (await page.$('#grid')).boundingBox();
  const reddit = await point(tile('t4.3'), 0.6, 0.5);
  await carry(await icon(tile('t4.1')), reddit, { x: reddit.x, y: grid.y + grid.height + 8 });
  assert.deepEqual(sent.map((s) => [s.body.op, s.body.from, s.body.to, s.body.list, s.body.at]), [['move', 't4.1', undefined, 4, -1]]);
  let names = await assertDrawn();
  assert.deepEqual(names[4], ['Creative', 'Weather', 'Reddit', 'NYTimes']);

  // All pages: from page 1's card to the space under page 4's last row.
  await reset('all');
  const card4 = await (await page.$('.pcard[data-list="4"] .pcgrid')).boundingBox();
  const photos = await icon('.pcgrid[data-list="1"] .tile[data-id="t1.2"]');
  const under = await point('.pcgrid[data-list="4"] .tile[data-id="t4.3"]', 0.5, 1.6);
  // In from the empty space right of the card, level with the row under
  // Reddit: the nearest cell is Reddit, and the pointer is below it.
  const aside = { x: card4.x + card4.width + 60, y: under.y };
  await carry(photos, { x: aside.x, y: photos.y }, aside, under);
  assert.deepEqual(sent.map((s) => [s.body.op, s.body.from, s.body.to, s.body.list, s.body.at]), [['move', 't1.2', undefined, 4, -1]]);
  names = await assertDrawn();
  assert.equal(names[4].at(-1), 'Photos');
  assert.equal(await page.$$eval('.pcgrid[data-list="4"] .tile', (t) => t.at(-1).dataset.id), 't4.4');

  // Trembling a pixel either side of a tile's midline, beside the small
  // widgets of page 2's card, moves the slot at most once.
  await reset('all');
  const firefox = await (await page.$('.pcgrid[data-list="2"] .tile[data-id="t2.5"]')).boundingBox();
  const mid = { x: firefox.x + firefox.width / 2, y: firefox.y + firefox.height * 0.85 };
  let at = await press(await icon('.pcgrid[data-list="2"] .tile[data-id="t2.9"]'));
  at = await glide(at, { x: mid.x - 1, y: mid.y });
  await page.evaluate(() => {
    window.slotMoves = 0;
    new MutationObserver((records) => { window.slotMoves += records.filter((r) => [...r.addedNodes].some((n) => n.classList && n.classList.contains('dslot'))).length; })
      .observe(document.getElementById('overview'), { childList: true, subtree: true });
  });
  for (let i = 0; i < 24; i++) {
    await page.mouse.move(mid.x + (i % 2 ? 1 : -1), mid.y);
    await frame();
  }
  assert.ok(await page.evaluate(() => window.slotMoves) <= 1, 'the slot moved ' + await page.evaluate(() => window.slotMoves) + ' times');
  await page.mouse.up();
  await idle();
  await assertDrawn();
});

test('held at the window\'s bottom edge the overview scrolls; dropped on its own page\'s row a tile sends nothing', async () => {
  await reset('all');
  const top = await page.$eval('#canvas', (c) => c.scrollTop);
  const from = await icon('.pcgrid[data-list="1"] .tile[data-id="t1.2"]');
  let at = await press(from);
  at = await glide(at, { x: from.x, y: 900 - 30 });
  await page.waitForFunction((t) => document.getElementById('canvas').scrollTop > t + 100, top);
  await glide(at, await point(row(1)));
  assert.equal(await page.$eval(row(1), (r) => r.classList.contains('droptarget')), true);
  await page.mouse.up();
  await idle();
  assert.deepEqual(sent, []);
  assert.equal(await page.$$eval('.droptarget, .carried, .arm1, .arm2', (e) => e.length), 0);
  await assertDrawn();
});

test('a click without travel opens a folder and sends nothing; a drop where it started sends nothing', async () => {
  await reset();
  // Marks the drawn tiles, to tell a redraw (new elements) from none.
  await page.evaluate(() => { for (const t of document.querySelectorAll('#grid .tile')) t.drawnBefore = true; });
  const social = await icon(tile('t1.13'));
  await press(social);
  await page.mouse.move(social.x + 2, social.y + 1);
  await page.mouse.up();
  await page.waitForSelector('#modal:not([hidden])');
  assert.equal(await page.inputValue('#foldername'), 'Social');
  assert.equal(await page.$$eval('.dragghost, .dslot', (g) => g.length), 0);
  assert.equal(await page.$$eval('#grid .tile', (t) => t.every((e) => e.drawnBefore)), true);
  await page.click('#closemodal');

  // Out and back again: the slot wanders and returns, and the drop lands
  // where the tile started.
  const before = await page.$$eval('#grid > .tile', (t) => t.map((e) => e.dataset.id));
  const mail = await icon(tile('t1.4'));
  await carry(mail, { x: mail.x + 150, y: mail.y + 120 }, mail);
  assert.deepEqual(sent, []);
  assert.deepEqual(await page.$$eval('#grid > .tile', (t) => t.map((e) => e.dataset.id)), before);
  // The click a drag ends with opens nothing.
  assert.equal(await page.isHidden('#modal'), true);
  await assertDrawn();
});

test('held over a folder an app goes into it, held over an app it makes a folder; a fast pass never arms', async () => {
  // Screenshot of the armed folder, taken while the pointer holds still.
  await reset();
  await press(await icon(tile('t1.2')));
  const folder = await icon(tile('t1.13'));
  await glide(await icon(tile('t1.2')), { x: folder.x - 30, y: folder.y });
  await glide({ x: folder.x - 30, y: folder.y }, folder, 5);
  await page.waitForSelector(tile('t1.13') + ' >> nth=0');
  await page.waitForSelector('#grid .tile.arm2[data-id="t1.13"]');
  await screenshot(page, 'drag-armed-folder');
  await page.mouse.up();
  await idle();
  assert.deepEqual(sent.map((s) => [s.body.op, s.body.from, s.body.into]), [['into_folder', 't1.2', 't1.13']]);
  await toastSays('Put Photos into the Social folder.');
  let names = await assertDrawn();
  assert.equal(names[1].includes('Photos'), false);

  await reset();
  await press(await icon(tile('t1.2')));
  const mail = await icon(tile('t1.4'));
  await glide(await icon(tile('t1.2')), { x: mail.x - 30, y: mail.y });
  await glide({ x: mail.x - 30, y: mail.y }, mail, 5);
  await page.waitForSelector('#grid .tile.arm2[data-id="t1.4"]');
  await page.mouse.up();
  await idle();
  assert.deepEqual(sent.map((s) => [s.body.op, s.body.from, s.body.into]), [['new_folder', 't1.2', 't1.4']]);
  await toastSays('Made a folder called “New Folder” from Photos and Mail.');
  names = await assertDrawn();
  assert.ok(!names[1].includes('Photos') && !names[1].includes('Mail'), names[1].join(', '));

  // Fast across five icons (40 px a frame) and released beyond them: the
  // icons passed over never show they would accept, and the drop is a move.
  await reset();
  await page.evaluate(() => {
    window.armedSeen = 0;
    new MutationObserver(() => { window.armedSeen += document.querySelectorAll('.arm1, .arm2').length; })
      .observe(document.getElementById('grid'), { attributes: true, subtree: true, attributeFilter: ['class'] });
  });
  const from = await icon(tile('t1.1'));
  const end = await point(tile('t1.8'), 0.1, 0.5);
  let at = await press(from);
  at = await glide(at, await icon(tile('t1.4')), 40);
  at = await glide(at, await icon(tile('t1.7')), 40);
  await glide(at, end, 40);
  await page.mouse.up();
  await idle();
  assert.equal(await page.evaluate(() => window.armedSeen), 0);
  assert.deepEqual(sent.map((s) => s.body.op), ['move']);
  await assertDrawn();
});

test('the dwell preference sets the hold times: slow 512 and 832 ms, fast 192 and 312 ms', async () => {
  await reset();
  assert.deepEqual(await page.evaluate(async () => {
    const d = await pageModule('drag.js');
    return ['fast', 'normal', 'slow'].map((w) => d.holdTimes(w));
  }), [{ fold: 192, newFold: 312 }, { fold: 320, newFold: 520 }, { fold: 512, newFold: 832 }]);
  // Slow: an app held over an app arms only after 832 ms, measured from
  // the pointer's arrival; released before that it lands as a move.
  for (const [dwell, need] of [['slow', 832], ['normal', 520]]) {
    await reset();
    await inPage(page, (m, w) => { m.client.PREFS.dwell = w; }, dwell);
    await page.evaluate(() => {
      window.armedAt = 0;
      const t = document.querySelector('#grid .tile[data-id="t1.4"]');
      new MutationObserver(() => { if (!window.armedAt && t.classList.contains('arm2')) window.armedAt = performance.now(); })
        .observe(t, { attributes: true, attributeFilter: ['class'] });
    });
    // Beside the icon, then onto it in one step: the hover clock cannot
    // start before the pointer is there.
    const mail = await icon(tile('t1.4'));
    await press(await icon(tile('t1.2')));
    await glide(await icon(tile('t1.2')), { x: mail.x - 30, y: mail.y });
    const arrived = await page.evaluate(() => performance.now());
    await page.mouse.move(mail.x, mail.y);
    await page.waitForSelector('#grid .tile.arm2[data-id="t1.4"]');
    const held = (await page.evaluate(() => window.armedAt)) - arrived;
    assert.ok(held >= need && held < need + 1500, dwell + ': armed after ' + held + ' ms');
    // Moving off the icon takes the highlight and the intent away again.
    await glide(mail, await point(tile('t1.4'), 0.9, 0.5), 5);
    assert.equal(await page.$$eval('.arm1, .arm2', (t) => t.length), 0);
    await page.mouse.up();
    await idle();
    assert.deepEqual(sent.map((s) => s.body.op), ['move'], dwell);
  }
});

/* ---------- tray, folder sheet, widgets ---------- */

test('an app from the tray is placed where it is dropped and leaves the tray', async () => {
  await reset();
  await page.click(row(4));
  const deliveroo = await point('#tray .titem[data-bundle] >> text=Deliveroo');
  // Entering NYTimes's cell from the right decides the gap after it.
  await carry(deliveroo, await point(tile('t4.1'), 0.85, 0.5));
  assert.deepEqual(sent.map((s) => [s.body.op, s.body.app, s.body.to]), [['place', 'com.deliveroo.orderapp', 't4.2']]);
  await toastSays('Placed Deliveroo on page 4.');
  const names = await assertDrawn();
  assert.deepEqual(names[4], ['Creative', 'NYTimes', 'Deliveroo', 'Weather', 'Reddit']);
  assert.equal(await page.$$eval('#tray .titem', (t) => t.filter((e) => e.textContent === 'Deliveroo').length), 0);
});

test('folder members: reordered in the sheet, carried out of it, refused by a full page unless the last one', async () => {
  await reset();
  await page.click(row(3));
  await page.click(tile('t3.1'));  // Travel
  await page.waitForSelector('#modal:not([hidden])');
  const members = () => page.$$eval('#foldergrid .member .mname', (m) => m.map((e) => e.textContent));
  const first = await members();
  // The first member after the third: the sheet shows the order it commits.
  await carry(await point('#foldergrid .member >> nth=0'), await point('#foldergrid .member >> nth=2', 0.8, 0.5));
  assert.deepEqual(sent.map((s) => [s.body.op, s.body.from, s.body.at]), [['member_move', 't3.1.0.0', 2]]);
  await toastSays('Moved ' + first[0] + ' within the Travel folder.');
  assert.deepEqual(await members(), [first[1], first[2], first[0], first[3]]);
  sent.length = 0;

  // Out of the sheet onto its own full page: refused before sending.
  const out = await point('#foldergrid .member >> nth=0');
  let at = await press(out);
  at = await glide(at, { x: out.x + 340, y: out.y });
  assert.equal(await page.$eval('#modal', (m) => m.classList.contains('handoff')), true);
  await glide(at, await point(row(3)));
  await page.mouse.up();
  await idle();
  assert.deepEqual(sent, []);
  await toastSays('Page 3 is full. Make room on that page first, or drop the icon on a different page.');
  assert.equal(await page.isVisible('#modal'), true);
  assert.equal(await page.$eval('#modal', (m) => m.classList.contains('handoff')), false);
  assert.equal((await members()).length, 4);
  await page.click('#closemodal');

  // Shopping's first member goes to page 4's row; the last one to its own
  // full page, where it takes the folder's cell.
  await page.click(tile('t3.2'));
  await page.waitForSelector('#modal:not([hidden])');
  const [shopA, shopB] = await members();
  for (const to of [4, 3]) {
    at = await press(await point('#foldergrid .member >> nth=0'));
    at = await glide(at, { x: at.x + 340, y: at.y });
    await glide(at, await point(row(to)));
    await page.mouse.up();
    await idle();
    await toastSays('Moved ' + (to === 4 ? shopA : shopB) + ' out of the Shopping folder.');
    if (to === 4) assert.deepEqual(await members(), [shopB]);
  }
  assert.deepEqual(sent.map((s) => [s.body.op, s.body.list, s.body.at]), [['eject', 4, -1], ['eject', 3, -1]]);
  // The folder is gone, so its sheet closed.
  assert.equal(await page.isHidden('#modal'), true);
  const names = await assertDrawn();
  assert.ok(names[3].includes(shopB) && !names[3].includes('Shopping'), names[3].join(', '));
  assert.equal(names[4].at(-1), shopA);
});

test('widgets: refused by the dock and by a page without room, moved to a page with room', async () => {
  const cases = [
    { to: () => point('.dockbar .tile[data-id="t0.1"]'), toast: 'Widgets cannot go in the dock.', sent: [] },
    { to: () => point(row(2)), toast: 'Page 2 is full. Make room on that page first, or drop the icon on a different page.', sent: [] },
    {
      to: () => point(row(4)), toast: 'Moved Weather to page 4.',
      sent: [['/api/widgets/move', { list: 1, slot: 0, to: 4, at: -1 }]],
    },
  ];
  for (const c of cases) {
    await reset();
    await carry(await point(tile('w1.0'), 0.3, 0.5), await c.to());
    await toastSays(c.toast);
    assert.deepEqual(sent.map((s) => { const { rev, ...b } = s.body; return [s.path, b]; }), c.sent, c.toast);
    await assertDrawn();
  }
  // Within its own page: before Photos, as slot 1 of the page once lifted.
  await reset();
  await carry(await point(tile('w1.0'), 0.3, 0.5), await point(tile('t1.2'), 0.9, 0.5));
  assert.deepEqual(sent.map((s) => [s.path, s.body.slot, s.body.to, s.body.at]), [['/api/widgets/move', 0, 1, 2]]);
  const names = await assertDrawn();
  assert.deepEqual(names[1].slice(0, 3), ['Calendar', 'Photos', 'Weather']);
});

/* ---------- selection and page rows ---------- */

test('selection mode: picked tiles are carried together, and a selection spanning pages becomes a folder', async () => {
  await reset();
  await page.click('#selectmode');
  assert.equal(await page.textContent('#selectmode'), 'Done selecting');
  assert.equal(await page.textContent('#selinfo'), 'Click any apps you want to select. They can be on different pages.');
  await page.click(row(4));
  for (const id of ['t4.1', 't4.3']) await page.click(tile(id));
  assert.equal(await page.textContent('#selinfo'), '2 selected. Click more apps to add them, or click a selected app to remove it.');
  assert.equal(await page.getAttribute('#makefolder', 'title'), 'Put the 2 selected apps in a new folder.');
  assert.deepEqual(sent, []);
  // The outlines fade in; the picture waits for them.
  await page.waitForFunction(() => document.querySelectorAll('#grid .tile.selected').length === 2 && document.getElementById('grid').getAnimations({ subtree: true }).length === 0);
  await screenshot(page, 'drag-selection-mode');
  // Pressing a selected tile and travelling carries both.
  await carry(await icon(tile('t4.1')), await point(row(2)));
  assert.deepEqual(sent.map((s) => [s.body.op, s.body.many, s.body.list]), [['move_many', ['t4.1', 't4.3'], 2]]);
  await toastSays('Moved 2 icons to page 2.');
  assert.equal(await page.textContent('#selinfo'), 'Click any apps you want to select. They can be on different pages.');
  let names = await assertDrawn();
  assert.deepEqual(names[2].slice(-2), ['NYTimes', 'Reddit']);

  // Calendar on page 1 and FaceTime on page 2: a gathered folder on page 1.
  await reset();
  await page.click('#selectmode');
  await page.click(tile('t1.1'));
  await page.click(row(2));
  await page.click(tile('t2.8'));
  await page.click('#makefolder');
  await page.waitForSelector('#askmodal:not([hidden])');
  assert.equal(await page.textContent('#asktitle'), 'New folder');
  assert.equal(await page.inputValue('#askfield'), 'New Folder');
  await page.fill('#askfield', 'Daily');
  await page.click('#askok');
  await toastSays('Made a folder called “Daily” on page 1.');
  assert.deepEqual(sent.map((s) => [s.body.op, s.body.name, s.body.list, s.body.apps]),
    [['gather', 'Daily', 1, ['com.apple.mobilecal', 'com.apple.facetime']]]);
  assert.equal(await page.textContent('#selectmode'), 'Select apps');
  names = await assertDrawn();
  assert.ok(names[1].includes('Daily') && !names[2].includes('FaceTime'), names[1].join(', '));

  // Two apps of one page: the folder is made where they are.
  await reset();
  await page.click('#selectmode');
  await page.click(tile('t1.3'));
  await page.click(tile('t1.5'));
  await page.click('#makefolder');
  await page.waitForSelector('#askmodal:not([hidden])');
  await page.click('#askok');
  await toastSays('Made a folder called “New Folder”.');
  assert.deepEqual(sent.map((s) => [s.path, s.body.list, s.body.slots, s.body.name]), [['/api/folders/create', 1, [3, 5], 'New Folder']]);
  names = await assertDrawn();
  assert.ok(names[1].includes('New Folder') && !names[1].includes('Camera'), names[1].join(', '));
  assert.equal(await page.textContent('#selinfo'), 'Drag icons to move them, or right-click an icon for more options.');
});

test('dragging the row of page 3 above page 1 moves the page there and shows it', async () => {
  await reset();
  await carry(await point(row(3)), await point(row(1), 0.5, 0.2));
  assert.deepEqual(sent.map((s) => [s.path, s.body.from, s.body.to]), [['/api/pages/move', 3, 1]]);
  await toastSays('Moved the page to position 1.');
  assert.equal(await inPage(page, (m) => m.client.SELECTED), 1);
  const names = await assertDrawn();
  assert.equal(names[1][0], 'Photos');  // the large widget of the old page 3
  // The click the row drag ended with selected nothing else.
  assert.equal(await page.textContent('#pagemeta'), 'Page 1 of 4 · 9 items');
});

/* ---------- in flight and cancelled ---------- */

test('no drag starts while a drop is in flight, and the held request is the only one sent', async () => {
  await reset();
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/api/edit', async (route) => { await held; await route.continue(); });
  const first = await press(await icon(tile('t1.1')));
  await glide(first, await point(tile('t1.4'), 0.12, 0.5));
  await page.mouse.up();
  await page.waitForFunction(async () => (await pageModule('drag.js')).busy());
  await screenshot(page, 'drag-in-flight');
  // A second drag while the first is in flight: nothing lifts.
  const clock = await icon(tile('t1.6'));
  const at = await press(clock);
  await glide(at, { x: clock.x + 80, y: clock.y + 80 });
  assert.equal(await page.$$eval('.dragghost, .dslot', (g) => g.length), 0);
  await page.mouse.up();
  release();
  await idle();
  await page.unrouteAll();
  assert.deepEqual(sent.map((s) => s.body.op), ['move']);
  await assertDrawn();
});

test('a touch drag the system cancels sends nothing and leaves the layout as the server last described it', async () => {
  await reset();
  const touch = await browser.newContext({ viewport: { width: 1440, height: 900 }, hasTouch: true, reducedMotion: 'no-preference' });
  const tp = await touch.newPage();
  const touchErrors = [];
  tp.on('pageerror', (e) => touchErrors.push(String(e)));
  const touchSent = [];
  tp.on('request', (r) => { if (r.method() === 'POST' && CHANGING.test(new URL(r.url()).pathname)) touchSent.push(r.url()); });
  await tp.goto(server.address);
  await waitForEditor(tp);
  const before = await tp.$$eval('#grid > .tile', (t) => t.map((e) => e.dataset.id));
  const b = await (await tp.$('#grid .tile[data-id="t1.2"]')).boundingBox();
  const cdp = await touch.newCDPSession(tp);
  const at = (x, y) => ({ touchPoints: [{ x, y, id: 1 }] });
  const x0 = b.x + b.width / 2, y0 = b.y + b.height * 0.35;
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', ...at(x0, y0) });
  for (let i = 1; i <= 8; i++) {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', ...at(x0 + i * 25, y0 + i * 12) });
    await tp.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  }
  // Mid-drag: the ghost follows the finger and the slot has left its place.
  assert.equal(await tp.$$eval('.dragghost', (g) => g.length), 1);
  await screenshot(tp, 'drag-in-progress');
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchCancel', touchPoints: [] });
  await tp.waitForFunction(() => !document.querySelector('.dragghost, .dslot'));
  assert.deepEqual(await tp.$$eval('#grid > .tile', (t) => t.map((e) => e.dataset.id)), before);
  assert.deepEqual(touchSent, []);
  assert.deepEqual(touchErrors, []);
  await touch.close();
  assert.deepEqual(errors, []);
});

test('capacity as the editor counts it: free cells by declared size, the full texts, the nearest page with room', async () => {
  await reset();
  const got = await page.evaluate(async () => {
    const d = await pageModule('capacity.js');
    return {
      free: [0, 1, 2, 3, 4].map((i) => d.freeCells(i)),
      cells: [{ kind: 'widget', size: 'small' }, { kind: 'widget', size: 'medium' }, { kind: 'widget', size: 'large' }, { kind: 'other' }, { kind: 'app' }].map(d.cellsOf),
      nearest: [[1, 3], [1, 1], [3, 3], [4, 2], [21, 1]].map(([cells, near]) => d.nearestPageWithRoom(cells, near)),
      full: [d.fullMessage(0), d.fullMessage(3)],
    };
  });
  // The dock and pages 1 and 3 are full; page 2 has two cells, page 4 twenty.
  assert.deepEqual(got.free, [0, 0, 2, 0, 20]);
  assert.deepEqual(got.cells, [4, 8, 16, 1, 1]);
  // A tie between pages 2 and 4 goes to the lower; three cells fit only on 4.
  assert.deepEqual(got.nearest, [2, 2, 4, 4, null]);
  assert.deepEqual(got.full, [
    'The dock can hold only 4 icons. Move an icon out of the dock first.',
    'Page 3 is full. Make room on that page first, or drop the icon on a different page.',
  ]);
});

test('with reduced motion a drop lands without any slide', async () => {
  await reset();
  const { context, page: rp, errors: rpErrors } = await openPage(browser, { reducedMotion: 'reduce' });
  await rp.goto(server.address);
  await waitForEditor(rp);
  const box = async (id, fx, fy) => {
    const b = await (await rp.$('#grid .tile[data-id="' + id + '"]')).boundingBox();
    return { x: b.x + b.width * fx, y: b.y + b.height * fy };
  };
  const from = await box('t1.1', 0.5, 0.35);
  const to = await box('t1.4', 0.12, 0.5);
  await rp.mouse.move(from.x, from.y);
  await rp.mouse.down();
  for (let i = 1; i <= 12; i++) {
    await rp.mouse.move(from.x + (to.x - from.x) * i / 12, from.y + (to.y - from.y) * i / 12);
    await rp.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  }
  assert.equal(await rp.$$eval('#grid > *', (t) => t.filter((e) => e.style.transform).length), 0);
  assert.deepEqual(await rp.$$eval('#grid > *', (t) => t.slice(1, 5).map((e) => e.dataset.id || 'slot')), ['t1.2', 't1.3', 'slot', 't1.4']);
  const answer = rp.waitForResponse((r) => r.url().endsWith('/api/edit'));
  await rp.mouse.up();
  // The ghost goes at once rather than flying.
  assert.equal(await rp.$$eval('.dragghost', (g) => g.length), 0);
  assert.equal((await (await answer).json()).ok, true);
  await rp.waitForFunction(() => document.querySelector('#grid .tile[data-pos="3"] .label')?.textContent === 'Calendar');
  assert.deepEqual(rpErrors, []);
  await context.close();
});
