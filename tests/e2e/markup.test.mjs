// Names from the phone are text, never markup; an empty folder draws empty.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startServer, launchBrowser, openPage, waitForEditor, SOURCE_DIR } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer(path.join(SOURCE_DIR, 'tests', 'fixtures', 'markup-names.plist'));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

test('a folder and an app named with markup are shown as text everywhere', async () => {
  const { context, page, errors } = await openPage(browser);
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.dismiss(); });
  await page.goto(server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);
  const folderName = '<img src=x onerror=alert(1)>';
  const memberName = '<b>Bold</b> & co';

  const labels = await page.$$eval('#grid .tile .label', (l) => l.map((e) => e.textContent));
  assert.deepEqual(labels, [folderName, 'Empty', 'Notes']);
  assert.equal(await page.$eval('#grid .tile[data-id="t1.0"]', (t) => t.title), 'Open ' + folderName);
  // The only images are icons the page made itself.
  assert.equal(await page.$$eval('img:not(.ic)', (i) => i.length), 0);

  await page.click('#viewseg [data-view="all"]');
  await page.fill('#search', 'bold');
  assert.equal(await page.textContent('#selinfo'), '1 app matches “bold”: page 1.');
  assert.equal(await page.$$eval('#overview .tile.hit .label', (l) => l.map((e) => e.textContent).join()), folderName);
  await page.fill('#search', '<b>');
  assert.equal(await page.textContent('#selinfo'), '1 app matches “<b>”: page 1.');
  await page.fill('#search', '');
  await page.click('#viewseg [data-view="single"]');

  await page.click('#grid .tile[data-id="t1.0"]');
  assert.equal(await page.inputValue('#foldername'), folderName);
  assert.deepEqual(await page.$$eval('#foldergrid .mname', (n) => n.map((e) => e.textContent)), [memberName]);
  assert.equal(await page.$$eval('#modal b, #modal img:not(.ic)', (n) => n.length), 0);
  await page.click('#closemodal');

  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a folder without members draws empty and the rest of the page still draws', async () => {
  const { context, page } = await openPage(browser);
  await page.goto(server.address);
  await waitForEditor(page);
  assert.equal(await page.$$eval('#grid .tile[data-id="t1.1"] .mini > *', (c) => c.length), 0);
  assert.equal(await page.$$eval('#grid .tile[data-id="t1.1"] .art.folder', (c) => c.length), 1);
  assert.equal(await page.textContent('#grid .tile[data-id="t1.2"] .label'), 'Notes');
  assert.equal(await page.textContent('#pagemeta'), 'Page 1 of 1 · 3 items');
  await context.close();
});
