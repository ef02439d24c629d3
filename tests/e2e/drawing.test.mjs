// Drawing the demo layout: header, page list, phone, dock, overview, tray,
// panels, search, themes and icons, in headless Chromium against a real
// `corvane serve` on examples/demo.plist.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, openPage, waitForEditor, inPage, pageApi, screenshot, eventually, DEMO } from './harness.mjs';
import { solidPng } from './png.mjs';

let server;
let browser;

let home;

before(async () => {
  // One real icon in the cache before the server reads it; every other
  // bundle has none.
  home = mkdtempSync(path.join(tmpdir(), 'corvane-drawing-'));
  const icons = path.join(home, '.corvane', 'cache', 'icons');
  mkdirSync(icons, { recursive: true });
  writeFileSync(path.join(icons, 'com.apple.Maps.png'), solidPng(32, [20, 140, 220]));
  server = await startServer(DEMO, { home });
  browser = await launchBrowser();
  // Onboarded, so no welcome covers the editor.
  const { context, page } = await openPage(browser);
  await page.goto(server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);
  await context.close();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

async function editor(opts) {
  const o = await openPage(browser, opts);
  await o.page.goto(server.address);
  await waitForEditor(o.page);
  return o;
}

const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));

test('draws the header, page list, phone, dock and panels of the demo layout', async () => {
  const { context, page, errors } = await editor();
  await screenshot(page, 'single-page-light');
  assert.equal(await page.textContent('#devname'), 'Fixture');
  assert.equal(await page.textContent('#devsub'), 'iOS offline, 3 pages');
  assert.deepEqual(await texts(page, '.prow .pname'), ['Dock', 'Page 1', 'Page 2', 'Page 3']);
  assert.deepEqual(await texts(page, '.prow .pcount'), ['4 items', '11 items', '10 items', '9 items']);
  assert.deepEqual(await texts(page, '.prow.current .pname'), ['Page 1']);
  assert.equal(await page.textContent('#pagemeta'), 'Page 1 of 3 · 11 items');

  const labels = await texts(page, '#grid .tile .label');
  assert.deepEqual(labels, ['Calendar', 'Photos', 'Camera', 'Mail', 'Maps', 'Reminders', 'Notes', 'Stocks', 'Social', 'Settings']);
  // The medium widget spans four columns and two rows of the real grid.
  const widget = await page.$eval('#grid .tile.k-widget', (w) => {
    const r = w.getBoundingClientRect();
    const cell = document.querySelector('#grid .tile.k-app').getBoundingClientRect();
    return { span: w.style.gridColumn + '/' + w.style.gridRow, name: w.querySelector('.wname').textContent, ratio: r.width / cell.width };
  });
  assert.equal(widget.span, 'span 4/span 2');
  assert.equal(widget.name, 'Weather');
  assert.ok(widget.ratio > 3.9 && widget.ratio < 4.5, 'widget width ' + widget.ratio + ' cells');
  assert.equal(await page.$eval('#grid .tile.k-folder', (f) => f.title), 'Open Social');
  assert.equal(await page.$$eval('#grid .tile.k-folder .mini > *', (c) => c.length), 4);

  // The dock under the page: list 0's tiles, without labels.
  assert.equal(await page.$$eval('.dockbar .tile[data-list="0"]', (t) => t.length), 4);
  assert.equal(await page.isVisible('.dockbar .label'), false);

  assert.equal(await page.textContent('#changes'), 'You have not made any changes yet. Drag an icon to get started.');
  assert.equal(await page.textContent('#result'), 'Nothing has been applied to your iPhone yet.');
  assert.equal(await page.textContent('#tray'), 'Every installed app is on a page.');
  assert.equal(await page.textContent('#unplacedcount'), '');
  assert.equal(await page.isHidden('#unplacedhelp'), true);
  assert.equal(await page.isHidden('#archive'), true);
  for (const id of ['apply', 'undo', 'redo', 'makefolder']) assert.equal(await page.isDisabled('#' + id), true, id);
  assert.equal(await page.textContent('#apply'), 'Apply to iPhone');

  // Drawing is a function of the state: a second redraw gives the same regions.
  const regions = () => page.evaluate(() =>
    ['pagelist', 'grid', 'tray', 'changes', 'result', 'pagemeta', 'selinfo'].map((id) => document.getElementById(id).innerHTML));
  await page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0));
  const first = await regions();
  await inPage(page, (m) => m.renderAll());
  assert.deepEqual(await regions(), first);
  assert.deepEqual(errors, []);
  await context.close();
});

