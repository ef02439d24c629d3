// Shared pieces of the browser tests: a real `corvane serve` on a fixture
// with a throw-away HOME, and headless Chromium driven through
// playwright-core. Every wait is bounded; processes are ended by pid.
import { spawn } from 'node:child_process';
import { cpSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SOURCE_DIR = path.resolve(here, '..', '..');
export const CORVANE = process.env.CORVANE_BINARY || path.join(SOURCE_DIR, 'build', 'corvane');
export const ARTIFACTS = process.env.CORVANE_E2E_ARTIFACTS || path.join(SOURCE_DIR, 'build', 'e2e-artifacts');
export const DEMO = path.join(SOURCE_DIR, 'examples', 'demo.plist');
export const DEMO_PHONE = path.join(SOURCE_DIR, 'examples', 'demo-phone');
const SIMPHONE = process.env.CORVANE_SIMPHONE || path.join(SOURCE_DIR, 'build', 'corvane-simphone');
const CHROMIUM = process.env.CORVANE_CHROMIUM || '/usr/bin/chromium';

const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Runs `program` with `args` until it prints a line matching `ready`;
// resolves to the child, its output so far and a stop function.
async function startProcess(program, args, env, ready, what) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const match = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(what + ' not ready within 15 s: ' + out + err)), 15000);
    const check = () => {
      const m = out.match(ready);
      if (m) { clearTimeout(timer); resolve(m); }
    };
    child.stdout.on('data', check);
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(what + ' exited ' + code + ': ' + out + err)); });
  });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const gone = new Promise((r) => child.once('exit', r));
      process.kill(child.pid, 'SIGTERM');
      await Promise.race([gone, new Promise((r) => setTimeout(r, 5000))]);
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, 'SIGKILL');
    }
  };
  return { match, stop };
}

// Starts the simulated iPhone with a copy of the demo phone on a private
// socket, with the simulator's `flags` (such as ['-ignore-writes']);
// `socket` is the address for USBMUXD_SOCKET_ADDRESS.
export async function startPhone(flags = []) {
  const dir = mkdtempSync(path.join(tmpdir(), 'corvane-phone-'));
  cpSync(DEMO_PHONE, path.join(dir, 'phone'), { recursive: true });
  const socket = path.join(dir, 'mux');
  const { stop } = await startProcess(SIMPHONE, ['-socket', socket, '-profile', path.join(dir, 'phone'), ...flags],
    process.env, /^corvane-simphone ready/m, 'corvane-simphone');
  return {
    socket: 'UNIX:' + socket,
    stop: async () => { await stop(); rmSync(dir, { recursive: true, force: true }); },
  };
}

// Starts `corvane serve` on `fixture`, or on the phone `phone` (from
// startPhone) when `fixture` is null; resolves once it printed its address
// (`address`, with the secret that admits a browser). `env` adds to the
// environment it runs in.
export async function startServer(fixture, { home, phone, env: extra } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'corvane-e2e-'));
  const homeDir = home || path.join(dir, 'home');
  mkdirSync(homeDir, { recursive: true });
  // No display either, so nothing could open a browser window even if
  // -no-browser were ignored.
  const env = { ...process.env, ...extra, HOME: homeDir };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  if (phone) env.USBMUXD_SOCKET_ADDRESS = phone.socket;
  // No test reaches the internet: the App Store lookup goes to a closed
  // loopback port unless a test names its own fake.
  if (!env.CORVANE_LOOKUP_URL) env.CORVANE_LOOKUP_URL = 'http://127.0.0.1:1';
  // The pause before the read that confirms an apply, short: the
  // simulated iPhone settles at once unless told otherwise.
  if (!env.CORVANE_SETTLE_MS) env.CORVANE_SETTLE_MS = '100';
  const args = ['serve', '-no-browser', '-port', '0'];
  if (fixture) args.push('-fixture', fixture);
  // The whole printed address, secret included, up to its line break (the
  // line may arrive in pieces): only it admits a browser to the editor.
  const started = await startProcess(CORVANE, args, env, /(http:\/\/127\.0\.0\.1:\d+\/\S*)\n/, 'corvane');
  const address = started.match[1];
  const stop = async () => {
    await started.stop();
    if (!home) rmSync(dir, { recursive: true, force: true });
  };
  return { address, home: homeDir, stop };
}

