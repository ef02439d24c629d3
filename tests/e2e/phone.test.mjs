// The whole flow against the simulated iPhone: the editor shows the phone
// Corvane read, an edit is applied through the review, the phone follows,
// and a backup of what it held before is kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, startPhone, launchBrowser, openPage, waitForEditor, screenshot } from './harness.mjs';

let phone;
let server;
let browser;

before(async () => {
  phone = await startPhone();
  server = await startServer(null, { phone });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await phone?.stop();
});

test('the phone is read, an edit is applied and read back, and a backup is kept', async () => {
  const { context, page, errors } = await openPage(browser);
  await page.goto(server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);
  assert.equal(await page.textContent('#devname'), "Alex's iPhone");
  assert.match(await page.textContent('#devsub'), /^iOS 18\.1/);
  const unplaced = await page.evaluate(() => STATE.unplaced.map((a) => a.name));
  assert.deepEqual(await page.$$eval('#tray .titem .tname', (t) => t.map((e) => e.textContent)), unplaced);
  assert.ok(unplaced.length > 0);
  await screenshot(page, 'phone-light');

  const moved = await page.evaluate(() => sendOp({ op: 'move', from: 't1.5', to: 't1.4' }));
  assert.equal(moved.ok, true, moved.error);
  await page.waitForFunction(() => STATE.dirty === true);
  await page.click('#apply');
  await page.waitForSelector('#reviewmodal:not([hidden])');
  await page.click('#reviewgo');
  await page.waitForFunction(() => /Your changes were applied/.test(document.getElementById('result').textContent), null,
    { timeout: 20000 });
  await page.waitForFunction(() => STATE.dirty === false);
  assert.equal(await page.evaluate(() => STATE.last_verify.confidence), 'visible');

  const backups = await page.evaluate(() => api('/api/backups'));
  assert.equal(backups.backups.length, 1);
  assert.match(backups.backups[0].file, /pre-apply/);
  assert.deepEqual(errors, []);
  await context.close();
});
