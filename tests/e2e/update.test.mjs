// The update check as the editor shows it, against a real `corvane serve`
// whose update service is a fake on loopback, in headless Chromium: the
// launch banner, skipping a version, a notice with Hide, the quiet check
// after loading, the answered check's three dialogs, and Settings without
// an update service. The server asks its service at most once per six
// hours, so answers that differ per case are given to the page directly.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, openPage, waitForEditor, pageApi, eventually, screenshot, DEMO } from './harness.mjs';

let service;
let seen = [];
let server;
let browser;

const NEWER = { version: '1.1.0', url: 'https://example.invalid/get', notes: 'Faster.' };

// Starts `corvane serve` with these variables set for it alone.
async function serverWith(vars) {
  const saved = {};
  for (const [k, v] of Object.entries(vars)) { saved[k] = process.env[k]; process.env[k] = v; }
  try {
    return await startServer(DEMO);
  } finally {
    for (const [k, v] of Object.entries(saved)) { if (v === undefined) delete process.env[k]; else process.env[k] = v; }
  }
}

before(async () => {
  service = http.createServer((req, res) => {
    seen.push({ url: req.url, agent: req.headers['user-agent'] });
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(NEWER));
  });
  await new Promise((r) => service.listen(0, '127.0.0.1', r));
  server = await serverWith({
    CORVANE_UPDATE_URL: 'http://127.0.0.1:' + service.address().port + '/',
    CORVANE_LOOKUP_URL: 'http://127.0.0.1:1',
    CORVANE_TEST_VERSION: '1.0.2',
  });
  onboard(server);
  browser = await launchBrowser();
});

// The welcome screen would cover the banner.
function onboard(running) {
  mkdirSync(path.join(running.home, '.corvane'), { recursive: true });
  writeFileSync(path.join(running.home, '.corvane', 'prefs.json'), '{"onboarded": true}');
}

after(async () => {
  await browser?.close();
  await server?.stop();
  await new Promise((r) => (service ? service.close(r) : r()));
});

// A page on the loaded editor whose quiet check (every /api/update after
// the launch check) waits until `release` is called, so the launch banner
// can be seen before the quiet check replaces it. `update`, when given, is
// the answer the page gets instead of the server's.
async function heldPage(address, { update } = {}) {
  const opened = await openPage(browser);
  const { page } = opened;
  let count = 0;
  let release;
  const gate = new Promise((r) => { release = r; });
  const finished = { count: 0 };
  page.on('requestfinished', (r) => { if (r.url().endsWith('/api/update')) finished.count++; });
  await page.route('**/api/update', async (route) => {
    if (count++ > 0) await gate;
    return update ? route.fulfill({ json: update }) : route.continue();
  });
  // Download links never leave the machine.
  await opened.context.route('https://example.invalid/**', (route) => route.fulfill({ body: 'ok' }));
  await page.goto(address);
  await waitForEditor(page);
  return { ...opened, release, finished };
}

