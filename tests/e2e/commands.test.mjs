// Commands in headless Chromium on the demo layout: the context menu on
// every kind of target, the keyboard, the palette, the review's previews
// and the question before deleting a page. Screenshots of the menus and
// the palette in both themes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inPage, screenshot, DEMO, fileSession, openEditor, texts, toastSays } from './harness.mjs';

const shared = fileSession({ fixture: DEMO, onboard: true });
const editor = (opts) => openEditor(shared, opts);
const open = (page, id) => page.isVisible('#' + id);

// The menu as lines: "# heading", "---", and items marked when disabled or dangerous.
function readMenu(page) {
  return page.$$eval('#ctxmenu > *', (els) => els.map((e) => {
    if (e.classList.contains('msep')) return '---';
    if (e.classList.contains('mhead')) return '# ' + e.textContent;
    return e.textContent + (e.disabled ? ' [off]' : '') + (e.classList.contains('danger') ? ' [danger]' : '');
  }));
}

async function menuOn(page, selector) {
  await page.click(selector, { button: 'right' });
  return (await page.isVisible('#ctxmenu')) ? readMenu(page) : null;
}

// Both themes of what is on screen now, following the system's setting.
async function shots(page, name) {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await screenshot(page, name + '-' + scheme);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

test('the palette: commands when empty, ranked search, a dimmed command that cannot run, jumping to a page, running a command', async () => {
  const { context, page, errors } = await editor();
  const rows = () => page.$$eval('#pallist .palrow', (els) => els.map((e) =>
    e.querySelector('.pallabel').textContent + (e.classList.contains('disabled') ? ' [off]' : '') + (e.classList.contains('on') ? ' *' : '')));
  await page.keyboard.press('Control+k');
  assert.equal(await open(page, 'palette'), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'palinput');
  assert.equal(await page.getAttribute('#palinput', 'placeholder'), 'Find an app, jump to a page, or run a command…');
  // Nothing to undo, redo or apply yet, no selection: those are left out.
  assert.deepEqual(await rows(), ['Organize… *', 'Save this layout…', 'Layouts and backups', 'Refresh from iPhone',
    'Add a page', 'Show all pages', 'Show or hide the dock', 'Settings']);
  await shots(page, 'palette');

  await page.keyboard.type('undo');
  assert.deepEqual(await rows(), ['Undo [off]']);
  await page.keyboard.press('Enter');
  assert.equal(await open(page, 'palette'), true);

  // Starts with it, then starts a word, then inside a word; shorter first.
  await page.fill('#palinput', 'pa');
  const found = await rows();
  assert.deepEqual(found.slice(0, 5), ['Page 1 *', 'Page 2', 'Page 3', 'Add a page', 'Show all pages']);
  assert.ok(found.indexOf('Compass') > found.indexOf('Show all pages'), found.join('|'));
  await page.fill('#palinput', 'zzzz');
  assert.equal(await page.textContent('#pallist'), 'Nothing on this iPhone matches that name.');

  // Arrow keys move among the rows, wrapping.
  await page.fill('#palinput', 'page');
  const pageRows = await rows();
  assert.deepEqual(pageRows.slice(0, 4), ['Page 1 *', 'Page 2', 'Page 3', 'Add a page']);
  await page.keyboard.press('ArrowUp');
  assert.ok((await rows()).at(-1).endsWith('*'));
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal((await rows())[2], 'Page 3 *');
  await page.keyboard.press('Enter');
  assert.equal(await open(page, 'palette'), false);
  assert.equal(await inPage(page, (m) => m.client.SELECTED), 3);

  // An app is revealed on its page and marked for a moment.
  await page.keyboard.press('Control+k');
  await page.keyboard.type('notes');
  await page.keyboard.press('Enter');
  assert.equal(await inPage(page, (m) => m.client.SELECTED), 1);
  assert.equal(await page.textContent('#grid .tile.reveal .label'), 'Notes');
  await page.waitForSelector('#grid .tile.reveal', { state: 'detached' });

  // A member reveals its folder's page and opens the folder.
  await page.keyboard.press('Control+k');
  await page.keyboard.type('whats');
  assert.equal(await page.textContent('#pallist .palrow.on .palhint'), 'Page 1 › Social');
  await page.keyboard.press('Enter');
  assert.equal(await inPage(page, (m) => m.client.SELECTED), 1);
  assert.equal(await open(page, 'modal'), true);
  assert.equal(await page.inputValue('#foldername'), 'Social');
  await page.keyboard.press('Escape');

  // Running a command presses its button.
  const lists = await inPage(page, (m) => m.client.LISTS.length);
  await page.keyboard.press('Control+k');
  await page.keyboard.type('add a');
  await page.keyboard.press('Enter');
  await page.waitForFunction((n) => document.querySelectorAll('.prow').length === n + 1, lists);
  await page.keyboard.press('Control+k');
  await page.keyboard.type('undo');
  assert.deepEqual(await rows(), ['Undo *']);
  await page.click('#pallist .palrow');
  await page.waitForFunction((n) => document.querySelectorAll('.prow').length === n, lists);
  // A click on the backdrop closes it.
  await page.keyboard.press('Control+k');
  await page.mouse.click(5, 5);
  assert.equal(await open(page, 'palette'), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the context menu offers each kind of target its own items, full lists disabled', async () => {
  const { context, page, errors } = await editor();
  const moveTo = ['---', '# Move to', 'The dock (full) [off]', 'Page 2', 'Page 3 (full) [off]'];
  const cases = [
    { name: 'an app', at: '#grid .tile[data-id="t1.1"]',
      menu: ['# Calendar', 'Select', 'Always keep out of folders', 'Remove from Home Screen [danger]', ...moveTo] },
    { name: 'a folder', at: '#grid .tile.k-folder',
      menu: ['# Social', 'Open (4 apps)', 'Take Folder Apart', 'Select', ...moveTo] },
    { name: 'a widget', at: '#grid .tile.k-widget',
      menu: ['# Weather', 'Duplicate', 'Remove [danger]', '---', '# Size', 'Small', 'Medium (now) [off]', 'Large'] },
    { name: 'a page row', at: '.prow[data-list="2"]',
      menu: ['# Page 2', 'Show', 'Sort A–Z', 'Sort by color', 'Organize into folders…', '---', 'Delete page… [danger]'] },
    { name: 'the dock row', at: '.prow[data-list="0"]', menu: ['# The dock', 'Show'] },
    { name: 'the tray', at: '#tray', menu: null },
    { name: 'empty space', at: '#pagemeta', menu: null },
  ];
  for (const c of cases) {
    assert.deepEqual(await menuOn(page, c.at), c.menu, c.name);
    if (c.name === 'an app') await shots(page, 'menu-tile');
    if (c.name === 'a page row') await shots(page, 'menu-page');
    await page.keyboard.press('Escape');
    assert.equal(await open(page, 'ctxmenu'), false, c.name);
  }

  // Page 2: a stack, and a web clip, which moves but is not selected or removed.
  await page.click('.prow[data-list="2"]');
  assert.deepEqual(await menuOn(page, '#grid .tile.k-widget >> nth=0'),
    ['# Weather', 'Open stack (3)', 'Duplicate', 'Remove [danger]', '---', '# Size', 'Small (now) [off]', 'Medium', 'Large']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await menuOn(page, '#grid .tile.k-other'),
    ['# News Site', '---', '# Move to', 'The dock (full) [off]', 'Page 1', 'Page 3 (full) [off]']);
  await page.keyboard.press('Escape');

  // A text field keeps the browser's own menu.
  const kept = await page.$eval('#search', (s) => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    s.dispatchEvent(e);
    return !e.defaultPrevented;
  });
  assert.equal(kept, true);

  // Focus starts at the first enabled item; the arrows skip disabled ones and wrap.
  await page.click('.prow[data-list="1"]');
  await menuOn(page, '#grid .tile[data-id="t1.1"]');
  const focused = () => page.evaluate(() => document.activeElement.textContent);
  assert.equal(await focused(), 'Select');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'Page 2');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'Select');
  // Kept on screen near the window's edge.
  await page.keyboard.press('Escape');
  await page.click('#grid .tile[data-id="t1.1"]', { button: 'right', position: { x: 5, y: 5 } });
  const box = await page.$eval('#ctxmenu', (m) => { const r = m.getBoundingClientRect(); return [r.right, r.bottom]; });
  const view = page.viewportSize();
  assert.ok(box[0] <= view.width - 6 && box[1] <= view.height - 6, String(box));
  // A press outside closes it.
  await page.mouse.click(5, view.height - 5);
  assert.equal(await open(page, 'ctxmenu'), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('menu items run: pin an app, move it to another page, select two and clear, sort a page', async () => {
  const { context, page, errors } = await editor();
  const pick = async (at, label) => {
    await page.click(at, { button: 'right' });
    await page.click(`#ctxmenu button:text-is("${label}")`);
  };
  await pick('#grid .tile[data-id="t1.1"]', 'Always keep out of folders');
  await toastSays(page, 'Calendar will always stay on a page. Organize will never put it in a folder.');
  assert.equal(await page.isVisible('#grid .tile[data-id="t1.1"] .pinbadge'), true);
  assert.ok((await menuOn(page, '#grid .tile[data-id="t1.1"]')).includes('Allow in folders'));
  await page.click('#ctxmenu button:text-is("Allow in folders")');
  await toastSays(page, 'Calendar can be put in folders again.');

  await pick('#grid .tile[data-id="t1.1"]', 'Page 2');
  await toastSays(page, 'Moved Calendar to page 2.');
  assert.equal(await page.$$eval('#grid .tile', (t) => t.length), 10);
  assert.deepEqual(await inPage(page, ({ listAt }) => listAt(2).tiles.at(-1).name), 'Calendar');

  // Selecting from the menu turns selection mode on; with two selected the
  // menu offers the selection's items and moves them together.
  await pick('#grid .tile[data-pos="1"]', 'Select');
  await pick('#grid .tile[data-pos="2"]', 'Select');
  assert.equal(await inPage(page, (m) => m.client.SELECTING), true);
  const menu = await menuOn(page, '#grid .tile[data-pos="2"]');
  assert.deepEqual(menu.slice(0, 3), ['# Camera', 'Deselect', 'Always keep out of folders']);
  // The item presses New folder, which two selected apps enable.
  assert.ok(menu.includes('New folder from 2 selected'), menu.join('|'));
  assert.ok(menu.includes('Clear selection') && menu.includes('# Move 2 icons to'), menu.join('|'));
  await page.click('#ctxmenu button:text-is("Clear selection")');
  assert.equal(await page.$$eval('#grid .tile.selected', (t) => t.length), 0);
  // Two selected move together, to the end of the list chosen.
  await pick('#grid .tile[data-pos="1"]', 'Select');
  await pick('#grid .tile[data-pos="2"]', 'Select');
  await pick('#grid .tile[data-pos="2"]', 'Page 2');
  await toastSays(page, 'Moved 2 icons to page 2.');
  assert.deepEqual(await inPage(page, ({ listAt }) => listAt(2).tiles.slice(-2).map((t) => t.name)), ['Photos', 'Camera']);
  assert.equal(await page.$$eval('#grid .tile.selected', (t) => t.length), 0);
  await page.keyboard.press('Escape');  // leaves selection mode
  assert.equal(await inPage(page, (m) => m.client.SELECTING), false);

  await pick('.prow[data-list="1"]', 'Sort A–Z');
  await toastSays(page, 'Sorted page 1 from A to Z.');
  const names = await texts(page, '#grid .tile.k-app .label');
  assert.deepEqual(names, [...names].sort((a, b) => a.localeCompare(b)));
  // Put back for the tests after.
  for (let i = 0; i < 3; i++) await inPage(page, (m) => m.change('/api/undo', {}));
  assert.equal(await inPage(page, (m) => m.client.STATE.dirty), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('keyboard: arrows step through the lists, Control-Z undoes outside text fields, Escape leaves selection mode', async () => {
  const { context, page, errors } = await editor();
  const selected = () => inPage(page, (m) => m.client.SELECTED);
  await page.click('#pagemeta');
  await page.keyboard.press('ArrowDown');
  assert.equal(await selected(), 2);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');  // past the last list: stays
  assert.equal(await selected(), 3);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await selected(), 0);
  // Typing in the search field: the arrows are the field's.
  await page.click('#search');
  await page.keyboard.press('ArrowDown');
  assert.equal(await selected(), 0);
  await page.keyboard.press('Escape');  // leaves the field
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'search');

  await page.click('.prow[data-list="1"]');
  const pages = 1 + await inPage(page, (m) => m.client.LISTS.length);
  await page.click('#addpage');
  await page.waitForFunction((n) => document.querySelectorAll('.prow').length === n, pages);
  await page.click('#search');
  await page.keyboard.type('ab');
  await page.keyboard.press('Control+z');  // the field's own undo, not the layout's
  assert.equal(await inPage(page, (m) => m.client.LISTS.length), pages);
  await page.fill('#search', '');
  await page.click('#pagemeta');
  await page.keyboard.press('Control+z');
  await page.waitForFunction((n) => document.querySelectorAll('.prow').length === n - 1, pages);
  await page.keyboard.press('Control+Shift+z');
  await page.waitForFunction((n) => document.querySelectorAll('.prow').length === n, pages);
  // An open sheet blocks the layout's history and the arrows.
  await page.click('#settingsbtn');
  const current = await selected();
  await page.keyboard.press('Control+z');
  await page.keyboard.press('ArrowDown');
  await page.waitForTimeout(200);
  assert.equal(await inPage(page, (m) => m.client.LISTS.length), pages);
  assert.equal(await selected(), current);
  await page.keyboard.press('Escape');
  assert.equal(await open(page, 'setmodal'), false);
  await page.keyboard.press('Control+z');
  await page.waitForFunction((n) => document.querySelectorAll('.prow').length === n - 1, pages);

  await page.click('#selectmode');
  assert.equal(await inPage(page, (m) => m.client.SELECTING), true);
  await page.keyboard.press('Escape');
  assert.equal(await inPage(page, (m) => m.client.SELECTING), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the question before deleting a page words what the server says it would affect', async () => {
  const { context, page } = await editor();
  const orphans = (n) => Array.from({ length: n }, (_, i) => ({ name: 'App' + (i + 1) }));
  const cases = [
    { name: 'only apps found elsewhere', answer: { duplicates: 3, orphans: null, widgets: 0 },
      text: '3 apps on this page also appear on other pages, so they are safe.\n\nNo apps will be lost.\n\nYou can undo this.' },
    { name: 'one of each', answer: { duplicates: 1, orphans: orphans(1), widgets: 1 },
      text: '1 app on this page also appears on other pages, so it is safe.\n\n' +
        '1 app on this page does not appear anywhere else, so it will move to the “Not on any page” list: App1.\n\n' +
        'You can drag it back onto a page before you apply.\n\n1 widget or web clip on this page will be deleted.\n\nYou can undo this.' },
    { name: 'thirteen lost, two widgets', answer: { duplicates: 0, orphans: orphans(13), widgets: 2 },
      text: '13 apps on this page do not appear anywhere else, so they will move to the “Not on any page” list: ' +
        orphans(12).map((o) => o.name).join(', ') + '….\n\nYou can drag them back onto a page before you apply.\n\n' +
        '2 widgets and web clips on this page will be deleted.\n\nYou can undo this.' },
  ];
  for (const c of cases) {
    const text = await page.evaluate(async (a) => (await pageModule('pages.js')).deleteMessage(a), c.answer);
    assert.equal(text, c.text, c.name);
  }
  await context.close();
});

test('the review shows a refused preview with its sentence, and a preview with one app for iOS to place in the singular', async () => {
  const { context, page, errors } = await editor();
  await page.click('#addpage');
  await page.waitForSelector('#apply:enabled');
  const rows = () => page.$$eval('#reviewbody > *', (els) => els.map((e) =>
    (e.classList.contains('revrow') ? [...e.children].map((c) => c.textContent).join(': ') : e.textContent)));
  const cases = [
    { name: 'refused', answer: { ok: false, error: 'This layout includes an app that is not installed on your iPhone: Ghost.' },
      rows: ['This layout includes an app that is not installed on your iPhone: Ghost.'], go: false },
    { name: 'refused without a sentence', answer: { ok: false }, rows: ['This layout cannot be written to your iPhone.'], go: false },
    { name: 'one app to place, the dock changed',
      answer: { ok: true, dry_run: true, pages: [0, 2, 5], unplaced: ['com.example.ghost'],
        warnings: ['1 installed app is not in this layout. iOS will choose where to put it.', 'Something else to know.'] },
      rows: ['Pages that will change: 2, 5', 'The dock: Will also change', 'Apps that iOS will place for you: com.example.ghost',
        'com.example.ghost is not on any page in this layout. When a layout is written, iOS puts every installed app on a page, ' +
        'so it will appear at the end of your last page. If you want it only in your App Library, remove it from the Home Screen on your iPhone afterwards.',
        'Backup of your current layout: Saved before writing', 'Something else to know.'], go: true },
    { name: 'nothing to place', answer: { ok: true, dry_run: true, pages: [1], unplaced: [], warnings: null },
      rows: ['Pages that will change: 1', 'Apps that iOS will place for you: None', 'Backup of your current layout: Saved before writing'], go: true },
  ];
  for (const c of cases) {
    await page.route('**/api/apply', (route) => route.fulfill({ json: c.answer }));
    await page.click('#apply');
    await page.waitForSelector('#reviewmodal:not([hidden])');
    assert.deepEqual(await rows(), c.rows, c.name);
    assert.equal(await page.isEnabled('#reviewgo'), c.go, c.name);
    await page.keyboard.press('Escape');
    assert.equal(await open(page, 'reviewmodal'), false, c.name);
    await page.unrouteAll();
  }
  await inPage(page, (m) => m.change('/api/undo', {}));
  assert.equal(await inPage(page, (m) => m.client.STATE.dirty), false);
  // With nothing to apply the button does nothing, and the palette's row is disabled.
  await page.keyboard.press('Control+k');
  await page.keyboard.type('apply');
  assert.equal(await page.$eval('#pallist .palrow', (r) => r.classList.contains('disabled')), true);
  await page.keyboard.press('Escape');
  assert.deepEqual(errors, []);
  await context.close();
});
