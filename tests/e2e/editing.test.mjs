// Edits through the page's client: the answer's state is adopted and every
// panel redraws from it; refusals end in a toast, never a broken page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, waitForEditor, inPage, pageApi, screenshot, DEMO } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer(DEMO);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
const changeRows = (page) => page.$$eval('#changes .crow', (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));

test('an edit redraws the changes panel, page list and phone, enables Apply; undo and redo take it back and forth', async () => {
  const { context, page, errors } = await openPage(browser);
  await page.goto(server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);

  const answer = await inPage(page, (m) => m.sendOp({ op: 'move', from: 't1.1', to: 't2.0' }));
  assert.equal(answer.ok, true);
  assert.equal(await inPage(page, (m) => m.client.REV), answer.rev);
  assert.deepEqual(await changeRows(page), [
    ['Page 1', 'Moved away: Calendar.'],
    ['Page 2', 'Added: Calendar.'],
  ]);
  assert.equal(await page.isEnabled('#apply'), true);
  assert.equal(await page.isEnabled('#undo'), true);
  assert.equal(await page.isDisabled('#redo'), true);
  assert.deepEqual(await texts(page, '.prow .pcount'),
    ['4 items', '10 items · Changed', '11 items · Changed', '9 items']);
  assert.equal(await page.$$eval('.thumb.changed', (t) => t.length), 2);
  assert.equal(await page.textContent('#pagemeta'), 'Page 1 of 3 · 10 items');
  await screenshot(page, 'changes-light');

  // A row of the changes panel shows its page.
  await page.click('#changes .crow[data-list="2"]');
  assert.equal(await page.textContent('#pagemeta'), 'Page 2 of 3 · 11 items');
  assert.equal(await page.textContent('#grid .tile[data-pos="0"] .label'), 'Calendar');

  await page.click('#undo');
  await page.waitForSelector('#apply:disabled');
  assert.equal(await page.textContent('#changes'), 'You have not made any changes yet. Drag an icon to get started.');
  assert.equal(await page.isEnabled('#redo'), true);
  // The native window's hook goes the same way as the button.
  await page.evaluate(() => window.CV_redo());
  await page.waitForSelector('#apply:enabled');
  assert.equal((await changeRows(page)).length, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a refused edit shows the server\'s sentence and redraws the drawn lists', async () => {
  const { context, page } = await openPage(browser);
  await page.goto(server.address);
  await waitForEditor(page);
  // What a drop would have shown before the server answered.
  await page.evaluate(() => { document.querySelector('#grid .tile').remove(); });
  const answer = await inPage(page, (m) => m.sendOp({ op: 'move', from: 't9.9', to: 't1.0' }));
  assert.equal(answer.ok, false);
  assert.ok(answer.error);
  assert.equal(await page.textContent('#toast'), answer.error);
  assert.equal(await page.isVisible('#toast'), true);
  const drawn = await page.$$eval('#grid .tile', (t) => t.length);
  assert.equal(drawn, await inPage(page, ({ client, listAt }) => listAt(client.SELECTED).tiles.length));
  await context.close();
});

test('offline, Apply previews and then says nothing was sent; Add page draws a new empty page', async () => {
  const { context, page, errors } = await openPage(browser);
  await page.goto(server.address);
  await waitForEditor(page);
  const lists = () => inPage(page, (m) => JSON.stringify(m.client.LISTS));
  const before = await lists();
  await page.click('#apply');  // dirty from the first test: asks for the preview
  await page.waitForSelector('#reviewmodal:not([hidden])');
  await page.click('#reviewgo');
  await page.waitForFunction(() => document.getElementById('toast').textContent ===
    'Corvane is running in offline test mode, so nothing was sent to an iPhone.');
  assert.equal(await page.textContent('#result .rbox'),
    'This was only a preview. Connect an iPhone to apply your changes for real.');
  assert.equal(await lists(), before);

  const pages = await inPage(page, (m) => m.client.LISTS.length);
  await page.click('#addpage');
  await page.waitForFunction((n) => document.querySelectorAll('#pagelist .prow').length === n + 1, pages);
  assert.equal(await inPage(page, (m) => m.client.SELECTED), pages);
  assert.equal(await page.$$eval('#grid .tile', (t) => t.length), 0);
  assert.equal((await pageApi(page, '/api/undo')).ok, true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the question dialog and the layouts sheet: a blank name keeps it open, Return saves, the sheet opens and deletes it, Escape cancels', async () => {
  const { context, page } = await openPage(browser);
  await page.goto(server.address);
  await waitForEditor(page);
  await page.click('#save');
  await page.waitForSelector('#askmodal:not([hidden])');
  assert.equal(await page.textContent('#asktitle'), 'Save this layout');
  assert.equal(await page.textContent('#askok'), 'Save');
  assert.match(await page.inputValue('#askfield'), /^Fixture \(.+\)$/);
  // The field has the focus with its text selected, so typing replaces it.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'askfield');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Enter');
  assert.equal(await page.isVisible('#askmodal'), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'askfield');
  await page.keyboard.type('  Mine  ');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#askmodal[hidden]', { state: 'attached' });
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Saved as “Mine”.');
  const saved = await pageApi(page, '/api/saved');
  assert.deepEqual(saved.saved.map((s) => s.name), ['Mine']);

  // The layouts sheet lists it; opening it is one more undo step; deleting
  // asks first and refills the sheet.
  await page.click('#saved');
  await page.waitForSelector('#layoutmodal:not([hidden])');
  assert.deepEqual(await texts(page, '#layoutsbody .lrow .settitle'), ['Mine']);
  assert.match(await page.textContent('#layoutsbody'), /There are no backups yet\./);
  const undoDepth = await inPage(page, (m) => m.client.STATE.undo);
  await page.click('#layoutsbody .lrow button:text("Open")');
  await page.waitForSelector('#layoutmodal[hidden]', { state: 'attached' });
  await page.waitForFunction(() => document.getElementById('toast').textContent ===
    'The layout is now open in the editor. Nothing has been sent to your iPhone yet.');
  assert.equal(await inPage(page, (m) => m.client.STATE.undo), undoDepth + 1);
  await page.click('#saved');
  await page.click('#layoutsbody .lrow button:text("Delete")');
  assert.equal(await page.textContent('#asktitle'), 'Delete “Mine”?');
  await page.click('#askok');
  await page.waitForFunction(() => document.querySelectorAll('#layoutsbody .lrow').length === 0);
  assert.match(await page.textContent('#layoutsbody'), /You have not saved any layouts yet\./);
  await page.click('#closelayouts');

  // With unapplied changes (the first test left one) refresh asks first;
  // Escape cancels and nothing is sent.
  let refreshed = false;
  page.on('request', (r) => { if (r.url().endsWith('/api/refresh')) refreshed = true; });
  await page.click('#refresh');
  await page.waitForSelector('#askmodal:not([hidden])');
  assert.equal(await page.textContent('#askok'), 'Refresh');
  assert.equal(await page.$eval('#askok', (b) => b.classList.contains('danger')), true);
  assert.equal(await page.isHidden('#askfield'), true);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#askmodal[hidden]', { state: 'attached' });
  assert.equal(refreshed, false);
  await context.close();
});

test('changing requests name the revision they were made from; the apply names its review\'s; stale answers are adopted', async () => {
  const { context, page, errors } = await openPage(browser);
  const CHANGING = ['/api/pages/add', '/api/undo', '/api/redo', '/api/edit', '/api/apply'];
  const sent = [];
  page.on('request', (r) => {
    const p = new URL(r.url()).pathname;
    if (CHANGING.includes(p)) sent.push({ path: p, rev: r.postDataJSON().rev, dry: !!r.postDataJSON().dry_run });
  });
  await page.goto(server.address);
  await waitForEditor(page);
  if (await page.isVisible('#welcome')) await page.click('#welcomedone');  // when run alone
  const rev = () => inPage(page, (m) => m.client.REV);
  const toastSays = (text) => page.waitForFunction((t) => document.getElementById('toast').textContent === t, text);

  const r0 = await rev();
  await page.click('#addpage');
  await page.waitForFunction(() => /^Added page \d+\./.test(document.getElementById('toast').textContent));
  const r1 = await rev();
  await page.click('#undo');
  await page.waitForSelector('#redo:enabled');
  assert.deepEqual(sent.map((s) => [s.path, s.rev]), [['/api/pages/add', r0], ['/api/undo', r1]]);

  // A stale answer: its state replaces the page's, the selection (kept by
  // identity) stays on the app that is still there, and its sentence is
  // shown.
  const STALE = 'The layout changed while you were working, so it has been reloaded. Please try that again.';
  const moved = await pageApi(page, '/api/state');
  moved.rev += 40;
  moved.lists = moved.lists.slice(0, 3);
  await page.route('**/api/redo', (route) => route.fulfill({ json: { ok: false, stale: true, rev: moved.rev, error: STALE, state: moved } }));
  await page.click('#selectmode');
  await page.click('#grid .tile[data-id="t1.2"]');
  const picked = await page.$$eval('#grid .tile.selected', (t) => t.map((e) => e.title));
  assert.equal(picked.length, 1);
  await page.click('#redo');
  await toastSays(STALE);
  assert.equal(await rev(), moved.rev);
  assert.deepEqual(await texts(page, '.prow .pname'), ['Dock', 'Page 1', 'Page 2']);
  assert.deepEqual(await page.$$eval('#grid .tile.selected', (t) => t.map((e) => e.title)), picked);
  await page.unrouteAll();
  await page.click('#selectmode');

  // The server itself refuses an edit made against a revision it does not
  // hold, and the page takes the state it sends.
  const refused = await inPage(page, (m) => m.sendOp({ op: 'move', from: 't1.1', to: 't2.0' }));
  assert.equal(refused.stale, true);
  assert.equal(refused.error, STALE);
  assert.equal(await rev(), refused.state.rev);
  assert.deepEqual(await texts(page, '.prow .pname'), ['Dock', 'Page 1', 'Page 2', 'Page 3']);

  // The apply writes what the review showed: it names the dry run's
  // revision even when the page moved on meanwhile.
  const edited = await inPage(page, (m) => m.sendOp({ op: 'move', from: 't1.1', to: 't2.0' }));
  assert.equal(edited.ok, true, edited.error);
  await page.click('#apply');
  await page.waitForSelector('#reviewmodal:not([hidden])');
  const reviewed = await rev();
  await inPage(page, (m) => m.sendOp({ op: 'move', from: 't2.0', to: 't1.1' }));
  assert.notEqual(await rev(), reviewed);
  // A refused apply: the Result panel says why, and the state is read
  // again all the same.
  await page.route('**/api/apply', (route) => route.fulfill({ json: { ok: false, error: 'Your iPhone did not answer.' } }));
  const reread = page.waitForRequest((r) => r.url().endsWith('/api/state'));
  await page.click('#reviewgo');
  await reread;
  await page.waitForSelector('#apply:not(.applying)');
  assert.equal(await page.textContent('#result .rbox.bad'), 'Your iPhone did not answer.');
  const applies = sent.filter((s) => s.path === '/api/apply');
  assert.deepEqual(applies.map((s) => [s.dry, s.rev]), [[true, reviewed], [false, reviewed]]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Refresh: a refusal shows its sentence and reads nothing; with no answer at all the state is read anyway', async () => {
  const { context, page, errors } = await openPage(browser);
  await page.goto(server.address);
  await waitForEditor(page);
  const cases = [
    { name: 'refused with a sentence', answer: { ok: false, error: 'Your iPhone is locked.' }, toast: 'Your iPhone is locked.', reads: false },
    { name: 'refused without one', answer: { ok: false },
      toast: 'Your iPhone could not be read. Check that it is connected and unlocked, then try again.', reads: false },
    { name: 'no answer', answer: null, toast: 'The editor now shows what is on your iPhone.', reads: true },
  ];
  for (const c of cases) {
    await page.route('**/api/refresh', (route) => (c.answer ? route.fulfill({ json: c.answer }) : route.abort()));
    let reads = 0;
    const count = (r) => { if (r.url().endsWith('/api/state')) reads++; };
    page.on('request', count);
    await page.click('#refresh');
    // Unapplied changes left by the tests before ask first.
    if (await page.isVisible('#askmodal')) await page.click('#askok');
    await page.waitForFunction((t) => document.getElementById('toast').textContent === t, c.toast);
    page.off('request', count);
    assert.equal(reads > 0, c.reads, c.name);
    await page.unrouteAll();
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('Add page is off at the phone\'s page limit, with a title that says why', async () => {
  const { context, page, errors } = await openPage(browser);
  // The phone's limit set to the pages the layout has now.
  await page.route('**/api/state', async (route) => {
    const view = await (await route.fetch()).json();
    view.metrics.homeScreenIconMaxPages = view.lists.length - 1;
    await route.fulfill({ json: view });
  });
  await page.goto(server.address);
  await waitForEditor(page);
  const pages = await inPage(page, (m) => m.client.LISTS.length - 1);
  assert.equal(await page.isDisabled('#addpage'), true);
  assert.equal(await page.getAttribute('#addpage', 'title'),
    'Your iPhone keeps at most ' + pages + ' Home Screen pages. Delete a page to add another.');
  // Below the limit it is on again, with no such title.
  await page.unroute('**/api/state');
  await inPage(page, (m) => m.load());
  assert.equal(await page.isEnabled('#addpage'), true);
  assert.equal(await page.getAttribute('#addpage', 'title'), null);
  assert.deepEqual(errors, []);
  await context.close();
});