test('icons: one request for all of them across redraws; a missing icon becomes the monogram without a request', async () => {
  const { context, page } = await openPage(browser);
  const loads = new Map();
  page.on('request', (r) => {
    const p = new URL(r.url()).pathname;
    if (p.startsWith('/icon')) loads.set(p, (loads.get(p) || 0) + 1);
  });
  await page.goto(server.address);
  await waitForEditor(page);
  await page.waitForFunction(() => {
    const img = document.querySelector('#grid .tile[data-id="t1.5"] img.ic');
    return img && img.complete && img.naturalWidth === 32;
  });
  await page.waitForFunction(() => document.querySelector('#grid .tile[data-id="t1.1"] .mono'));
  for (let i = 0; i < 3; i++) await inPage(page, (m) => m.renderAll());
  await page.click('#viewseg [data-view="all"]');
  await page.click('#viewseg [data-view="single"]');
  // Every icon came in the set; none was asked for on its own.
  assert.deepEqual([...loads], [['/icons', 1]]);
  // A redraw paints the icon in the same task, without waiting for a load.
  const painted = await inPage(page, (m) => {
    m.renderAll();
    const img = document.querySelector('#grid .tile[data-id="t1.5"] img.ic');
    return img.complete ? img.naturalWidth : 0;
  });
  assert.equal(painted, 32);
  // An icon the cache does not have is never asked for.
  assert.equal(loads.get('/icon/com.apple.mobilecal.png'), undefined);
  assert.deepEqual([...loads], [['/icons', 1]]);
  assert.equal(await page.$$eval('#grid .tile[data-id="t1.5"] img.ic', (i) => i.length), 1);

  // The monogram: first letter, colour from the name's hash.
  const mono = await page.$eval('#grid .tile[data-id="t1.1"] .mono',
    (m) => ({ letter: m.textContent, bg: getComputedStyle(m).backgroundColor }));
  assert.equal(mono.letter, 'C');
  let h = 0;
  for (const ch of 'Calendar') h = (Math.imul(h, 31) + ch.charCodeAt(0)) >>> 0;
  const expected = await page.evaluate((hue) => {
    const probe = document.createElement('span');
    probe.style.backgroundColor = 'hsl(' + hue + ', 58%, 42%)';
    document.body.append(probe);
    return getComputedStyle(probe).backgroundColor;
  }, h % 360);
  assert.equal(mono.bg, expected);
  await context.close();
});

