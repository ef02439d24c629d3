// Who gets into the editor, in headless Chromium against real servers: the
// printed address (and the launch page the browser is opened on) admits a
// browser and leaves the secret behind; anything else, including a page
// on another site, gets neither the editor nor its images.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, openPage, waitForEditor, CORVANE, DEMO } from './harness.mjs';
import { solidPng } from './png.mjs';

const CLOSED = 'To open the editor, open the address that Corvane printed when it started.';
const ICON = 'com.example.admission';

let server;
let browser;

before(async () => {
  server = await startServer(DEMO);
  const icons = path.join(server.home, '.corvane', 'cache', 'icons');
  mkdirSync(icons, { recursive: true });
  writeFileSync(path.join(icons, ICON + '.png'), solidPng(8, [200, 30, 30]));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const plain = (address) => address.slice(0, address.indexOf('?'));

// Every message the page logged about its content security policy.
function policyViolations(page) {
  const seen = [];
  page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) seen.push(m.text()); });
  return seen;
}

test('the printed address opens the editor, sets the cookie and leaves the secret behind', async () => {
  const { context, page, errors } = await openPage(browser);
  const violations = policyViolations(page);
  await page.goto(server.address);
  await waitForEditor(page);
  assert.equal(page.url(), plain(server.address));
  const port = new URL(server.address).port;
  const cookies = await context.cookies();
  assert.equal(cookies.length, 1);
  assert.equal(cookies[0].name, 'corvane-' + port);
  assert.equal(cookies[0].httpOnly, true);
  assert.equal(cookies[0].sameSite, 'Strict');
  assert.equal(cookies[0].path, '/');
  // The page's own scripts cannot read the cookie.
  assert.equal(await page.evaluate(() => document.cookie), '');
  // A reload of the plain address keeps working on the cookie alone.
  await page.reload();
  await waitForEditor(page);
  assert.deepEqual(errors, []);
  assert.deepEqual(violations, []);
  await context.close();
});

test('without the secret the page holds no token and its files are refused', async () => {
  const { context, page } = await openPage(browser);
  const answer = await page.goto(plain(server.address));
  assert.equal(answer.status(), 403);
  assert.equal((await page.textContent('p')).trim(), CLOSED);
  assert.equal(await page.locator('meta[name="cv-session"]').count(), 0);
  for (const file of ['app.js', 'style.css', 'wallpaper', 'icon/' + ICON + '.png']) {
    const res = await page.request.get(plain(server.address) + file);
    assert.equal(res.status(), 403, file);
  }
  await context.close();
});

test('another site can neither load an icon nor frame the editor', async () => {
  const { context, page } = await openPage(browser);
  await page.goto(server.address);
  await waitForEditor(page);
  const iconURL = plain(server.address) + 'icon/' + ICON + '.png';
  const load = (url) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('loaded');
    img.onerror = () => resolve('refused');
    img.src = url;
  });
  // The same icon loads for the editor itself, so a refusal below is the
  // guard's and not a missing file.
  assert.equal(await page.evaluate(load, iconURL), 'loaded');

  const evil = await context.newPage();
  await evil.route('http://elsewhere.test/**', (route) => route.fulfill({
    contentType: 'text/html',
    body: '<!doctype html><title>elsewhere</title><iframe id="f" src="' + plain(server.address) + '"></iframe>',
  }));
  await evil.goto('http://elsewhere.test/');
  assert.equal(await evil.evaluate(load, iconURL), 'refused');
  const frame = evil.frames().find((f) => f !== evil.mainFrame());
  assert.ok(frame, 'the frame exists');
  await evil.waitForTimeout(500);
  assert.equal(await frame.locator('#grid').count(), 0, 'the editor is not drawn in a frame');
  await context.close();
});

test('two servers on two ports keep their own cookies in one browser', async () => {
  const second = await startServer(DEMO);
  try {
    const { context, page } = await openPage(browser);
    await page.goto(server.address);
    await waitForEditor(page);
    await page.goto(second.address);
    await waitForEditor(page);
    // Back to the first by its plain address: its cookie is still there.
    await page.goto(plain(server.address));
    await waitForEditor(page);
    assert.equal((await context.cookies()).length, 2);
    await context.close();
  } finally {
    await second.stop();
  }
});

// `corvane serve` as a user starts it on a desktop: the browser is opened
// through the system's opener, here a script that records what it got.
async function startWithOpener() {
  const dir = mkdtempSync(path.join(tmpdir(), 'corvane-launch-'));
  const bin = path.join(dir, 'bin');
  mkdirSync(bin);
  const record = path.join(dir, 'opened');
  writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nprintf "%s" "$1" > "' + record + '.part" && mv "' + record + '.part" "' + record + '"\n');
  chmodSync(path.join(bin, 'xdg-open'), 0o755);
  const env = { ...process.env, HOME: dir, DISPLAY: ':99', PATH: bin + ':' + process.env.PATH };
  const child = spawn(CORVANE, ['serve', '-port', '0', '-fixture', DEMO], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const gone = new Promise((r) => child.once('exit', r));
      process.kill(child.pid, 'SIGTERM');
      await Promise.race([gone, new Promise((r) => setTimeout(r, 5000))]);
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGKILL');
    }
    rmSync(dir, { recursive: true, force: true });
  };
  for (let i = 0; i < 150 && !existsSync(record); i++) await new Promise((r) => setTimeout(r, 100));
  if (!existsSync(record)) {
    await stop();
    throw new Error('the opener was not started within 15 s');
  }
  return { launch: readFileSync(record, 'utf8'), stop };
}

test('the launch page the browser is opened on admits it and then goes', async () => {
  const started = await startWithOpener();
  try {
    assert.ok(started.launch.endsWith('.html'), started.launch);
    const { context, page } = await openPage(browser);
    await page.goto('file://' + started.launch);
    await waitForEditor(page);
    assert.equal(new URL(page.url()).search, '');
    assert.equal(existsSync(started.launch), false, 'the launch page is removed once used');
    await context.close();
  } finally {
    await started.stop();
  }
});
