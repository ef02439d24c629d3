// Start-up of the editor page: the cover, the welcome screen, the failed
// states and Try again, against a real `corvane serve` in headless Chromium.
//
// `serve` loads its layout before it listens, so a failing load never
// reaches the page from the command line; the failed states are produced
// by answering the page's own requests in the browser instead.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServer, launchBrowser, openPage, waitForEditor, screenshot, session, DEMO } from './harness.mjs';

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

const STATUS_LOADING = { phase: 'loading', step: 'Reading your apps…', error: '', onboarded: false };

test('the welcome screen is raised once per run while the status keeps saying not onboarded', async () => {
  const { context, page, errors } = await openPage(browser);
  let loading = true;
  await page.route('**/api/status', (route) => {
    if (loading) return route.fulfill({ json: STATUS_LOADING });
    return route.continue();
  });
  await page.goto(server.address);
  await page.waitForSelector('#welcome:not([hidden])');
  assert.equal(await page.textContent('#gatestep'), 'Reading your apps…');
  assert.equal(await page.isVisible('#gatespin'), true);
  await screenshot(page, 'welcome-light');

  const seen = page.waitForRequest((r) => r.url().endsWith('/api/onboarded') && r.method() === 'POST');
  await page.click('#welcomedone');
  assert.deepEqual((await seen).postDataJSON(), { seen: true });
  // Two more polls that still say "not onboarded" must not raise it again.
  await page.waitForRequest((r) => r.url().endsWith('/api/status'));
  await page.waitForRequest((r) => r.url().endsWith('/api/status'));
  assert.equal(await page.isHidden('#welcome'), true);

  loading = false;
  await waitForEditor(page);
  assert.equal(await page.isHidden('#welcome'), true);
  assert.deepEqual(errors, []);
  await context.close();

  // The flag is on disk now: a new page in the same run shows no welcome.
  const second = await openPage(browser);
  await second.page.goto(server.address);
  await waitForEditor(second.page);
  assert.equal(await second.page.isHidden('#welcome'), true);
  await second.context.close();
});

test('every API call carries the session token; prefs are read with GET and the rest posted', async () => {
  const { context, page } = await openPage(browser);
  const calls = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname.startsWith('/api/')) calls.push(r);
  });
  await page.goto(server.address);
  await waitForEditor(page);
  const token = await session(page);
  assert.match(token, /^[0-9a-f]{64}$/);
  const byPath = new Map(calls.map((r) => [new URL(r.url()).pathname, r]));
  assert.deepEqual([...byPath.keys()].sort(), ['/api/prefs', '/api/state', '/api/status', '/api/update']);
  for (const r of calls) assert.equal(r.headers()['x-corvane-session'], token, r.url());
  assert.equal(byPath.get('/api/prefs').method(), 'GET');
  assert.equal(byPath.get('/api/update').method(), 'GET');
  assert.equal(byPath.get('/api/status').method(), 'POST');
  assert.equal(byPath.get('/api/state').method(), 'POST');
  // The header's dot turns green once a layout is drawn.
  assert.equal(await page.$eval('.dot', (d) => d.classList.contains('live')), true);
  await context.close();
});

const FAILURES = [
  {
    name: 'a phone error is shown in the server\'s words',
    intercept: (page) => page.route('**/api/status', (r) => r.fulfill({
      json: { phase: 'error', step: '', error: 'Your iPhone is locked. Unlock it, then try again.', onboarded: true },
    })),
    text: 'Your iPhone is locked. Unlock it, then try again.',
  },
  {
    name: 'a phone error without a sentence',
    intercept: (page) => page.route('**/api/status', (r) => r.fulfill({
      json: { phase: 'error', step: '', error: '', onboarded: true },
    })),
    text: 'Corvane could not read your iPhone.',
  },
  {
    name: 'no answer from the status route',
    intercept: (page) => page.route('**/api/status', (r) => r.abort()),
    text: 'The editor stopped responding. Quit Corvane and open it again.',
  },
  {
    name: 'a state view that cannot be drawn',
    intercept: (page) => page.route('**/api/state', (r) => r.fulfill({ json: { rev: 3 } })),
    text: 'Your layout was read, but it could not be displayed. Press Try again to read it again.',
  },
];

for (const c of FAILURES) {
  test('failed start-up: ' + c.name + '; Try again starts over and draws the phone', async () => {
    const { context, page, errors } = await openPage(browser);
    await c.intercept(page);
    await page.goto(server.address);
    await page.waitForSelector('#gate.failed');
    assert.equal(await page.textContent('#gatestep'), c.text);
    assert.equal(await page.isVisible('#gateretry'), true);
    assert.equal(await page.isHidden('#gatespin'), true);
    assert.equal(await page.$$eval('#grid .tile', (t) => t.length), 0);
    if (c === FAILURES[0]) await screenshot(page, 'gate-failed-light');

    await page.unrouteAll();
    const connect = page.waitForRequest((r) => r.url().endsWith('/api/connect'));
    const prefs = page.waitForRequest((r) => r.url().endsWith('/api/prefs'));
    await page.click('#gateretry');
    assert.equal((await connect).method(), 'POST');
    await prefs;  // start-up runs again from the top, preferences included
    await waitForEditor(page);
    assert.equal(await page.$$eval('#grid .tile', (t) => t.length), 11);
    // Running start-up again gives no button a second glyph.
    for (const id of ['undo', 'apply', 'addpage', 'leftpanel']) {
      assert.equal(await page.$$eval('#' + id + ' svg', (s) => s.length), 1, id);
    }
    assert.deepEqual(errors, []);
    await context.close();
  });
}