test('a load and a reload ask for no image the cache lacks, and the reload fetches no icon at all', async () => {
  const { context, page, errors } = await openPage(browser);
  // Every image answer, from the server or the browser's cache.
  const seen = [];
  page.on('response', (r) => {
    const p = new URL(r.url()).pathname;
    if (p.startsWith('/icon') || p === '/wallpaper') seen.push(r.status() + ' ' + p);
  });
  const drawn = async () => {
    await waitForEditor(page);
    await page.waitForFunction(() => {
      const img = document.querySelector('#grid .tile[data-id="t1.5"] img.ic');
      return img && img.complete && img.naturalWidth === 32;
    });
    await page.waitForLoadState('networkidle');
  };
  await page.goto(server.address);
  await drawn();
  assert.deepEqual(seen.filter((s) => !s.startsWith('200 ')), []);
  assert.deepEqual(seen.filter((s) => s.includes('/icon')), ['200 /icons']);
  // The apps without an image are monograms from the start, and no page
  // of the list waits for one.
  assert.ok(await page.$$eval('#grid .mono', (m) => m.length) > 0);

  await page.reload();
  await drawn();
  const fetched = await page.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => /^\/(icon\/|icons$|wallpaper)/.test(new URL(e.name).pathname) && e.transferSize > 0)
    .map((e) => new URL(e.name).pathname));
  assert.deepEqual(fetched, []);
  assert.deepEqual(seen.filter((s) => !s.startsWith('200 ')), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a thumbnail shows the icons that arrive after it was drawn', async () => {
  const { context, page } = await editor();
  // Maps is on page 1; its thumbnail holds the icon's own colour.
  const shows = () => page.$eval('.prow[data-list="1"] canvas.thumb', (c) => {
    const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < px.length; i += 4) if (px[i] === 20 && px[i + 1] === 140 && px[i + 2] === 220) return true;
    return false;
  });
  assert.equal(await eventually(shows, true), true);
  await context.close();
});

test('the tray asks for icons only as they come into sight', async () => {
  const { context, page } = await openPage(browser);
  const apps = Array.from({ length: 80 }, (_, i) => ({ bundle: 'com.example.tray' + i, name: 'Tray ' + i }));
  await page.route('**/api/state', async (route) => {
    const view = await (await route.fetch()).json();
    view.unplaced = apps;
    for (const a of apps) view.icons[a.bundle] = 'v1';
    await route.fulfill({ json: view });
  });
  const asked = new Set();
  page.on('request', (r) => {
    const m = new URL(r.url()).pathname.match(/^\/icon\/(com\.example\.tray\d+)\.png$/);
    if (m) asked.add(m[1]);
  });
  await page.goto(server.address);
  await waitForEditor(page);
  await page.waitForLoadState('networkidle');
  assert.equal(await page.$$eval('#tray .titem', (t) => t.length), 80);
  assert.ok(asked.has('com.example.tray0'), 'the first row is asked for');
  assert.ok(!asked.has('com.example.tray79'), 'the last row is not asked for yet: ' + asked.size + ' asked');
  const last = page.waitForRequest((r) => r.url().includes('/icon/com.example.tray79.png'));
  await page.$eval('#tray', (t) => { t.scrollTop = t.scrollHeight; });
  await last;
  await context.close();
});

test('the phone keeps its real proportions and is scaled to fit, also after a resize', async () => {
  const { context, page } = await editor({ width: 1440, height: 900 });
  const fit = () => page.evaluate(() => {
    const phone = document.getElementById('phone');
    const canvas = document.getElementById('canvas').getBoundingClientRect();
    const box = phone.getBoundingClientRect();
    const meta = document.getElementById('pagemeta').getBoundingClientRect();
    const rows = getComputedStyle(document.getElementById('grid')).gridTemplateRows.split(' ');
    return { w: phone.offsetWidth, h: phone.offsetHeight, scale: box.height / phone.offsetHeight,
      ratio: box.width / box.height, fits: meta.bottom <= canvas.bottom + 1 && box.top >= canvas.top, rows };
  });
  const big = await fit();
  assert.equal(big.w, 440);
  assert.equal(big.h, 956);
  assert.ok(Math.abs(big.ratio - 440 / 956) < 0.005);
  assert.ok(big.fits, 'the phone and its caption fit the column');
  assert.ok(big.scale >= 0.4 && big.scale <= 1);
  assert.equal(big.rows.length, 6);
  assert.equal(new Set(big.rows).size, 1, 'six equal rows');

  await page.setViewportSize({ width: 1440, height: 700 });
  await page.waitForFunction((s) => {
    const p = document.getElementById('phone');
    return p.getBoundingClientRect().height / p.offsetHeight < s - 0.05;
  }, big.scale);
  const small = await fit();
  assert.ok(small.fits);
  await context.close();
});

