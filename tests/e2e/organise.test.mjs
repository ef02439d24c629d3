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
  eventually, fileSession, inPage, openEditor, openPage, pageApi, screenshot, startServer, texts, toastSays, waitForEditor,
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
    apps: [...r.querySelectorAll('.orgchip span')].map((s) => s.textContent),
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
