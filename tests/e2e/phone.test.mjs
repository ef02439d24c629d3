// The whole flow against the simulated iPhone: the editor shows the phone
// Corvane read, an edit is applied through the review, the phone follows,
// and a backup of what it held before is kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, waitForEditor, inPage, pageApi, screenshot, fileSession } from './harness.mjs';

const shared = fileSession({ phone: true });

test('loading the editor logs no script error and fails no request but missing icons', async () => {
  const { context, page, errors } = await openPage(shared.browser);
  const isIcon = (url) => new URL(url).pathname.startsWith('/icon/');
  const problems = [];
  page.on('console', (msg) => {
    const where = msg.location().url;
    if (msg.type() === 'error' && !(where && isIcon(where))) problems.push('console: ' + msg.text() + ' at ' + where);
  });
  page.on('requestfailed', (r) => problems.push('failed: ' + r.url() + ' ' + r.failure()?.errorText));
  const icons = [];
  page.on('response', (r) => {
    if (r.status() < 400) return;
    if (isIcon(r.url())) icons.push(r.status()); else problems.push(r.status() + ': ' + r.url());
  });
  const modules = [];
  page.on('request', (r) => { if (r.url().endsWith('.js')) modules.push(new URL(r.url()).pathname); });
  await page.goto(shared.server.address);
  await waitForEditor(page);
  // The page list's thumbnails ask for every icon on every page.
  await page.waitForLoadState('networkidle');
  assert.deepEqual(problems, []);
  assert.deepEqual(errors, []);
  assert.ok(icons.every((s) => s === 404), 'icons answered ' + icons.join(', '));
  // The page is modules: the entry and what it imports, each fetched once,
  // all from the one folder of this build.
  const folders = new Set(modules.map((m) => m.slice(0, m.lastIndexOf('/') + 1)));
  assert.equal(folders.size, 1, modules.join(', '));
  const [folder] = folders;
  assert.match(folder, /^\/v\/[0-9a-f]+\/$/);
  assert.ok(modules.includes(folder + 'app.js') && modules.includes(folder + 'api.js'), modules.join(', '));
  assert.equal(new Set(modules).size, modules.length, modules.join(', '));
  await context.close();
});

test('the phone is read, an edit is applied and read back, and a backup is kept', async () => {
  const { context, page, errors } = await openPage(shared.browser);
  await page.goto(shared.server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);
  assert.equal(await page.textContent('#devname'), "Alex's iPhone");
  assert.match(await page.textContent('#devsub'), /^iOS 18\.1/);
  const unplaced = await inPage(page, (m) => m.client.STATE.unplaced.map((a) => a.name));
  assert.deepEqual(await page.$$eval('#tray .titem .tname', (t) => t.map((e) => e.textContent)), unplaced);
  assert.ok(unplaced.length > 0);
  await screenshot(page, 'phone-light');

  const moved = await inPage(page, (m) => m.sendOp({ op: 'move', from: 't1.5', to: 't1.4' }));
  assert.equal(moved.ok, true, moved.error);
  assert.equal(await inPage(page, (m) => m.client.STATE.dirty), true);
  await page.click('#apply');
  await page.waitForSelector('#reviewmodal:not([hidden])');
  await page.click('#reviewgo');
  await page.waitForFunction(() => /Your changes were applied/.test(document.getElementById('result').textContent), null,
    { timeout: 20000 });
  // The button is itself again once the state was read back.
  await page.waitForSelector('#apply:not(.applying)');
  assert.deepEqual(await inPage(page, (m) => [m.client.STATE.dirty, m.client.STATE.last_verify.confidence]), [false, 'visible']);
  assert.equal(await page.isDisabled('#apply'), true);

  const backups = await pageApi(page, '/api/backups');
  assert.equal(backups.backups.length, 1);
  assert.match(backups.backups[0].file, /pre-apply/);
  assert.deepEqual(errors, []);
  await context.close();
});