test('metrics from the view set the grid: 5 rows and a taller phone', async () => {
  const { context, page } = await openPage(browser);
  await page.route('**/api/state', async (route) => {
    const res = await route.fetch();
    const view = await res.json();
    view.metrics.homeScreenIconRows = 5;
    view.metrics.homeScreenWidth = 390.4;
    view.metrics.homeScreenHeight = 844;
    await route.fulfill({ json: view });
  });
  await page.goto(server.address);
  await waitForEditor(page);
  const g = await page.evaluate(() => ({
    w: document.getElementById('phone').offsetWidth,
    h: document.getElementById('phone').offsetHeight,
    rows: getComputedStyle(document.getElementById('grid')).gridTemplateRows.split(' '),
  }));
  assert.equal(g.w, 390);
  assert.equal(g.h, 844);
  assert.equal(g.rows.length, 5);
  assert.equal(new Set(g.rows).size, 1);
  await context.close();
});

test('all pages: one card per list; click chooses, double-click and Open show one page', async () => {
  const { context, page } = await editor();
  await page.click('#viewseg [data-view="all"]');
  assert.equal(await page.isHidden('#phonewrap'), true);
  assert.deepEqual(await texts(page, '.pcard .pcname'), ['Dock', 'Page 1', 'Page 2', 'Page 3']);
  assert.deepEqual(await texts(page, '.pcard .pccount'), ['4 items', '11 items', '10 items', '9 items']);
  assert.equal(await page.$$eval('.pcard[data-list="2"] .tile', (t) => t.length), 10 + 4);  // with its dock bar
  await screenshot(page, 'all-pages-light');

  await page.click('.pcard[data-list="3"] .pchead .pcname');
  assert.deepEqual(await texts(page, '.pcard.current .pcname'), ['Page 3']);
  assert.deepEqual(await texts(page, '.prow.current .pname'), ['Page 3']);
  assert.equal(await page.isHidden('#phonewrap'), true);

  await page.dblclick('.pcard[data-list="2"] .pchead .pcname');
  assert.equal(await page.isVisible('#phonewrap'), true);
  assert.equal(await page.textContent('#pagemeta'), 'Page 2 of 3 · 10 items');
  // A stack shows the widget on top and its count.
  assert.deepEqual(await texts(page, '#grid .tile[data-id="w2.0"] :is(.wname, .wstack)'), ['Weather', 'Stack of 3']);
  assert.deepEqual(await texts(page, '#grid .tile.k-other :is(.oname, .label)'), ['News Site', 'News Site']);

  await page.click('#viewseg [data-view="all"]');
  await page.click('.pcard[data-list="0"] [data-open]');
  assert.equal(await page.textContent('#pagemeta'), 'The dock');
  // The choice of view is a preference kept on disk.
  assert.equal(await eventually(async () => (await pageApi(page, '/api/prefs')).ui.view, 'single'), 'single');
  await context.close();
});

test('the dock toggle hides the dock under pages and on cards, and is saved', async () => {
  const { context, page } = await editor();
  assert.equal(await page.getAttribute('#docktoggle', 'aria-pressed'), 'true');
  await page.click('#docktoggle');
  assert.equal(await page.getAttribute('#docktoggle', 'aria-pressed'), 'false');
  assert.equal(await page.$$eval('#phone .dockbar', (d) => d.length), 0);
  await page.click('#viewseg [data-view="all"]');
  assert.equal(await page.$$eval('.pcdock', (d) => d.length), 0);
  assert.equal(await eventually(async () => (await pageApi(page, '/api/prefs')).ui.dock, 'off'), 'off');
  await page.click('#docktoggle');
  assert.equal(await page.$$eval('.pcdock', (d) => d.length), 3);
  await page.click('#viewseg [data-view="single"]');
  assert.equal(await page.$$eval('#phone .dockbar', (d) => d.length), 1);
  await context.close();
});

