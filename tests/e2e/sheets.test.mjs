// The sheets in headless Chromium on the demo layout: the folder sheet,
// the widget tools and the stack sheet, Settings and the layouts sheet,
// closing with Escape from the top down. Screenshots of each in both themes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inPage, screenshot, DEMO, fileSession, openEditor, texts, toastSays } from './harness.mjs';

const shared = fileSession({ fixture: DEMO, onboard: true });
const editor = (opts) => openEditor(shared, opts);
const open = (page, id) => page.isVisible('#' + id);

// Both themes of what is on screen now, following the system's setting.
async function shots(page, name) {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await screenshot(page, name + '-' + scheme);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

test('the folder sheet: rename with Return, take an app out, take the folder apart', async () => {
  const { context, page, errors } = await editor();
  await page.click('#grid .tile.k-folder');
  assert.equal(await open(page, 'modal'), true);
  assert.deepEqual(await texts(page, '#foldergrid .member .mname'), ['Instagram', 'Tweetie2', 'Whats App', 'Facebook']);
  assert.deepEqual(await page.$$eval('#foldergrid .member', (m) => m.map((e) => e.dataset.id)),
    ['t1.9.0.0', 't1.9.0.1', 't1.9.0.2', 't1.9.0.3']);
  await shots(page, 'sheet-folder');
  assert.equal(await page.isDisabled('#saveRename'), true);
  await page.fill('#foldername', '  Friends ');
  assert.equal(await page.isEnabled('#saveRename'), true);
  await page.press('#foldername', 'Enter');
  await toastSays(page, 'Renamed the folder to “Friends”.');
  assert.equal(await open(page, 'modal'), false);
  assert.equal(await page.textContent('#grid .tile.k-folder .label'), 'Friends');

  await page.click('#grid .tile.k-folder');
  await page.hover('#foldergrid .member >> nth=1');
  await page.click('#foldergrid .member >> nth=1 >> .takeout');
  await toastSays(page, 'Moved Tweetie2 out of the Friends folder.');
  assert.deepEqual(await texts(page, '#foldergrid .member .mname'), ['Instagram', 'Whats App', 'Facebook']);

  await page.click('#ungroup');
  assert.equal(await page.textContent('#asktitle'), 'Take “Friends” apart?');
  assert.equal(await page.textContent('#askmsg'), 'Its 3 apps will go back onto your pages, and the folder will be removed. You can undo this.');
  await shots(page, 'ask-take-apart');
  await page.click('#askok');
  await toastSays(page, 'Took the “Friends” folder apart.');
  assert.equal(await open(page, 'modal'), false);
  assert.equal(await page.$$eval('#grid .tile.k-folder', (t) => t.length), 0);
  for (let i = 0; i < 3; i++) await inPage(page, (m) => m.change('/api/undo', {}));
  assert.equal(await inPage(page, (m) => m.client.STATE.dirty), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('widgets: the tools duplicate and remove; the stack sheet shows, removes and closes when one is left', async () => {
  const { context, page, errors } = await editor();
  // Page 1's medium widget: a single widget's tools are Duplicate, Remove
  // and Size; a small widget has one "⋯" that opens the same as a menu.
  await page.hover('#grid .tile.k-widget');
  assert.deepEqual(await texts(page, '#grid .tile.k-widget .wtools button'), ['Duplicate', 'Remove', 'Size']);
  assert.equal(await page.getAttribute('#grid .tile.k-widget [data-wtool="duplicate"]', 'aria-label'),
    'Put a second copy of this widget on the page: Weather');
  await page.click('.prow[data-list="2"]');
  const clock = '#grid .tile.k-widget >> nth=1';
  const name = await page.textContent(clock + ' >> .wname');
  await page.hover(clock);
  assert.deepEqual(await texts(page, clock + ' >> .wtools button'), ['⋯']);
  const tools = await (await page.$(clock + ' >> .wtools')).boundingBox();
  const box = await (await page.$(clock)).boundingBox();
  assert.ok(tools.x >= box.x && tools.x + tools.width <= box.x + box.width, 'the tools fit inside the small widget');
  await page.click(clock + ' >> [data-wtool="more"]');
  await page.click('#ctxmenu button:text-is("Duplicate")');
  await toastSays(page, 'Added a copy of ' + name + '.');
  assert.equal(await page.$$eval('#grid .tile.k-widget', (t) => t.length), 3);
  await page.click('#grid .tile.k-widget >> nth=2', { button: 'right' });
  await page.click('#ctxmenu button:text-is("Remove")');
  await toastSays(page, 'Removed ' + name + '.');
  assert.equal(await page.$$eval('#grid .tile.k-widget', (t) => t.length), 2);
  await page.hover('#grid .tile.k-widget >> nth=0');
  assert.deepEqual(await texts(page, '#grid .tile.k-widget >> nth=0 >> .wtools button'), ['⋯']);

  await page.click('#grid .tile.k-widget >> nth=0 >> .wname');  // a click on a stack opens it
  assert.equal(await open(page, 'stackmodal'), true);
  const title = await page.textContent('#stacktitle');
  assert.match(title, /: a stack of 3 widgets$/);
  assert.equal(await page.$$eval('#stackgrid .member.ontop', (m) => m.length), 1);
  assert.equal(await page.textContent('#stackgrid .member.ontop .ontag'), 'On screen');
  assert.deepEqual(await page.$$eval('#stackgrid .member', (m) => m.map((e) => e.dataset.index)), ['0', '1', '2']);
  await shots(page, 'sheet-stack');
  const other = await page.textContent('#stackgrid .member:not(.ontop) .mname');
  await page.click('#stackgrid .member:not(.ontop) button:text-is("Show")');
  await toastSays(page, other + ' is now the widget shown on the Home Screen.');
  assert.equal(await page.textContent('#stackgrid .member.ontop .mname'), other);
  assert.equal(await page.textContent('#stacktitle'), other + ': a stack of 3 widgets');
  await page.click('#stackgrid .member >> nth=2 >> button:text-is("Remove")');
  await page.waitForFunction(() => /^Removed .* from the stack\.$/.test(document.getElementById('toast').textContent));
  assert.match(await page.textContent('#stacktitle'), /: a stack of 2 widgets$/);
  await page.click('#stackgrid .member >> nth=1 >> button:text-is("Remove")');
  await page.waitForSelector('#stackmodal[hidden]', { state: 'attached' });
  for (let i = 0; i < 5; i++) await inPage(page, (m) => m.change('/api/undo', {}));
  assert.equal(await inPage(page, (m) => m.client.STATE.dirty), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('sheets close with Escape from the top down; Settings writes preferences; the layouts sheet opens and closes', async () => {
  const { context, page, errors } = await editor();
  await page.click('#grid .tile.k-folder');
  // Settings over the folder sheet, through the palette; then the palette over both.
  await page.keyboard.press('Control+k');
  await page.keyboard.type('settings');
  const update = page.waitForResponse((r) => r.url().endsWith('/api/update'));
  await page.keyboard.press('Enter');
  assert.equal(await open(page, 'setmodal'), true);
  assert.equal(await page.textContent('#setdevice'), 'Fixture, running iOS offline');
  assert.equal(await page.textContent('#setgeometry'),
    'Each page holds 4 × 6 icons, the dock holds 4, and each page of a folder holds 9.');
  assert.equal(await page.$$eval('#setupdates', (e) => e.length), 1);
  // Without an update service in this build the version line names the product alone.
  await update;
  assert.match(await page.textContent('#setversion'), /^Corvane( version .+)?$/);
  await page.waitForFunction(() => document.getElementById('setplanner').textContent !== '');
  assert.equal(await page.textContent('#setplanner'),
    'Suggested by the built-in organizer, which works without a network.');
  await shots(page, 'sheet-settings');
  await page.keyboard.press('Control+k');
  assert.equal(await open(page, 'palette'), true);
  const stack = () => page.evaluate(() => ['palette', 'setmodal', 'modal'].filter((id) => !document.getElementById(id).hidden));
  assert.deepEqual(await stack(), ['palette', 'setmodal', 'modal']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await stack(), ['setmodal', 'modal']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await stack(), ['modal']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await stack(), []);
  assert.equal(await inPage(page, (m) => m.client.OPEN_FOLDER), null);

  // A segmented control writes its preference at once.
  await page.click('#settingsbtn');
  await page.click('#setbody [data-pref="labels"][data-value="off"]');
  assert.equal(await page.$eval('body', (b) => b.classList.contains('nolabels')), true);
  assert.equal(await inPage(page, (m) => m.client.PREFS.labels), 'off');
  await page.click('#setbody [data-pref="labels"][data-value="on"]');
  await page.click('#setbody [data-pref="theme"][data-value="dark"]');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
  await page.click('#setbody [data-pref="theme"][data-value=""]');
  assert.equal(await page.getAttribute('html', 'data-theme'), null);
  // The native window's hook opens Settings only when no sheet is open.
  await page.keyboard.press('Escape');
  await page.click('#saved');
  await page.waitForSelector('#layoutmodal:not([hidden])');
  await page.evaluate(() => window.CV_settings());
  assert.equal(await open(page, 'setmodal'), false);
  await shots(page, 'sheet-layouts');
  await page.keyboard.press('Escape');
  assert.equal(await open(page, 'layoutmodal'), false);
  await page.evaluate(() => window.CV_settings());
  assert.equal(await open(page, 'setmodal'), true);
  // A press on the backdrop closes it too.
  await page.mouse.click(5, 5);
  assert.equal(await open(page, 'setmodal'), false);
  // The palette opens over a question too, and Escape closes it first.
  await page.click('#save');
  await page.waitForSelector('#askmodal', { state: 'visible' });
  await page.keyboard.press('Control+k');
  const asked = () => page.evaluate(() => ['palette', 'askmodal'].filter((id) => !document.getElementById(id).hidden));
  assert.deepEqual(await asked(), ['palette', 'askmodal']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await asked(), ['askmodal']);
  await page.keyboard.press('Escape');
  assert.deepEqual(await asked(), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('taking apps out: onto the folder\'s page until it is full, then the nearest page with room; the last one out closes the sheet', async () => {
  const { context, page, errors } = await editor();
  await page.click('.prow[data-list="2"]');
  const games = '#grid .tile.k-folder >> nth=0';
  assert.equal(await page.textContent(games + ' >> .label'), 'Games');
  await page.click(games);
  const takeFirst = async () => {
    const name = await page.textContent('#foldergrid .member >> nth=0 >> .mname');
    await page.hover('#foldergrid .member >> nth=0');
    await page.click('#foldergrid .member >> nth=0 >> .takeout');
    return name;
  };
  // Page 2 has 8 free cells.
  for (let i = 0; i < 8; i++) {
    const name = await takeFirst();
    await toastSays(page, 'Moved ' + name + ' out of the Games folder.');
  }
  const name = await takeFirst();
  await toastSays(page, 'Page 2 was full, so ' + name + ' was moved to page 1 instead.');
  assert.equal(await inPage(page, ({ listAt }) => listAt(1).tiles.at(-1).name), name);
  await page.keyboard.press('Escape');
  for (let i = 0; i < 9; i++) await inPage(page, (m) => m.change('/api/undo', {}));

  await page.click('#grid .tile.k-folder >> nth=1');
  assert.equal(await page.inputValue('#foldername'), 'Utilities');
  for (let i = 0; i < 4; i++) {
    const out = await takeFirst();
    await toastSays(page, 'Moved ' + out + ' out of the Utilities folder.');
  }
  await page.waitForSelector('#modal[hidden]', { state: 'attached' });
  assert.equal(await inPage(page, (m) => m.client.OPEN_FOLDER), null);
  for (let i = 0; i < 4; i++) await inPage(page, (m) => m.change('/api/undo', {}));
  assert.equal(await inPage(page, (m) => m.client.STATE.dirty), false);
  assert.deepEqual(errors, []);
  await context.close();
});
