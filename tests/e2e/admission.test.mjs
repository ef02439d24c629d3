// Who gets into the editor, in headless Chromium against real servers: the
// printed address hands the page its token, which the page keeps in this
// port's own storage; nothing the browser sends by itself (cookies above
// all, which it sends to every port of 127.0.0.1) opens the phone's data,
// and a page without the token says how to get in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer, get } from 'node:http';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, openPage, waitForEditor, session, CORVANE, DEMO } from './harness.mjs';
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

const plain = (address) => address.slice(0, address.indexOf('#'));
const tokenOf = (address) => address.slice(address.indexOf('#token=') + 7);

// Every message the page logged about its content security policy.
function policyViolations(page) {
  const seen = [];
  page.on('console', (m) => { if (/Content Security Policy/i.test(m.text())) seen.push(m.text()); });
  return seen;
}

// GET `url` with only `cookie` added, as a process replaying what it
// captured would send it; resolves to the status and the body.
function replay(url, cookie) {
  return new Promise((resolve, reject) => {
    get(url, { headers: { Cookie: cookie } }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    }).on('error', reject);
  });
}

async function waitForClosed(page) {
  await page.waitForFunction((t) => document.getElementById('gatestep').textContent === t, CLOSED);
}

test('the printed address opens the editor, keeps the token for reloads and new tabs, and sets no cookie', async () => {
  const { context, page, errors } = await openPage(browser);
  const violations = policyViolations(page);
  await page.goto(server.address);
  await waitForEditor(page);
  assert.equal(page.url(), plain(server.address), 'the token leaves the address bar');
  assert.equal(await session(page), tokenOf(server.address));
  assert.deepEqual(await context.cookies(), []);
  await page.reload();
  await waitForEditor(page);
  const tab = await context.newPage();
  await tab.goto(plain(server.address));
  await waitForEditor(tab);
  assert.deepEqual(errors, []);
  assert.deepEqual(violations, []);
  await context.close();
});

test('a fresh browser without the token is told where to get in, once, and never sees the token', async () => {
  const { context, page } = await openPage(browser);
  const requests = [];
  page.on('request', (r) => requests.push(new URL(r.url()).pathname));
  const answer = await page.goto(plain(server.address));
  assert.equal(answer.status(), 200);
  await waitForClosed(page);
  assert.equal((await answer.text()).includes(tokenOf(server.address)), false);
  assert.equal(await page.locator('#gateretry').isVisible(), false);
  await page.waitForTimeout(700);
  assert.deepEqual(requests.filter((p) => p === '/' || p.startsWith('/api/')), ['/'],
    'no API call without a token, and no reload');
  await context.close();
});

test('a token left in storage by an earlier program on this port leads to the same page, without a loop', async () => {
  const { context, page } = await openPage(browser);
  const origin = plain(server.address);
  await context.addInitScript(([o, t]) => {
    if (location.origin + '/' === o && !sessionStorage.getItem('planted')) {
      sessionStorage.setItem('planted', '1');
      localStorage.setItem('corvane-session', t);
    }
  }, [origin, 'f'.repeat(64)]);
  const pages = [];
  page.on('request', (r) => { if (new URL(r.url()).pathname === '/') pages.push(r.url()); });
  await page.goto(origin);
  await waitForClosed(page);
  await page.waitForTimeout(700);
  assert.equal(pages.length, 1);
  assert.equal(await session(page), null, 'the refused token is forgotten');
  // The printed address then opens the editor in the same browser.
  await page.goto(server.address);
  await waitForEditor(page);
  await context.close();
});

// The attack this guards against: the user opened the printed address, and
// a page served by another local process on another port of 127.0.0.1
// makes one request to its own server, which receives every cookie the
// browser holds for 127.0.0.1 and replays them to Corvane.
test('a second server on another port, in the same browser, gets neither the token nor the layout nor an icon', async () => {
  const captured = [];
  const other = createServer((req, res) => {
    if (req.headers.cookie) captured.push(req.headers.cookie);
    res.setHeader('Set-Cookie', 'other-service=1; Path=/');
    res.setHeader('Content-Type', 'text/html');
    res.end('<!doctype html><title>other</title><p>other</p>');
  });
  await new Promise((r) => other.listen(0, '127.0.0.1', r));
  try {
    const otherOrigin = 'http://127.0.0.1:' + other.address().port;
    const { context, page } = await openPage(browser);
    await page.goto(server.address);
    await waitForEditor(page);
    const evil = await context.newPage();
    await evil.goto(otherOrigin + '/');
    await evil.evaluate((o) => fetch(o + '/again', { credentials: 'include' }).then((r) => r.text()), otherOrigin);
    // Another port's script cannot read this port's storage.
    assert.equal(await evil.evaluate(() => localStorage.getItem('corvane-session')), null);

    const cookie = captured.join('; ');
    assert.ok(cookie.includes('other-service=1'), 'the browser did send its cookies: ' + cookie);
    const base = plain(server.address);
    const front = await replay(base, cookie);
    assert.equal(front.status, 200);
    assert.equal(front.body.includes(tokenOf(server.address)), false, 'the page holds no token');
    for (const p of ['api/state', 'api/status', 'icon/' + ICON + '.png', 'wallpaper', 'icons']) {
      const res = await replay(base + p, cookie);
      assert.deepEqual(res, { status: 403, body: 'bad or missing session\n' }, p);
    }
    await context.close();
  } finally {
    other.closeAllConnections?.();
    await new Promise((r) => other.close(r));
  }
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
  // The editor's own fetch with the token gets the icon, so a refusal
  // below is the guard's and not a missing file.
  assert.equal(await page.evaluate(async (u) => {
    const m = await pageModule('icons.js');
    const blob = await m.fetchImage(u);
    return blob === null ? 'refused' : await new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve('loaded');
      img.onerror = () => resolve('refused');
      img.src = blob;
    });
  }, iconURL), 'loaded');
  assert.equal(await page.evaluate(load, iconURL), 'refused', 'a plain image request carries no token');

  const evil = await context.newPage();
  await evil.route('http://elsewhere.test/**', (route) => route.fulfill({
    contentType: 'text/html',
    body: '<!doctype html><title>elsewhere</title><iframe id="f" src="' + server.address + '"></iframe>',
  }));
  await evil.goto('http://elsewhere.test/');
  assert.equal(await evil.evaluate(load, iconURL), 'refused');
  const frame = evil.frames().find((f) => f !== evil.mainFrame());
  assert.ok(frame, 'the frame exists');
  await evil.waitForTimeout(500);
  assert.equal(await frame.locator('#grid').count(), 0, 'the editor is not drawn in a frame');
  await context.close();
});

test('two servers on two ports keep their own tokens in one browser', async () => {
  const second = await startServer(DEMO);
  try {
    const { context, page } = await openPage(browser);
    await page.goto(server.address);
    await waitForEditor(page);
    await page.goto(second.address);
    await waitForEditor(page);
    // Back to the first by its plain address: its own port's storage has
    // its token still.
    await page.goto(plain(server.address));
    await waitForEditor(page);
    assert.equal(await session(page), tokenOf(server.address));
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
    assert.equal(new URL(page.url()).hash, '');
    for (let i = 0; i < 20 && existsSync(started.launch); i++) await page.waitForTimeout(100);
    assert.equal(existsSync(started.launch), false, 'the launch page is removed once used');
    await context.close();
  } finally {
    await started.stop();
  }
});