test('the column buttons and the names setting hide their parts and say so in their titles', async () => {
  const { context, page } = await editor();
  const cases = [
    { button: '#leftpanel', column: '#pages', shown: 'Hide the page list', hidden: 'Show the page list' },
    { button: '#rightpanel', column: '#side', shown: 'Hide the changes panel', hidden: 'Show the changes panel' },
  ];
  for (const c of cases) {
    assert.equal(await page.getAttribute(c.button, 'title'), c.shown);
    const before = await page.$eval('#phone', (p) => p.getBoundingClientRect().width);
    await page.click(c.button);
    assert.equal(await page.isHidden(c.column), true, c.column);
    assert.equal(await page.getAttribute(c.button, 'title'), c.hidden);
    assert.equal(await page.$eval(c.button, (b) => b.classList.contains('filled')), true);
    // The freed width goes to the middle column; the phone is still whole.
    assert.ok(await page.$eval('#phone', (p) => p.getBoundingClientRect().width) >= before);
    await page.click(c.button);
    assert.equal(await page.isVisible(c.column), true, c.column);
  }
  await page.click('#settingsbtn');
  await page.click('[data-pref="labels"][data-value="off"]');
  assert.equal(await page.$$eval('#grid .label', (l) => l.filter((e) => e.offsetParent !== null).length), 0);
  await page.click('[data-pref="labels"][data-value="on"]');
  assert.equal(await page.$$eval('#grid .label', (l) => l.filter((e) => e.offsetParent !== null).length), 10);
  await context.close();
});

test('quick changes of a preference reach the disk in the order they were made', async () => {
  const { context, page } = await editor();
  // The first write is held back, so a second one sent beside it would land first.
  let sent = 0;
  let answered = 0;
  let held = null;
  let heldDone = false;
  const isWrite = (r) => new URL(r.url()).pathname === '/api/prefs/save';
  page.on('request', (r) => { if (isWrite(r)) sent++; });
  page.on('requestfinished', (r) => {
    if (!isWrite(r)) return;
    answered++;
    if (r === held) heldDone = true;
  });
  // Held until every click is made, however long the clicks take.
  let release;
  const clicked = new Promise((r) => { release = r; });
  await page.route('**/api/prefs/save', async (route) => {
    if (!held) {
      held = route.request();
      await clicked;
    }
    await route.continue();
  });
  await page.click('#viewseg [data-view="all"]');
  await page.click('#viewseg [data-view="single"]');
  await page.click('#viewseg [data-view="all"]');
  await page.click('#viewseg [data-view="single"]');
  release();
  // Settled: the held write answered, nothing in flight, and what the disk says.
  const settled = async () => ({
    done: heldDone && answered === sent,
    view: (await inPage(page, (m) => m.api('/api/prefs', undefined, 'GET'))).ui.view,
  });
  assert.deepEqual(await eventually(settled, { done: true, view: 'single' }), { done: true, view: 'single' });
  // Four changes, but never more than one write in flight: the last ones go as one.
  assert.ok(sent <= 2, sent + ' writes');
  await context.close();
});