export async function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, args: FLAGS, timeout: 30000 });
}

// A page with a fixed window size and colour scheme; console errors are
// collected so a test can assert that none happened.
export async function openPage(browser, { colorScheme = 'light', width = 1440, height = 900, reducedMotion = 'reduce',
  timezoneId } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme, reducedMotion, timezoneId });
  // The page's modules live under its build's folder; a test reaches the
  // page's own instance of one by its name.
  await context.addInitScript(() => {
    window.pageModule = (name) => import(new URL(name, document.querySelector('script[type="module"]').src).href);
  });
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  return { context, page, errors };
}

// Waits until the gate has gone and the phone is drawn.
export async function waitForEditor(page) {
  await page.waitForSelector('#gate.gone', { state: 'attached' });
  await page.waitForSelector('#grid .tile, #overview .pcard');
}

// The token the page took from the printed address, for calls the test
// makes itself.
export async function session(page) {
  return page.evaluate(() => localStorage.getItem('corvane-session'));
}

// Runs `fn(m, arg)` inside the page, where `m` holds the exports of the
// editor's state, session and drawing modules (`m.client`, `m.api`,
// `m.sendOp`, `m.adopt`, `m.renderAll`, ...): the page keeps no globals, so
// tests reach its state the way its own modules do. `fn` must not close
// over test variables; pass them in `arg` (JSON).
export async function inPage(page, fn, arg) {
  return page.evaluate(`(async () => {
    const m = Object.assign({}, await pageModule('api.js'), await pageModule('session.js'), await pageModule('view.js'));
    return (${fn})(m, ${JSON.stringify(arg ?? null)});
  })()`);
}

// A call to the API from inside the page, as the page's own client makes it.
export async function pageApi(page, path, body) {
  return inPage(page, (m, [p, b]) => m.api(p, b ?? undefined), [path, body]);
}

/** One animation frame of `page`. */
export const nextFrame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));

/**
 * Waits until no change is under way, no drag, press or drop request is
 * left, the ghost is gone and the click swallow is over (a click sooner
 * would be taken for the release).
 */
export async function settled(page) {
  for (let i = 0; i < 300; i++) {
    const quiet = await page.evaluate(async () => {
      const d = await pageModule('drag.js');
      const { client } = await pageModule('api.js');
      return !client.BUSY && !d.busy() && !d.dragging() && !d.justDragged() && !document.querySelector('.dragghost, .dslot');
    });
    if (quiet) return;
    await nextFrame(page);
  }
  throw new Error('the editor did not settle');
}

export async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, name + '.png') });
}

// Polls `read` until it returns `expected` or 5 s pass; returns the last
// value read. For effects the page sends without waiting (preferences).
export async function eventually(read, expected) {
  let value;
  for (let i = 0; i < 50; i++) {
    value = await read();
    if (JSON.stringify(value) === JSON.stringify(expected)) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  return value;
}

/**
 * One server (on a fixture, or with `phone` on a simulated iPhone) and one
 * browser shared by a test file: started before its first test, stopped
 * after its last. With `onboard` the welcome screen is dismissed once, so
 * it covers nothing in the tests.
 */
export function fileSession({ fixture = null, phone = false, onboard = false, env } = {}) {
  const s = { phone: null, server: null, browser: null };
  before(async () => {
    if (phone) s.phone = await startPhone();
    s.server = await startServer(fixture, { phone: s.phone, env: typeof env === 'function' ? env() : env });
    s.browser = await launchBrowser();
    if (onboard) {
      const { context, page } = await openPage(s.browser);
      await page.goto(s.server.address);
      await page.click('#welcomedone');
      await context.close();
    }
  });
  after(async () => {
    await s.browser?.close();
    await s.server?.stop();
    await s.phone?.stop();
  });
  return s;
}

/** The editor opened in a new page of the shared browser, drawn. */
export async function openEditor(shared, opts) {
  const o = await openPage(shared.browser, opts);
  await o.page.goto(shared.server.address);
  await waitForEditor(o.page);
  return o;
}

export const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent));
export const toastSays = (page, text) => page.waitForFunction((t) => document.getElementById('toast').textContent === t, text);
