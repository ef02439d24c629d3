// The review and the apply against the simulated iPhone: deleting a page
// asks first and names the apps it would take off every page; the review's
// dry run is refused for those apps until the user lets iOS place them;
// the apply's verdict shows in the Result panel; the backup it kept is
// listed, loaded back into the editor and applied again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, openEditor, waitForEditor, inPage, screenshot, fileSession, texts } from './harness.mjs';

const shared = fileSession({ phone: true });

const toastSays = (page, text) => page.waitForFunction((t) => document.getElementById('toast').textContent === t, text,
  { timeout: 20000 });
const reviewRows = (page) => page.$$eval('#reviewbody > *', (els) => els.map((e) =>
  (e.classList.contains('revrow') ? [...e.children].map((c) => c.textContent).join(': ') : e.textContent)));

async function shots(page, name) {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await screenshot(page, name + '-' + scheme);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

test('the archive button puts every unplaced app into one folder, as one undoable edit', async () => {
  const { context, page, errors } = await openPage(shared.browser);
  await page.goto(shared.server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);
  const unplaced = await inPage(page, (m) => m.client.STATE.unplaced.length);
  assert.ok(unplaced >= 2);
  assert.equal(await page.textContent('#archive'), 'Put all ' + unplaced + ' in one folder');
  // The palette finds an unplaced app and says where it is; it offers the archive button too.
  const first = await inPage(page, (m) => m.client.STATE.unplaced[0].name);
  await page.keyboard.press('Control+k');
  await page.keyboard.type(first);
  assert.equal(await page.textContent('#pallist .palrow.on .palhint'), 'Not on any page');
  await page.keyboard.press('Enter');
  await toastSays(page, first + ' is in the “Not on any page” list on the right. Drag it onto a page to place it.');
  await page.keyboard.press('Control+k');
  await page.keyboard.type('unplaced');
  assert.equal(await page.textContent('#pallist .palrow.on .pallabel'), 'Put unplaced apps in one folder');
  await page.keyboard.press('Escape');
  const edit = page.waitForResponse((r) => r.url().endsWith('/api/edit'));
  await page.click('#archive');
  const answer = await (await edit).json();
  await toastSays(page, unplaced + ' apps are now in a folder called “Archive” on page ' + answer.page + '.');
  assert.equal(await inPage(page, (m) => m.client.SELECTED), answer.page);
  assert.equal(await page.isHidden('#archive'), true);
  await page.click('#pagemeta');
  await page.keyboard.press('Control+z');
  await page.waitForSelector('#archive:not([hidden])');
  assert.deepEqual(errors, []);
  await context.close();
});

test('delete a page, review the apps it leaves unplaced, let iOS place them, apply, and apply the backup back', async () => {
  const { context, page, errors } = await openPage(shared.browser);
  const applies = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/api/apply')) {
      const b = r.postDataJSON();
      applies.push((b.dry_run ? 'dry' : 'real') + (b.allow_unplaced ? '+allow' : ''));
    }
  });
  await page.goto(shared.server.address);
  await waitForEditor(page);
  const pagesBefore = await inPage(page, (m) => m.client.LISTS.length);

  // Deleting asks first, naming what only that page holds.
  await page.click('.prow[data-list="4"]', { button: 'right' });
  await page.click('#ctxmenu button:text-is("Delete page…")');
  await page.waitForSelector('#askmodal:not([hidden])');
  assert.equal(await page.textContent('#asktitle'), 'Delete page 4?');
  const paragraphs = await page.$$eval('#askmsg p', (ps) => ps.map((p) => p.textContent));
  assert.match(paragraphs[0], /^\d+ apps on this page do not appear anywhere else, so they will move to the “Not on any page” list: .*Reddit.*\.$/);
  assert.equal(paragraphs[1], 'You can drag them back onto a page before you apply.');
  assert.equal(paragraphs.at(-1), 'You can undo this.');
  assert.equal(await page.textContent('#askok'), 'Delete Page');
  await shots(page, 'ask-delete-page');
  await page.click('#askok');
  await toastSays(page, 'Deleted the page. Press Apply to iPhone to send this change to your iPhone.');
  assert.equal(await inPage(page, (m) => m.client.LISTS.length), pagesBefore - 1);
  assert.equal(await inPage(page, (m) => m.client.SELECTED), 1);

  // The first dry run refuses to leave those apps unplaced; the review says
  // so and offers to let iOS place them. Apply stays off until ticked.
  await page.click('#apply');
  await page.waitForSelector('#reviewmodal:not([hidden])');
  const refused = await reviewRows(page);
  assert.match(refused[0], /^This layout would leave \d+ apps unplaced, which means they would not be on any page: .*Reddit/);
  assert.equal(refused[1], 'Let iOS put these apps at the end of my last page');
  assert.equal(refused.length, 2);
  assert.equal(await page.isDisabled('#reviewgo'), true);
  await shots(page, 'review-refused');
  await page.check('#reviewallow');
  await page.waitForSelector('#reviewgo:enabled');
  const rows = await reviewRows(page);
  assert.equal(rows[2], 'Pages that will change: None');
  assert.equal(rows[3], 'Pages that will be deleted: 4');
  const placing = rows.find((r) => r.startsWith('Apps that iOS will place for you: '));
  assert.match(placing, /^Apps that iOS will place for you: [^,]+, [^,]+, [^,]+ and \d+ more$/);
  const note = rows.find((r) => / apps are not on any page in this layout\. /.test(r));
  assert.match(note, /so they will appear at the end of your last page\. If you want them only in your App Library, remove them from the Home Screen/);
  assert.ok(rows.includes('Backup of your current layout: Saved before writing'));
  assert.ok(!rows.some((r) => r.includes('iOS will choose where to put')), rows.join('|'));
  await shots(page, 'review');
  // Unticking takes the preview back.
  await page.uncheck('#reviewallow');
  assert.equal(await page.isDisabled('#reviewgo'), true);
  await page.check('#reviewallow');
  await page.waitForSelector('#reviewgo:enabled');

  await page.click('#reviewgo');
  await toastSays(page, 'Your changes have been applied to your iPhone.');
  await page.waitForSelector('#apply:not(.applying)');
  const verdict = await inPage(page, (m) => m.client.STATE.last_verify);
  assert.equal(verdict.ok, true);
  assert.equal(await page.textContent('#result .rbox .rtext'), verdict.message);
  await shots(page, 'result');
  assert.deepEqual(applies, ['dry', 'dry+allow', 'dry+allow', 'real+allow']);

  // The backup of the layout before is listed; loading it puts the deleted
  // page back in the editor, and applying it puts it back on the phone.
  await page.click('#saved');
  await page.waitForSelector('#layoutmodal:not([hidden])');
  const backups = await page.$$eval('#layoutsbody .lrow', (rs) => rs.map((r) => r.textContent));
  assert.equal(backups.length, 1);
  assert.match(backups[0], /Alex's iPhone.*Load into editor$/);
  await shots(page, 'sheet-layouts-backup');
  await page.click('#layoutsbody button:text-is("Load into editor")');
  await toastSays(page, 'The snapshot is now open in the editor. Check the pending changes, and then press Apply to iPhone to write it to your iPhone.');
  assert.equal(await inPage(page, (m) => m.client.LISTS.length), pagesBefore);
  applies.length = 0;
  await page.click('#apply');
  await page.waitForSelector('#reviewmodal:not([hidden])');
  assert.equal(await page.isEnabled('#reviewgo'), true);
  assert.equal(await page.$$eval('#reviewallow', (b) => b.length), 0);
  await page.click('#reviewgo');
  await toastSays(page, 'Your changes have been applied to your iPhone.');
  await page.waitForSelector('#apply:not(.applying)');
  assert.deepEqual(applies, ['dry', 'real']);
  assert.equal(await inPage(page, (m) => m.client.LISTS.length), pagesBefore);
  assert.equal(await page.textContent('#result .rbox .rtext'), await inPage(page, (m) => m.client.STATE.last_verify.message));
  assert.deepEqual(errors, []);
  await context.close();
});