test('search marks hits, dims the rest, counts matches and names their pages; folder members count for their folder', async () => {
  const { context, page } = await editor();
  const cases = [
    { typed: '  Mail ', info: '1 app matches “Mail”: page 1.', hits: ['t1.4'], rows: ['Page 1'] },
    { typed: 'instagram', info: '1 app matches “instagram”: page 1.', hits: ['t1.9'], rows: ['Page 1'] },
    // Podcasts, a folder holding Calculator, and a stack showing Calendar.
    { typed: 'ca', info: '5 apps match “ca”: page 1, page 2 and page 3.', hits: ['t1.1', 't1.3', 't2.3', 't3.1', 'w2.0'], rows: ['Page 1', 'Page 2', 'Page 3'] },
    { typed: 'zzz', info: 'No apps match “zzz”.', hits: [], rows: [] },
  ];
  for (const c of cases) {
    await page.fill('#search', c.typed);
    assert.equal(await page.textContent('#selinfo'), c.info, c.typed);
    await page.click('#viewseg [data-view="all"]');
    assert.deepEqual((await page.$$eval('#overview .tile.hit', (t) => t.map((e) => e.dataset.id))).sort(), c.hits, c.typed);
    const all = await page.$$eval('#overview .tile', (t) => t.length);
    const dim = await page.$$eval('#overview .tile.dim', (t) => t.length);
    assert.equal(dim, all - c.hits.length, c.typed);
    assert.deepEqual(await texts(page, '.prow.hit .pname'), c.rows, c.typed);
    await page.click('#viewseg [data-view="single"]');
  }
  await page.fill('#search', '');
  assert.equal(await page.textContent('#selinfo'), 'Drag icons to move them, or right-click an icon for more options.');
  assert.equal(await page.$$eval('.tile.dim, .tile.hit', (t) => t.length), 0);
  await context.close();
});

test('themes follow the system until one is chosen; the copy on disk wins over local storage', async () => {
  const bg = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const { context, page } = await editor({ colorScheme: 'dark' });
  assert.equal(await bg(page), 'rgb(10, 10, 15)');
  await screenshot(page, 'single-page-dark');
  await page.click('#viewseg [data-view="all"]');
  await screenshot(page, 'all-pages-dark');
  await page.click('#viewseg [data-view="single"]');
  await page.emulateMedia({ colorScheme: 'light' });
  assert.equal(await bg(page), 'rgb(238, 240, 244)');

  await page.click('#settingsbtn');
  assert.equal(await page.textContent('#setdevice'), 'Fixture, running iOS offline');
  assert.equal(await page.textContent('#setgeometry'),
    'Each page holds 4 × 6 icons, the dock holds 4, and each page of a folder holds 9.');
  assert.equal(await page.getAttribute('[data-pref="theme"][data-value=""]', 'aria-pressed'), 'true');
  await page.click('[data-pref="theme"][data-value="dark"]');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
  assert.equal(await bg(page), 'rgb(10, 10, 15)');
  await screenshot(page, 'settings-dark');
  assert.equal(await eventually(async () => (await pageApi(page, '/api/prefs')).ui.theme, 'dark'), 'dark');
  await context.close();

  // A new browser profile has no local storage; the server's copy applies
  // before anything is drawn.
  const second = await editor({ colorScheme: 'light' });
  assert.equal(await second.page.getAttribute('html', 'data-theme'), 'dark');
  assert.equal(await bg(second.page), 'rgb(10, 10, 15)');
  await second.page.click('#settingsbtn');
  await second.page.click('[data-pref="theme"][data-value=""]');
  assert.equal(await second.page.getAttribute('html', 'data-theme'), null);
  assert.equal(await bg(second.page), 'rgb(238, 240, 244)');
  assert.equal(await eventually(async () => (await pageApi(second.page, '/api/prefs')).ui.theme, ''), '');
  await second.context.close();
});

