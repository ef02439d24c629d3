// The Organize sheet on the simulated iPhone: each method from its first
// step to the edits it sends, the preview checked against what the server
// then holds, Undo taking the work back, and the planners' answers shown.
// Screenshots of each method's preview in both themes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  DEMO, eventually, fileSession, inPage, openEditor, openPage, pageApi, screenshot, startServer, texts, toastSays, waitForEditor,
} from './harness.mjs';

const shared = fileSession({ phone: true, onboard: true });
const editor = (opts) => openEditor(shared, opts);

async function shots(page, name) {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await screenshot(page, name + '-' + scheme);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

/** The pages as the server holds them: an app by name, a folder as {folder, apps}. */
async function pages(page) {
  const state = await pageApi(page, '/api/state');
  return state.lists.filter((l) => !l.is_dock).map((l) => l.tiles.map((t) => (t.kind === 'folder'
    ? { folder: t.name, apps: (t.members || []).map((m) => m.name) } : t.kind === 'app' ? t.name : '[' + t.kind + ']')));
}

const undo = (page) => inPage(page, (m) => m.change('/api/undo', {}));
const sheetOpen = (page) => page.isVisible('#sugmodal');
const body = (page) => texts(page, '#sugbody p');
const footer = async (page) => ({
  button: await page.textContent('#sugapply'),
  enabled: await page.isEnabled('#sugapply'),
  count: await page.textContent('#sugcount'),
});
const cardTexts = (page) => page.$$eval('#sugbody .orgcard', (cs) => cs.map((c) =>
  [c.querySelector('.orgtitle').textContent, c.querySelector('.muted').textContent, c.disabled, c.getAttribute('aria-pressed')]));

/** The proposals as the sheet shows them, by page: name (or "+name" to add to), apps. */
async function proposals(page) {
  return page.$$eval('#sugbody .orgfolder', (rows) => rows.map((r) => ({
    name: r.querySelector('input[type="text"]') ? r.querySelector('input[type="text"]').value : '+' + r.querySelector('.orgtag b').textContent,
    apps: [...r.querySelectorAll('.orgchip .chipname')].map((s) => s.textContent),
    chosen: r.querySelector('input[type="checkbox"]').checked,
  })));
}

/** Where each folder named in `names` is in `layout`: its page and members. */
function foldersNamed(layout, names) {
  const found = {};
  layout.forEach((tiles, i) => {
    for (const t of tiles) if (t.folder !== undefined && names.includes(t.folder)) found[t.folder] = { page: i + 1, apps: t.apps };
  });
  return found;
}

test('from A to Z by keyboard at 760 px: the scope step, the review, one sort and one Undo', async () => {
  const { context, page, errors } = await editor({ width: 760, height: 720 });
  const before = await pages(page);
  await page.focus('#organise');
  await page.keyboard.press('Enter');
  assert.equal(await sheetOpen(page), true);
  assert.equal(await page.textContent('#sugtitle'), 'What would you like to do?');
  assert.equal(await page.textContent('#sugstepno'), '');
  assert.equal(await page.isHidden('#sugapply'), true);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.method), 'colour');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#sugtitle'), 'Which apps should this include?');
  assert.equal(await page.textContent('#sugstepno'), 'Step 2 of 3');
  // The sheet fits a 760 px window with its footer in view.
  const box = await page.$eval('#sugmodal .card', (c) => c.getBoundingClientRect().toJSON());
  const foot = await page.$eval('#sugapply', (b) => b.getBoundingClientRect().toJSON());
  assert.ok(box.left >= 0 && box.right <= 760 && foot.bottom <= 720, JSON.stringify([box, foot]));

  assert.deepEqual(await cardTexts(page), [
    ['All of my pages', '33 apps across your 4 pages, plus 45 more inside folders, which stay in their folders unless you choose to take them out below.', false, 'true'],
    ['Just page 1', '14 apps on page 1, plus 9 more inside folders, which stay in their folders unless you choose to take them out below.', false, 'false'],
    ['Only the apps I selected', 'Close this window, press Select apps, and click the apps you want first.', true, 'false'],
  ]);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.scope), 'all');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('[data-scope="page"]', 'aria-pressed'), 'true');
  await page.click('#sugapply');
  assert.equal(await page.textContent('#sugtitle'), 'Review and sort');
  assert.deepEqual(await body(page), [
    'The 14 apps on page 1 will be put in alphabetical order.',
    'Folders, widgets and the dock stay exactly where they are, and each page keeps the same number of apps.',
    'You can undo this, and nothing is sent to your iPhone until you press Apply to iPhone.',
  ]);
  assert.deepEqual(await footer(page), { button: 'Sort this page', enabled: true, count: '' });
  await shots(page, 'organise-az');
  await page.click('#sugapply');
  await toastSays(page, '14 apps sorted. Press Apply to iPhone when you are ready to send the new order to your phone.');
  assert.equal(await sheetOpen(page), false);

  const after = await pages(page);
  const apps = (tiles) => tiles.filter((t) => typeof t === 'string' && !t.startsWith('['));
  assert.deepEqual(apps(after[0]), apps(before[0]).slice().sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase())));
  // Only app places changed: the folder and the widgets kept theirs.
  assert.deepEqual(after[0].map((t) => typeof t), before[0].map((t) => typeof t));
  assert.deepEqual(after.slice(1), before.slice(1));
  await undo(page);
  assert.deepEqual(await pages(page), before);
  assert.deepEqual(errors, []);
  await context.close();
});