// Names as the panel joins up to three of them.
const joined = (names) => (names.length === 1 ? names[0] : names.slice(0, -1).join(', ') + ' and ' + names.at(-1));
const changeRows = (page) => page.$$eval('#changes .crow', (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));

test('deleting page 2 of four names page 2 and what went with it, and nothing after it; the review agrees', async () => {
  const { context, page, errors } = await openEditor(shared);
  assert.equal(await inPage(page, (m) => m.client.LISTS.length), 5);
  const held = await inPage(page, (m) => m.listAt(2).tiles);
  const folders = held.filter((t) => t.kind === 'folder').map((t) => t.name);
  const widgets = held.filter((t) => t.kind === 'widget').map((t) => t.name);
  assert.ok(folders.length >= 2 && folders.length <= 3 && widgets.length === 2, JSON.stringify(held.map((t) => t.kind)));

  await page.click('.prow[data-list="2"]', { button: 'right' });
  await page.click('#ctxmenu button:text-is("Delete page…")');
  await page.waitForSelector('#askmodal:not([hidden])');
  await page.click('#askok');
  await toastSays(page, 'Deleted the page. Press Apply to iPhone to send this change to your iPhone.');

  // One row, for the page deleted; the pages after it are the phone's
  // pages 3 and 4 as they were, so they have none and no mark.
  const rows = await changeRows(page);
  assert.equal(rows.length, 1, JSON.stringify(rows));
  assert.deepEqual(rows[0].slice(0, 2), ['Page 2', 'This page will be deleted.']);
  assert.ok(rows[0].includes('Folders removed: ' + joined(folders) + '.'), rows[0].join('|'));
  assert.ok(rows[0].includes('Widgets removed: ' + joined(widgets) + '.'), rows[0].join('|'));
  assert.deepEqual(await texts(page, '.prow .pcount .warn'), []);
  await shots(page, 'changes-page-deleted');

  await page.click('#apply');
  await page.waitForSelector('#reviewmodal:not([hidden])');
  await page.check('#reviewallow');
  await page.waitForSelector('#reviewgo:enabled');
  const review = await reviewRows(page);
  assert.ok(review.includes('Pages that will change: None'), review.join('|'));
  assert.ok(review.includes('Pages that will be deleted: 2'), review.join('|'));
  await shots(page, 'review-page-deleted');
  await page.click('#closereview');
  await page.click('#undo');
  await page.waitForSelector('#apply:disabled');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the applied box says when it happened, and gives way to the next edit', async () => {
  const { context, page, errors } = await openEditor(shared);
  assert.equal((await inPage(page, (m) => m.sendOp({ op: 'move', from: 't1.1', to: 't1.3' }))).ok, true);
  await page.click('#apply');
  await page.waitForSelector('#reviewgo:enabled');
  await page.click('#reviewgo');
  await toastSays(page, 'Your changes have been applied to your iPhone.');
  await page.waitForSelector('#apply:not(.applying)');
  assert.match(await page.textContent('#result .rbox.good .rwhen'), /^Applied at \d\d:\d\d$/);
  // A reopened editor shows it again while nothing changed since.
  await page.reload();
  await waitForEditor(page);
  assert.match(await page.textContent('#result .rwhen'), /^Applied at \d\d:\d\d$/);
  await shots(page, 'result-applied-at');

  assert.equal((await inPage(page, (m) => m.sendOp({ op: 'move', from: 't1.1', to: 't1.3' }))).ok, true);
  assert.equal(await page.$$eval('#result > *', (e) => e.length), 0);
  await page.reload();
  await waitForEditor(page);
  assert.equal(await page.$$eval('#result > *', (e) => e.length), 0);
  assert.deepEqual(errors, []);
  await context.close();
});