async function banner(page) {
  return page.evaluate(() => {
    const box = document.getElementById('notice');
    return {
      hidden: box.hidden,
      urgent: box.classList.contains('urgent'),
      text: box.querySelector('.noticetext')?.textContent ?? '',
      links: [...box.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href'), a.target]),
      buttons: [...box.querySelectorAll('button')].map((b) => b.textContent),
    };
  });
}

test('the launch banner offers a newer version until the user skips it', async () => {
  const first = await heldPage(server.address);
  await first.page.waitForSelector('#notice:not([hidden])');
  assert.deepEqual(await banner(first.page), {
    hidden: false, urgent: false, text: 'Corvane 1.1.0 is now available. Faster.',
    links: [['Get the update', 'https://example.invalid/get', '_blank']], buttons: ['Skip this version'],
  });
  await screenshot(first.page, 'update-banner');

  // The quiet check after the first load says the same more plainly.
  first.release();
  await first.page.waitForFunction(() => document.querySelector('#notice .noticetext')?.textContent.includes('You have'));
  assert.deepEqual(await banner(first.page), {
    hidden: false, urgent: false, text: 'Corvane 1.1.0 is available. You have version 1.0.2.',
    links: [['Download it', 'https://example.invalid/get', '_blank']], buttons: ['Dismiss'],
  });
  await first.page.click('#notice button');
  assert.equal((await banner(first.page)).hidden, true);
  assert.deepEqual(first.errors, []);
  await first.context.close();

  const second = await heldPage(server.address);
  await second.page.waitForSelector('#notice:not([hidden])');
  await second.page.click('#notice button');
  assert.equal((await banner(second.page)).hidden, true);
  assert.equal(await eventually(async () => (await pageApi(second.page, '/api/prefs')).ui?.skipVersion, '1.1.0'), '1.1.0');
  second.release();
  await second.context.close();

  // Skipped: neither the launch banner nor the quiet check shows it again.
  const third = await heldPage(server.address);
  third.release();
  assert.equal(await eventually(() => third.finished.count, 2), 2);
  await third.page.waitForTimeout(200);
  assert.equal((await banner(third.page)).hidden, true);
  await third.context.close();

  // A later version is offered again.
  const fourth = await heldPage(server.address, { update: { current: '1.0.2', latest: '1.2.0', url: NEWER.url, newer: true } });
  await fourth.page.waitForSelector('#notice:not([hidden])');
  assert.equal((await banner(fourth.page)).text, 'Corvane 1.2.0 is now available.');
  await fourth.context.close();

  // The service was asked once for all of it, as Corvane.
  assert.deepEqual(seen, [{ url: '/latest', agent: 'Corvane/1.0.2' }]);
});

test('a notice shows the urgent banner with Hide at every launch', async () => {
  const notice = { current: '1.0.2', notice: 'Do not apply changes on iOS 18.0 until you update.', newer: false };
  for (let launch = 0; launch < 2; launch++) {
    const { page, context, release, errors } = await heldPage(server.address, { update: notice });
    await page.waitForSelector('#notice:not([hidden])');
    assert.deepEqual(await banner(page), {
      hidden: false, urgent: true, text: notice.notice, links: [], buttons: ['Hide'],
    });
    if (launch === 0) await screenshot(page, 'update-notice');
    await page.click('#notice button');
    assert.equal((await banner(page)).hidden, true);
    release();
    assert.deepEqual(errors, []);
    await context.close();
  }
});

async function dialog(page) {
  await page.waitForSelector('#askmodal:not([hidden])');
  return page.evaluate(() => ({
    title: document.getElementById('asktitle').textContent,
    message: [...document.querySelectorAll('#askmsg p')].map((p) => p.textContent),
    ok: document.getElementById('askok').textContent,
    cancel: document.getElementById('askcancel').hidden ? null : document.getElementById('askcancel').textContent,
  }));
}

test('the answered check answers with one of three dialogs', async () => {
  const { page, context, release, errors } = await heldPage(server.address);
  release();

  await page.route('**/api/update', (route) => route.abort());
  await page.evaluate(() => { window.CV_checkUpdates(); });
  assert.deepEqual(await dialog(page), {
    title: 'Could not check for updates',
    message: ['Corvane could not reach its update server. Check your internet connection and try again.'],
    ok: 'OK', cancel: null,
  });
  await page.click('#askok');

  // From Settings' button, as a user reaches it.
  await page.unroute('**/api/update');
  await page.click('#settingsbtn');
  await page.waitForSelector('#setupdates button');
  assert.equal(await page.textContent('#setupdates button'), 'Check for Updates');
  await page.click('#setupdates button');
  assert.deepEqual(await dialog(page), {
    title: 'Corvane 1.1.0 is available', message: ['You have version 1.0.2.', 'Faster.'], ok: 'Download', cancel: 'Not Now',
  });
  const popup = page.waitForEvent('popup');
  await page.click('#askok');
  const opened = await popup;
  await opened.waitForURL('https://example.invalid/get');
  await opened.close();

  await page.route('**/api/update', (route) => route.fulfill({ json: { current: '1.0.2', latest: '1.0.2', newer: false } }));
  await page.click('#setupdates button');
  assert.deepEqual(await dialog(page), {
    title: 'You are up to date', message: ['Corvane 1.0.2 is the newest version.'], ok: 'OK', cancel: null,
  });
  await page.click('#askok');
  assert.deepEqual(errors, []);
  await context.close();
});

test('without an update service nothing is asked and Settings says so', async () => {
  const quiet = await serverWith({ CORVANE_UPDATE_URL: '', CORVANE_LOOKUP_URL: 'http://127.0.0.1:1', CORVANE_TEST_VERSION: '1.0.2' });
  try {
    onboard(quiet);
    const { page, context, release, errors, finished } = await heldPage(quiet.address);
    release();
    assert.equal(await eventually(() => finished.count, 2), 2);
    assert.deepEqual(await pageApi(page, '/api/update'), { current: '1.0.2', newer: false, no_service: true });
    assert.equal((await banner(page)).hidden, true);
    await page.click('#settingsbtn');
    await page.waitForSelector('#setupdates .muted');
    assert.equal(await page.textContent('#setupdates'),
      'Updates are not checked: this copy of Corvane has no update service set.');
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    await quiet.stop();
  }
});