test('by color from the palette: presets and arrows set the order, Next keeps it, and the sort sends it', async () => {
  const { context, page, errors } = await editor();
  const before = await pages(page);
  await page.keyboard.press('Control+k');
  await page.keyboard.type('organize');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#sugtitle'), 'What would you like to do?');
  await page.click('[data-method="colour"]');
  await page.click('#sugapply');
  assert.equal(await page.textContent('#sugtitle'), 'Choose the color order');
  assert.equal(await page.textContent('#sugstepno'), 'Step 3 of 4');
  const order = () => texts(page, '.orgband .bandname');
  const marked = () => texts(page, '.orgpresets button.on');
  assert.deepEqual(await marked(), ['Rainbow']);
  await page.click('.orgpresets button:text-is("Cool colors first")');
  assert.deepEqual(await marked(), ['Cool colors first']);
  await page.click('[aria-label="Move Blue later"]');
  const chosen = ['Purple', 'Blue', 'Pink', 'Green', 'Yellow', 'Orange', 'Red', 'Black, gray and white'];
  assert.deepEqual(await order(), chosen);
  assert.deepEqual(await marked(), []);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Move Blue later');
  assert.equal(await page.isDisabled('[aria-label="Move Purple earlier"]'), true);
  assert.equal(await page.isDisabled('[aria-label="Move Black, gray and white later"]'), true);

  await page.click('#sugapply');
  const ids = 'purple,blue,pink,green,yellow,orange,red,gray';
  const stored = async () => (await inPage(page, (m) => m.api('/api/prefs', undefined, 'GET'))).ui?.colorOrder;
  assert.equal(await eventually(stored, ids), ids);
  assert.equal(await page.$$eval('#sugbody .orgstrip .swatch', (s) => s.length), 8);
  assert.deepEqual(await body(page), [
    'All 33 apps across your 4 pages will be arranged by color, in this order: purple, blue, pink, green, yellow, orange, red, black, gray and white.',
    'The order starts on page 1 and carries on from one page to the next.',
    'Folders, widgets and the dock stay exactly where they are, and each page keeps the same number of apps.',
    'You can undo this, and nothing is sent to your iPhone until you press Apply to iPhone.',
  ]);
  assert.deepEqual(await footer(page), { button: 'Sort all pages', enabled: true, count: '' });
  await shots(page, 'organise-colour');
  const sent = page.waitForRequest((r) => r.url().endsWith('/api/edit'));
  await page.click('#sugapply');
  const { rev, ...op } = (await sent).postDataJSON();
  assert.deepEqual(op, { op: 'sort', mode: 'colour', lists: [1, 2, 3, 4], apps: [], unfold: false, bands: ids.split(',') });
  await toastSays(page, '33 apps sorted. Press Apply to iPhone when you are ready to send the new order to your phone.');
  assert.notDeepEqual(await pages(page), before);
  await undo(page);
  assert.deepEqual(await pages(page), before);

  // A new page starts from the stored order, or from the rainbow when the
  // stored one does not name all eight bands.
  const cases = [
    ['the order kept above', ids, chosen],
    ['an unknown band', 'red,blue,mauve,green,yellow,orange,purple,pink', ['Red', 'Orange', 'Yellow', 'Green', 'Blue', 'Purple', 'Pink', 'Black, gray and white']],
    ['a band named twice', 'red,red,orange,yellow,green,blue,purple,pink', ['Red', 'Orange', 'Yellow', 'Green', 'Blue', 'Purple', 'Pink', 'Black, gray and white']],
  ];
  for (const [name, pref, expected] of cases) {
    await inPage(page, (m, p) => m.api('/api/prefs/save', { ui: Object.assign({}, m.client.PREFS, { colorOrder: p }) }), pref);
    await page.reload();
    await waitForEditor(page);
    await page.click('#organise');
    await page.click('[data-method="colour"]');
    await page.click('#sugapply');
    assert.deepEqual(await order(), expected, name);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// A page of 321 apps, 320 of them in one folder, and two small pages: an
// unfolded sort of page 1 would need 14 pages besides the other 2.
function crowdedFixture(dir) {
  const app = (id) => '<dict><key>bundleIdentifier</key><string>' + id + '</string></dict>';
  const members = Array.from({ length: 320 }, (_, i) => app('com.example.app' + i));
  const folderPages = [];
  for (let i = 0; i < members.length; i += 9) folderPages.push('<array>' + members.slice(i, i + 9).join('') + '</array>');
  const folder = '<dict><key>listType</key><string>folder</string><key>displayName</key><string>Many</string>' +
    '<key>iconLists</key><array>' + folderPages.join('') + '</array></dict>';
  const xml = '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>' +
    '<array>' + app('com.apple.mobilephone') + '</array>' +
    '<array>' + folder + app('com.apple.mobilenotes') + '</array>' +
    '<array>' + app('com.apple.mobilecal') + '</array>' +
    '<array>' + app('com.apple.camera') + '</array></array></plist>';
  const file = path.join(dir, 'crowded.plist');
  writeFileSync(file, xml);
  return file;
}

test('taking apps out of folders: the counts, the sort and its Undo; the selected apps alone; too many pages refused', async () => {
  const { context, page, errors } = await editor();
  await page.click('.prow[data-list="2"]');
  const before = await pages(page);
  await page.click('#organise');
  await page.click('[data-method="az"]');
  await page.click('[data-scope="page"]');
  const pageCard = async () => (await cardTexts(page))[1][1];
  assert.equal(await pageCard(), '10 apps on page 2, plus 26 more inside folders, which stay in their folders unless you choose to take them out below.');
  await page.check('[data-unfold]');
  assert.equal(await pageCard(), 'All 36 apps on page 2, including the 26 inside folders.');
  await page.click('#sugapply');
  assert.deepEqual(await body(page), [
    'The 36 apps on page 2 will be put in alphabetical order.',
    'Apps will be taken out of their folders, and the folders will be removed. Widgets stay on their pages, and new pages are added at the end if they are needed.',
    'You can undo this, and nothing is sent to your iPhone until you press Apply to iPhone.',
  ]);
  await page.click('#sugapply');
  await toastSays(page, '36 apps sorted. Press Apply to iPhone when you are ready to send the new order to your phone.');
  const after = await pages(page);
  const added = after.length - before.length;
  const names = (tiles) => tiles.flatMap((t) => (typeof t === 'string' ? (t.startsWith('[') ? [] : [t]) : t.apps));
  const expected = [...new Set(names(before[1]))].sort((a, b) => a.toLowerCase().localeCompare(b.toLowerCase()));
  const poured = after.slice(1, 2 + added);
  assert.deepEqual(poured.flatMap(names), expected);
  assert.ok(poured.flat().every((t) => typeof t === 'string'), 'no folder is left on the sorted pages');
  assert.deepEqual(after.slice(2 + added), before.slice(2));
  // With no folder left on the page, the count must not speak of "the 0 inside folders".
  await page.click('#organise');
  await page.click('[data-method="az"]');
  await page.check('[data-unfold]');
  assert.match(await pageCard(), /^\d+ apps on page 2\.$/);
  await page.click('#closesug');
  await undo(page);
  assert.deepEqual(await pages(page), before);

  // Two selected apps swap places with each other; taking apps out of
  // folders is not offered for them.
  await page.click('.prow[data-list="1"]');
  await page.click('#selectmode');
  await page.click('#grid .tile[data-id="t1.2"]');
  await page.click('#grid .tile[data-id="t1.3"]');
  const [photos, camera] = [before[0][2], before[0][3]];
  await page.click('#organise');
  await page.click('[data-method="az"]');
  await page.check('[data-unfold]');
  assert.deepEqual((await cardTexts(page))[2], ['Only the apps I selected', 'The 2 apps you selected.', false, 'false']);
  await page.click('[data-scope="selected"]');
  assert.equal(await page.isChecked('[data-unfold]'), false);
  assert.equal(await page.isDisabled('[data-unfold]'), true);
  assert.equal(await page.textContent('.orgcheck .muted'), 'This is not available when you sort only the apps you selected.');
  await page.click('#sugapply');
  assert.deepEqual((await body(page)).slice(0, 2), ['The 2 apps you selected will be put in alphabetical order.',
    'Only the apps you selected move. They swap places with each other, so every other app stays where it is.']);
  assert.equal(await page.textContent('#sugapply'), 'Sort the selected apps');
  await page.click('#sugapply');
  await toastSays(page, '2 apps sorted. Press Apply to iPhone when you are ready to send the new order to your phone.');
  assert.deepEqual((await pages(page))[0].slice(2, 4), [camera, photos]);
  assert.equal(await inPage(page, (m) => m.client.SELECTED_TILES.size), 0);
  await undo(page);
  assert.deepEqual(await pages(page), before);
  assert.deepEqual(errors, []);
  await context.close();

  const dir = mkdtempSync(path.join(tmpdir(), 'corvane-organise-'));
  const server = await startServer(crowdedFixture(dir));
  try {
    const crowded = await openPage(shared.browser);
    await crowded.page.goto(server.address);
    await crowded.page.click('#welcomedone');
    await waitForEditor(crowded.page);
    await crowded.page.click('#organise');
    await crowded.page.click('[data-method="colour"]');
    await crowded.page.click('[data-scope="page"]');
    assert.equal(await crowded.page.isEnabled('#sugapply'), true);
    await crowded.page.check('[data-unfold]');
    assert.equal(await crowded.page.textContent('#sugbody .orgerror'),
      'Taking these 321 apps out of their folders would need about 16 Home Screen pages, but iOS allows at most 15. Try a page with fewer folders on it, or leave the folders as they are.');
    assert.equal(await crowded.page.isDisabled('#sugapply'), true);
    assert.deepEqual(crowded.errors, []);
    await crowded.context.close();
  } finally {
    await server.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

const setPinned = (page, bundle, name, on) => page.evaluate(([b, n, o]) => pageModule('pages.js').then((m) => m.setPinned(b, n, o)), [bundle, name, on]);

test('folders by category from a page row: proposals by page, unticked and renamed, one Undo per folder', async () => {
  const { context, page, errors } = await editor();
  const before = await pages(page);
  // The Social folder's apps, loose, give the categories something to group.
  const social = await inPage(page, (m) => m.client.LISTS[1].tiles.find((t) => t.kind === 'folder').id);
  assert.equal((await inPage(page, (m, id) => m.sendOp({ op: 'ungroup', from: id }), social)).ok, true);
  await setPinned(page, 'com.reddit.Reddit', 'Reddit', true);
  const start = await pages(page);

  await page.click('.prow[data-list="3"]', { button: 'right' });
  await page.click('#ctxmenu button:text-is("Organize into folders…")');
  assert.equal(await page.textContent('#sugtitle'), 'Which apps should this include?');
  assert.equal(await page.textContent('#sugstepno'), 'Step 2 of 3');
  assert.equal(await page.getAttribute('[data-scope="page"]', 'aria-pressed'), 'true');
  assert.equal((await cardTexts(page))[1][0], 'Just page 3');
  assert.deepEqual(await texts(page, '#sugbody .orghelp'), []);
  await page.click('[data-scope="all"]');
  assert.deepEqual(await texts(page, '#sugbody .orghelp'),
    ['1 app is set to stay out of folders, so it is left where it is. Right-click an app to change this.']);
  await page.click('#sugapply');
  assert.equal(await page.textContent('#sugtitle'), 'Check the folders');
  await page.waitForSelector('#sugbody .orgfolder');
  const shown = await proposals(page);
  const byName = Object.fromEntries(shown.map((p) => [p.name, p.apps.slice().sort()]));
  assert.deepEqual(byName, {
    'Entertainment': ['Disney+', 'Netflix', 'Prime Video', 'TikTok'],
    'Photo/Video': ['Instagram', 'Snapchat', 'YouTube'],
    'Social': ['Facebook', 'Signal', 'Telegram', 'Threads', 'WhatsApp'],
  });
  const headings = await texts(page, '#sugbody .orggroup h2');
  assert.deepEqual(await footer(page), { button: 'Make these changes', enabled: true, count: '3 new folders, moving 12 apps. You can undo this.' });
  await shots(page, 'organise-category');

  // Unticking every proposal leaves nothing to do.
  for (const tick of await page.$$('#sugbody .orgfolder input[type="checkbox"]')) await tick.uncheck();
  assert.deepEqual(await footer(page), { button: 'Make the folder', enabled: false, count: '' });
  assert.equal(await page.$$eval('#sugbody .orgfolder.dim', (r) => r.length), 3);
  for (const tick of await page.$$('#sugbody .orgfolder input[type="checkbox"]')) await tick.check();
  await page.uncheck('[aria-label="Make a folder called Photo/Video"]');
  const renamed = await page.locator('.orgfolder', { has: page.locator('[aria-label="Make a folder called Social"]') })
    .locator('[aria-label="Folder name"]').elementHandle();
  await renamed.fill('  ');
  assert.deepEqual(await footer(page), { button: 'Make the folder', enabled: true, count: '1 new folder, moving 4 apps. You can undo this.' });
  await renamed.fill('Friends');
  assert.equal(await page.isVisible('[aria-label="Make a folder called Friends"]'), true);
  assert.deepEqual(await footer(page), { button: 'Make these changes', enabled: true, count: '2 new folders, moving 9 apps. You can undo this.' });

  const pageOf = {};
  let heading = null;
  for (const row of await page.$$('#sugbody .orggroup')) {
    const h = await row.$('h2');
    heading = h ? Number((await h.textContent()).replace('Page ', '')) : null;
    for (const name of await row.$$eval('.orgfolder', (rs) => rs.map((r) => (r.querySelector('input[type="text"]') || {}).value))) {
      pageOf[name] = heading;
    }
  }
  await page.click('#sugapply');
  await toastSays(page, 'Done. Press Apply to iPhone when you are ready to send the changes to your phone.');
  assert.equal(await sheetOpen(page), false);
  const made = foldersNamed(await pages(page), ['Entertainment', 'Friends', 'Photo/Video']);
  assert.deepEqual(Object.keys(made).sort(), ['Entertainment', 'Friends']);
  assert.deepEqual(made.Entertainment.apps.slice().sort(), byName.Entertainment);
  assert.deepEqual(made.Friends.apps.slice().sort(), byName.Social);
  assert.deepEqual(headings, ['Page 1', 'Page 3', 'Page 4']);
  assert.equal(made.Entertainment.page, pageOf.Entertainment);
  assert.equal(made.Friends.page, pageOf.Friends);
  await undo(page);
  assert.deepEqual(Object.keys(foldersNamed(await pages(page), ['Entertainment', 'Friends'])), ['Entertainment']);
  await undo(page);
  assert.deepEqual(await pages(page), start);
  await undo(page);
  await setPinned(page, 'com.reddit.Reddit', 'Reddit', false);
  assert.deepEqual(await pages(page), before);

  // Two selected apps of different categories make no folder.
  const ids = await inPage(page, (m) => m.client.LISTS[1].tiles.filter((t) => ['Netflix', 'Spotify'].includes(t.name)).map((t) => t.id));
  await page.click('.prow[data-list="1"]');
  await page.click('#selectmode');
  for (const id of ids) await page.click('#grid .tile[data-id="' + id + '"]');
  await page.click('#organise');
  await page.click('[data-method="category"]');
  await page.click('[data-scope="selected"]');
  await page.click('#sugapply');
  await page.waitForSelector('#sugbody .orgerror');
  assert.equal(await page.textContent('#sugbody .orgerror'),
    'None of these apps share an App Store category with another app here, so there are no folders to suggest.');
  assert.deepEqual(await footer(page), { button: 'Make the folder', enabled: false, count: '' });
  assert.deepEqual(errors, []);
  await context.close();
});

test('category proposals: on the page holding most apps, the lower page on a tie, two apps at least, bigger first', async () => {
  const { context, page, errors } = await editor();
  const app = (b) => ({ bundle: b, name: b.toUpperCase() });
  const targets = [
    { list: 1, apps: ['x1', 'y1'].map(app) },
    { list: 2, apps: ['a1', 'a2', 'a3', 'b1', 'c1', 'd1', 'd2'].map(app) },
    { list: 4, apps: ['a4', 'a5', 'a6', 'b2', 'b3', 'e1'].map(app) },
  ];
  const categories = {
    Games: ['a1', 'a2', 'a3', 'a4', 'a5', 'a6', 'gone'],  // 3 and 3: the lower page
    Music: ['b1', 'b2', 'b3'],                           // 1 and 2: the page with 2
    Lone: ['c1', 'elsewhere'],                           // one target app: no folder
    News: ['d1', 'd2', 'x1'],                            // 2 on page 2, fewer than Games there
    Travel: ['x1', 'y1'],
    Missing: ['e1', 'nowhere'],
  };
  const plan = await page.evaluate(([c, t]) => pageModule('orgplan.js').then((m) => m.categoryPlan(c, t)
    .map((g) => [g.list, g.folders.map((f) => f.name + ':' + f.apps.map((a) => a.bundle).join(','))])), [categories, targets]);
  assert.deepEqual(plan, [
    [1, ['Travel:x1,y1']],
    [2, ['Games:a1,a2,a3,a4,a5,a6', 'News:d1,d2,x1']],
    [4, ['Music:b1,b2,b3']],
  ]);
  const none = await page.evaluate(([c, t]) => pageModule('orgplan.js').then((m) => m.categoryPlan(c, t).length),
    [{ Lone: ['c1'], Missing: ['e1'] }, targets]);
  assert.equal(none, 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a request in words to the built-in planner: its note when nothing fits, then a Games folder made and undone', async () => {
  const { context, page, errors } = await editor();
  const before = await pages(page);
  const prompt = 'games in one folder and money apps in another';
  await page.click('#organise');
  await page.click('[data-method="ai"]');
  await page.click('#sugapply');
  await page.waitForSelector('#orgplanner p');
  assert.equal(await page.textContent('#orgplanner p'), 'Suggestions come from the built-in organizer, which works without a network.');
  assert.match(await page.textContent('#orgplanner p:nth-child(2)'), /^The built-in organizer knows these kinds of app: /);
  const offered = await texts(page, '#orgexamples button');
  assert.equal(offered.length, 5);
  assert.ok(offered.includes('Social apps in one folder and news in another'), offered.join(' | '));
  await page.keyboard.press('Escape');

  // Every game is in the Games folder and the one finance app in Shopping:
  // nothing is loose to gather, and the planner says why.
  await describe(page, prompt);
  assert.match(await page.textContent('#sugbody .orgerror'), /^There are not enough loose apps here to make Games and Money folders\./);
  await page.keyboard.press('Escape');

  const taken = ['Games', 'Shopping'];
  for (const name of taken) {
    const id = await inPage(page, (m, n) => m.client.LISTS.flatMap((l) => l.tiles).find((t) => t.kind === 'folder' && t.name === n).id, name);
    assert.equal((await inPage(page, (m, f) => m.sendOp({ op: 'ungroup', from: f }), id)).ok, true, name);
  }
  const start = await pages(page);
  await describe(page, prompt);
  await page.waitForSelector('#sugbody .orgfolder');
  assert.match(await page.textContent('#sugbody .orgnote'), /^There are not enough loose apps here to make a Money folder\./);
  const shown = await proposals(page);
  assert.deepEqual(shown.map((p) => [p.name, p.apps.slice().sort()]), [['Games',
    ['Candy Crush', 'Chess', 'Clash Royale', 'Minecraft', 'Monument Valley', 'NYT Games', 'Pokémon GO', 'Stardew Valley']]]);
  const heading = await texts(page, '#sugbody .orggroup h2');
  assert.deepEqual(heading, []);
  assert.deepEqual(await footer(page), { button: 'Make the folder', enabled: true, count: '1 new folder, moving 8 apps. You can undo this.' });
  await shots(page, 'organise-ai-builtin');
  const sent = page.waitForRequest((r) => r.url().endsWith('/api/edit'));
  await page.click('#sugapply');
  const { rev, ...op } = (await sent).postDataJSON();
  await toastSays(page, 'Done. Press Apply to iPhone when you are ready to send the changes to your phone.');
  const made = foldersNamed(await pages(page), ['Games']).Games;
  assert.deepEqual(made.apps, shown[0].apps);
  assert.equal(made.page, op.list);
  assert.equal(op.op, 'gather');
  await undo(page);
  assert.deepEqual(await pages(page), start);
  for (let i = 0; i < taken.length; i++) await undo(page);
  assert.deepEqual(await pages(page), before);
  assert.deepEqual(errors, []);
  await context.close();
});

/* ---------- a planning service on loopback ---------- */

// Answers each request with `fake.reply(request)` and keeps the requests.
const fake = { server: null, url: '', asked: [], reply: () => ({ folders: [] }) };
let planned = null;

before(async () => {
  fake.server = http.createServer((req, res) => {
    let text = '';
    req.on('data', (d) => { text += d; });
    req.on('end', () => {
      const asked = { path: req.url, body: JSON.parse(text || '{}') };
      fake.asked.push(asked);
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(fake.reply(asked.body)));
    });
  });
  await new Promise((r) => fake.server.listen(0, '127.0.0.1', r));
  fake.url = 'http://127.0.0.1:' + fake.server.address().port;
  planned = await startServer(DEMO, { env: { CORVANE_PLANNER: 'service', CORVANE_PLANNER_URL: fake.url } });
});

after(async () => {
  await planned?.stop();
  if (fake.server) await new Promise((r) => fake.server.close(r));
});

async function plannedEditor() {
  const o = await openPage(shared.browser);
  await o.page.goto(planned.address);
  // The welcome is raised (or not) before the drawing, so once the editor
  // is drawn it is there to dismiss if this server has not seen it yet.
  await waitForEditor(o.page);
  if (await o.page.isVisible('#welcomedone')) await o.page.click('#welcomedone');
  return o;
}

// The request ids of apps and folders, by name, from what the service was sent.
const appIds = (asked, ...names) => names.map((n) => asked.apps.find((a) => a.name === n).id);
const folderId = (asked, name) => asked.folders.find((f) => f.name === name).id;

/**
 * Opens the sheet on the describe step, asks with `prompt` by pressing
 * Return in the box, and waits for the answer; resolves to what the box
 * held when the step opened.
 */
async function describe(page, prompt) {
  await page.click('#organise');
  await page.click('[data-method="ai"]');
  await page.click('#sugapply');
  assert.equal(await page.textContent('#sugtitle'), 'Describe what you would like');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'aiprompt');
  const held = await page.inputValue('#aiprompt');
  await page.fill('#aiprompt', prompt);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('sugapply').textContent !== 'Thinking…');
  return held;
}

test('a request in words to a planning service: what is sent, its refusal and its note shown, an existing folder added to', async () => {
  const { context, page, errors } = await plannedEditor();
  const before = await pages(page);
  await page.click('#organise');
  await page.click('[data-method="ai"]');
  await page.click('#sugapply');
  assert.equal(await page.textContent('#sugstepno'), 'Step 3 of 4');
  assert.deepEqual(await footer(page), { button: 'Suggest folders', enabled: false, count: '' });
  await page.waitForSelector('#orgplanner p');
  assert.match(await page.textContent('#orgplanner p'), /^Suggestions come from .+\.$/);
  const example = await page.textContent('#orgexamples button');
  await page.click('#orgexamples button');
  assert.equal(await page.inputValue('#aiprompt'), example);
  assert.equal(await page.isEnabled('#sugapply'), true);
  await page.click('#closesug');

  const cases = [
    ['a refusal', { error: 'The organizer is busy right now. Please try again in a minute.', code: 'busy' },
      'The organizer is busy right now. Please try again in a minute.'],
    ['no folders, with a note', { folders: [], note: 'None of these look like games to me.' }, 'None of these look like games to me.'],
    ['no folders, no note', { folders: [] }, 'Nothing here matched that description. Try saying it another way.'],
  ];
  let held = example;
  for (const [name, reply, shown] of cases) {
    fake.reply = () => reply;
    assert.equal(await describe(page, 'Games in one folder'), held, name);
    held = 'Games in one folder';
    assert.equal(await page.textContent('#sugtitle'), 'Describe what you would like', name);
    assert.equal(await page.textContent('#sugbody .orgerror'), shown, name);
    assert.deepEqual(await footer(page), { button: 'Suggest folders', enabled: true, count: '' }, name);
    await page.keyboard.press('Escape');
    assert.equal(await sheetOpen(page), false, name);
  }

  fake.asked = [];
  fake.reply = (asked) => ({
    folders: [
      { name: 'ignored for an existing folder', apps: appIds(asked, 'Stocks', 'Settings'), existing: folderId(asked, 'Social') },
      { name: '  Plans ', apps: appIds(asked, 'Calendar', 'Reminders', 'Notes') },
    ],
    note: 'Stocks and Settings went in with your friends.',
  });
  await describe(page, '  Plans together, and the rest with Social  ');
  assert.equal(fake.asked.length, 1);
  assert.equal(fake.asked[0].path, '/organise');
  assert.equal(fake.asked[0].body.prompt, 'Plans together, and the rest with Social');
  assert.equal(await page.textContent('#sugbody .orgnote'), 'Stocks and Settings went in with your friends.');
  assert.deepEqual(await proposals(page), [
    { name: '+Social', apps: ['Stocks', 'Settings'], chosen: true },
    { name: 'Plans', apps: ['Calendar', 'Reminders', 'Notes'], chosen: true },
  ]);
  assert.equal(await page.textContent('#sugbody .orgfolder .orgcount'), '2 apps to add');
  assert.deepEqual(await footer(page), { button: 'Make these changes', enabled: true,
    count: '1 new folder and additions to 1 existing folder, moving 5 apps. You can undo this.' });
  await shots(page, 'organise-ai');
  await page.uncheck('[aria-label="Make a folder called Plans"]');
  assert.deepEqual(await footer(page), { button: 'Add the apps', enabled: true,
    count: 'additions to 1 existing folder, moving 2 apps. You can undo this.' });
  await page.click('#sugapply');
  await toastSays(page, 'Done. Press Apply to iPhone when you are ready to send the changes to your phone.');
  const social = foldersNamed(await pages(page), ['Social']).Social;
  assert.deepEqual(social.apps.slice(-2), ['Stocks', 'Settings']);
  await undo(page);
  assert.deepEqual(await pages(page), before);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a refusal partway through the folders keeps the ones made before it', async () => {
  const { context, page, errors } = await plannedEditor();
  const before = await pages(page);
  fake.reply = (asked) => ({
    folders: [
      { name: 'First', apps: appIds(asked, 'Calendar', 'Reminders') },
      { name: 'Second', apps: appIds(asked, 'Mail', 'Notes') },
      { name: 'Third', apps: appIds(asked, 'Stocks', 'Settings') },
    ],
  });
  // Each case takes the apps of one proposal into a folder of their own
  // behind the sheet's back, so that proposal's edit is refused.
  const cases = [
    ['the second refused', ['Mail', 'Notes'], 'Done. Press Apply to iPhone when you are ready to send the changes to your phone.', ['First']],
    ['the first refused', ['Calendar', 'Reminders'], 'Nothing was changed.', []],
  ];
  for (const [name, taken, said, made] of cases) {
    await describe(page, 'Three folders');
    await page.waitForSelector('#sugbody .orgfolder');
    const bundles = await inPage(page, (m, names) => m.client.LISTS[1].tiles.filter((t) => names.includes(t.name)).map((t) => t.bundle), taken);
    assert.equal((await inPage(page, (m, apps) => m.sendOp({ op: 'gather', name: 'Elsewhere', list: 1, apps }), bundles)).ok, true, name);
    await page.click('#sugapply');
    await toastSays(page, said);
    assert.deepEqual(Object.keys(foldersNamed(await pages(page), ['First', 'Second', 'Third'])), made, name);
    for (let i = 0; i <= made.length; i++) await undo(page);
    assert.deepEqual(await pages(page), before, name);
  }
  assert.deepEqual(errors, []);
  await context.close();
});
