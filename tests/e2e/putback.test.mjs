// After an apply, against the simulated iPhone: the drift section that a
// connect opens when the phone changed by itself since Corvane last read
// it, and the Result panel's button that puts the phone back after an
// apply it did not follow.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  DEMO_PHONE, inPage, launchBrowser, openPage, screenshot, startPhone, startServer, waitForEditor,
} from './harness.mjs';

const UDID = '00008130-001C3D5E7A9B2C4E';
const s = { phone: null, server: null, browser: null, home: null };

// What Corvane knew of the phone on 1 December: the demo layout without
// Chrome, and with the Games folder still called Play.
function writeRecord(home) {
  const layout = readFileSync(path.join(DEMO_PHONE, 'layout.plist'), 'utf8');
  let array = layout.slice(layout.indexOf('<array>'), layout.lastIndexOf('</plist>'));
  array = array.replace(/<dict>\s*<key>bundleIdentifier<\/key>\s*<string>com\.google\.chrome\.ios<\/string>[\s\S]*?<\/dict>/, '');
  array = array.replace('<string>Games</string>', '<string>Play</string>');
  const record = '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>layout</key>' + array +
    '<key>when</key><string>2026-12-01T10:00:00Z</string></dict></plist>\n';
  mkdirSync(path.join(home, '.corvane', 'sent'), { recursive: true, mode: 0o700 });
  writeFileSync(path.join(home, '.corvane', 'sent', UDID + '.known.plist'), record, { mode: 0o600 });
}

before(async () => {
  s.home = mkdtempSync(path.join(tmpdir(), 'corvane-putback-'));
  writeRecord(s.home);
  // The phone closes up the pages it is sent, as many do.
  s.phone = await startPhone(['-rearrange-writes']);
  s.server = await startServer(null, { phone: s.phone, home: s.home, env: { CORVANE_SETTLE_MS: '100' } });
  s.browser = await launchBrowser();
});

after(async () => {
  await s.browser?.close();
  await s.server?.stop();
  await s.phone?.stop();
  if (s.home) rmSync(s.home, { recursive: true, force: true });
});

test('the drift section, then putting back an apply the phone did not follow', async () => {
  const { context, page, errors } = await openPage(s.browser);
  await page.goto(s.server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);

  // What changed on the phone by itself comes first, and shows its page.
  await page.waitForSelector('#drift:not([hidden])');
  assert.match(await page.textContent('#drifthead'), /^Changed on your iPhone since (1 December|December 1)(,? 2026)?$/);
  const rows = await page.$$eval('#driftrows .drow', (r) => r.map((e) => e.textContent));
  assert.deepEqual(rows, ['Installed: Chrome, on page 2.', 'Folder renamed: Play is now Games.']);
  await screenshot(page, 'drift-light');
  await page.emulateMedia({ colorScheme: 'dark' });
  await screenshot(page, 'drift-dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await inPage(page, (m) => m.selectList(1, false));
  await page.click('#driftrows .drow >> nth=0');
  assert.equal(await inPage(page, (m) => m.client.SELECTED), 2);

  // Information only: the next edit takes it away.
  const added = await inPage(page, (m) => m.sendOp({ op: 'move', from: 't1.5', to: 't1.4' }));
  assert.equal(added.ok, true, added.error);
  assert.equal(await page.isHidden('#drift'), true);
  // An empty page the phone will drop: it does not follow exactly.
  await page.click('#addpage');
  await page.waitForFunction(() => !document.getElementById('apply').disabled);
  await page.click('#apply');
  await page.waitForSelector('#reviewmodal:not([hidden])');
  await page.click('#reviewgo');
  await page.waitForSelector('#putback', { timeout: 20000 });
  assert.equal(await inPage(page, (m) => m.client.STATE.last_verify.confidence), 'partial');
  assert.equal(await page.textContent('#putback'), 'Put back what the phone had.');
  await screenshot(page, 'putback-light');
  await page.emulateMedia({ colorScheme: 'dark' });
  await screenshot(page, 'putback-dark');
  await page.emulateMedia({ colorScheme: 'light' });

  // The button stages that apply's backup and opens the review of it.
  await page.click('#putback');
  await page.waitForSelector('#reviewmodal:not([hidden])');
  assert.match(await page.textContent('#reviewbody'), /This puts back what your iPhone had before the last apply\./);
  await page.click('#reviewgo');
  await page.waitForFunction(() => /Your iPhone has its earlier layout back/.test(document.getElementById('result').textContent),
    null, { timeout: 20000 });
  await page.waitForSelector('#apply:not(.applying)');
  // The phone holds what it had before: nothing is left to apply, and the
  // put-back does not offer to undo itself.
  assert.equal(await inPage(page, (m) => m.client.STATE.dirty), false);
  assert.equal(await page.$('#putback'), null);
  assert.deepEqual(errors, []);
  await context.close();
});