test('an injected view: tray without placed apps, header counts, result and change wording', async () => {
  // The time of the apply shows in the user's own time zone.
  const { context, page } = await openPage(browser, { timezoneId: 'Asia/Kolkata' });
  const today = new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Kolkata' }).format(new Date());
  const appliedAt = today + 'T09:02:05Z';  // 14:32 there
  await page.route('**/api/state', async (route) => {
    const view = await (await route.fetch()).json();
    view.unplaced = [
      { bundle: 'com.example.alpha', name: 'Alpha' },
      { bundle: 'com.apple.Maps', name: 'Maps' },  // already on page 1: not in the tray
      { bundle: 'com.example.zed', name: 'Zed <i>' },
    ];
    view.counts = { installed: 40, placed: 38, system: 5, unplaced: 2, bundles: 46 };
    view.dirty = true;
    const none = { in: [], out: [], folders: [], removed_folders: [], removed_widgets: [], reordered: false,
      added_page: false, removed_page: false, moved: false };
    view.changed = [1, 2];
    view.changes = [
      { ...none, list: 1, was: 3, moved: true },
      { ...none, list: 2, was: 2, in: ['A', 'B', 'C', 'D', 'E'], out: ['Q'], reordered: true },
      { ...none, was: 4, removed_page: true, out: ['R'], removed_folders: ['Games'], removed_widgets: ['Clock', 'Weather'] },
    ];
    view.last_verify = { ok: true, confidence: 'partial', message: 'Most of your layout was applied.',
      conscripted: ['One', 'Two', 'Three', 'Four', 'Five'], backup: 'b.plist', when: appliedAt };
    await route.fulfill({ json: view });
  });
  await page.goto(server.address);
  await waitForEditor(page);
  assert.equal(await page.textContent('#devsub'), 'iOS offline, 3 pages, 38 of 40 apps placed, 5 system apps, 2 not on any page');
  assert.deepEqual(await texts(page, '#tray .tname'), ['Alpha', 'Zed <i>']);
  assert.equal(await page.textContent('#unplacedcount'), '(2)');
  assert.equal(await page.isVisible('#unplacedhelp'), true);
  assert.equal(await page.textContent('#archive'), 'Put all 2 in one folder');

  // A deleted page is headed by the phone's page number and cannot be shown.
  assert.deepEqual(await page.$$eval('#changes .crow', (rows) => rows.map((r) => [...r.children].map((c) => c.textContent))), [
    ['Page 1', 'Moved here from page 3.'],
    ['Page 2', 'Added: A, B, C and 2 more.', 'Moved away: Q.'],
    ['Page 4', 'This page will be deleted.', 'Moved away: R.', 'Folders removed: Games.', 'Widgets removed: Clock and Weather.'],
  ]);
  assert.equal(await page.isDisabled('#changes .crow[data-was="4"]'), true);
  assert.equal(await page.isEnabled('#changes .crow[data-list="1"]'), true);
  assert.deepEqual(await texts(page, '.prow .pcount .warn'), ['Changed', 'Changed']);
  assert.equal(await page.isEnabled('#apply'), true);
  assert.deepEqual(await page.$$eval('#result > *', (e) => e.map((x) => x.className + ': ' + x.textContent)), [
    'rbox amber: Most of your layout was applied.Applied at 14:32',
    'rbox amber: iOS added 5 apps to your Home Screen that were not in your layout: One, Two, Three, Four, and 1 more.',
    'muted: A backup of your previous layout was saved before applying.',
  ]);

  // A tray app dragged onto a page leaves the tray at once, before the
  // server's list changes.
  await inPage(page, ({ client, renderAll }) => {
    const lists = client.LISTS;
    lists[1] = { ...lists[1], tiles: [...lists[1].tiles, { id: 'tmp', kind: 'app', name: 'Alpha', bundle: 'com.example.alpha' }] };
    renderAll();
  });
  assert.deepEqual(await texts(page, '#tray .tname'), ['Zed <i>']);
  assert.equal(await page.isHidden('#archive'), true);

  // When the current list disappears, page 1 becomes current.
  await inPage(page, ({ client, adopt }) => {
    client.SELECTED = 3;
    const view = structuredClone(client.STATE);
    view.lists = view.lists.slice(0, 2);
    adopt(view);
  });
  assert.equal(await inPage(page, (m) => m.client.SELECTED), 1);
  assert.equal(await page.textContent('#pagemeta'), 'Page 1 of 1 · 11 items');
  await context.close();
});
