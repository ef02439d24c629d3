// The native window under a virtual X server (CTest runs this file inside
// xvfb-run): the real `corvane gui` against the simulated iPhone, driven
// by real key presses (xdotool) and read through the window's test control
// socket, which exists only because CORVANE_TEST_CONTROL names it. The
// default browser is a fake registered for the test that records what it
// was asked to open. Every wait is bounded; processes are ended by pid.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { ARTIFACTS, CORVANE, startPhone } from '../e2e/harness.mjs';

const SCREEN = { width: 1600, height: 1000 };  // xvfb-run's screen in CMakeLists.txt
const QUESTION = 'Quit without applying your changes?';
const EXPLANATION = "You have changes that haven't been applied to your iPhone. If you quit now, they will be lost.";

let dir;
let phone;
const opened = () => (existsSync(path.join(dir, 'opened')) ? readFileSync(path.join(dir, 'opened'), 'utf8') : '');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `read` until `ok(value)` or `ms` pass; returns the last value.
async function until(read, ok, ms = 10000) {
  const end = Date.now() + ms;
  let value;
  for (;;) {
    value = await read();
    if (ok(value) || Date.now() > end) return value;
    await sleep(100);
  }
}

// A fake default browser for http and https: it appends each address it
// is given to `opened`.
function registerFakeBrowser(env) {
  const apps = path.join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  const script = path.join(dir, 'fake-browser');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${path.join(dir, 'opened')}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(path.join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${script} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n');
  writeFileSync(path.join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n');
}

function environment(extra) {
  const home = path.join(dir, 'home');
  const env = {
    ...process.env, HOME: home, NO_AT_BRIDGE: '1',
    XDG_DATA_HOME: path.join(home, '.local', 'share'), XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'), XDG_RUNTIME_DIR: path.join(dir, 'run'),
    CORVANE_TEST_CONTROL: path.join(dir, 'control'), ...extra,
  };
  delete env.CORVANE_DEBUG;
  if (extra && extra.CORVANE_DEBUG) env.CORVANE_DEBUG = extra.CORVANE_DEBUG;
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  return env;
}

// One request over the control socket.
function control(request) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection({ path: path.join(dir, 'control') });
    let text = '';
    socket.on('data', (d) => {
      text += d;
      if (text.endsWith('\n')) { socket.end(); resolve(JSON.parse(text)); }
    });
    socket.on('error', reject);
    socket.on('close', () => { if (!text.endsWith('\n')) reject(new Error('control socket closed')); });
    socket.write(JSON.stringify(request) + '\n');
  });
}

// The body of an async function run in the page; `m` holds the page's
// modules.
async function inPage(body) {
  const answer = await control({
    cmd: 'eval',
    // The page's modules live under its build's folder.
    script: `const mod = (n) => import(new URL(n, document.querySelector('script[type="module"]').src).href);
             const m = Object.assign({}, await mod('api.js'), await mod('session.js'),
               await mod('dialogs.js'), await mod('folder.js'), await mod('prefs.js')); ${body}`,
  });
  assert.ok(answer.ok, 'the page script failed: ' + answer.error);
  return answer.value;
}

const state = () => control({ cmd: 'state' });

function keys(xid, ...names) {
  execFileSync('xdotool', ['windowfocus', String(xid), 'key', '--delay', '30', ...names]);
}

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  const found = [];
  const walk = (p) => { for (const c of children.get(p) || []) { found.push(c); walk(c); } };
  walk(pid);
  return found;
}

// Whether `pid` still runs (a zombie waiting to be reaped does not).
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

// Starts `corvane gui` and waits until its control socket answers.
async function launch(env, args = []) {
  rmSync(path.join(dir, 'control'), { force: true });
  const child = spawn(CORVANE, ['gui', '-port', '0', ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const first = await until(() => control({ cmd: 'state' }).catch(() => null), (s) => s && s.committed, 20000);
  assert.ok(first && first.committed, 'the window did not load the editor: ' + output);
  return { child, exited, output: () => output };
}

async function waitForEditor() {
  return until(() => inPage(`return document.getElementById('gate').classList.contains('gone') &&
                                      document.querySelectorAll('#grid .tile').length`), (n) => n > 0, 20000);
}

// Does `action` (which makes the run quit) and waits for the program and
// then every process it had started to end; resolves to how it exited.
async function quit(run, action) {
  const family = descendants(run.child.pid);
  await action();
  const exit = await run.exited;
  const left = await until(() => family.filter(running), (pids) => pids.length === 0, 5000);
  const names = left.map((pid) => { try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { return '?'; } });
  assert.deepEqual(left, [], 'processes left running: ' + names.join(', '));
  return { ...exit, family };
}

// Ends a run that is still going, for a failed test's cleanup.
async function stop(run) {
  if (run && run.child.exitCode === null && run.child.signalCode === null) {
    process.kill(run.child.pid, 'SIGKILL');
    await run.exited;
  }
}

before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'corvane-window-'));
  chmodSync(dir, 0o700);
  phone = await startPhone();
  registerFakeBrowser(environment());
  mkdirSync(ARTIFACTS, { recursive: true });
});

after(async () => {
  if (phone) await phone.stop();
  rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
});

let moved;  // the frame the first run ended with

test('the window shows the editor and every path through its menus reaches the page', async (t) => {
  const run = await launch(environment({ USBMUXD_SOCKET_ADDRESS: phone.socket }));
  t.after(() => stop(run));
  assert.ok(await waitForEditor(), 'the editor was not drawn');
  // A first run greets the user; the menus act on the editor behind it
  // only once it is dismissed, as a user would.
  await inPage(`document.getElementById('welcomedone').click(); return true;`);
  const s = await state();
  // The first launch centres the initial size (the menu bar sits above
  // the 1320 × 880 content).
  assert.equal(s.frame.width, 1320);
  assert.ok(s.frame.height >= 880 && s.frame.height < 880 + 60, 'height ' + s.frame.height);
  assert.ok(Math.abs(s.frame.x - (SCREEN.width - s.frame.width) / 2) <= 1, 'x ' + s.frame.x);
  assert.ok(Math.abs(s.frame.y - (SCREEN.height - s.frame.height) / 2) <= 1, 'y ' + s.frame.y);
  assert.equal(s.inspectable, false);
  // The secret left the address and was never on a command line, neither
  // the program's nor the engine's processes'.
  assert.match(s.uri, /^http:\/\/127\.0\.0\.1:\d+\/$/);
  for (const pid of [run.child.pid, ...descendants(run.child.pid)]) {
    let cmdline = '';
    try { cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { continue; }
    assert.ok(!cmdline.includes('token='), 'a command line holds the secret: ' + cmdline);
  }
  assert.deepEqual(await control({ cmd: 'shot', path: path.join(ARTIFACTS, 'window-editor.png') }), { ok: true });
  const xid = s.xid;

  // An edit through the API, then Edit ▸ Undo (Ctrl+Z) takes it back.
  const before = await inPage('return { rev: m.client.REV, lists: m.client.LISTS.length };');
  await inPage(`await m.change('/api/pages/add', {}); return m.client.REV;`);
  assert.equal(await inPage('return m.client.LISTS.length;'), before.lists + 1);
  keys(xid, 'ctrl+z');
  const undone = await until(() => inPage('return { rev: m.client.REV, lists: m.client.LISTS.length };'),
    (v) => v.rev === before.rev + 2);
  assert.deepEqual(undone, { rev: before.rev + 2, lists: before.lists });

  // View ▸ Refresh from iPhone (Ctrl+R) reads the phone again.
  keys(xid, 'ctrl+r');
  const refreshed = await until(() => inPage('return m.client.REV;'), (rev) => rev === before.rev + 3);
  assert.equal(refreshed, before.rev + 3);

  // A move by keyboard alone: the grid's tab stop, one step right, and
  // Ctrl+Right moves that app one place, said in the live region.
  await inPage(`document.querySelector('#grid .tile[tabindex="0"]').focus(); return true;`);
  keys(xid, 'Right', 'ctrl+Right');
  const said = await until(() => inPage(`return document.getElementById('announce').textContent;`),
    (text) => /^Moved .+ to page 1, position 3\.$/.test(text));
  assert.match(said, /^Moved .+ to page 1, position 3\.$/);
  assert.equal(await inPage('return m.client.REV;'), before.rev + 4);

  // Zoom: three steps in from actual size, one out, and back to actual
  // size. (The bounds are the unit tests': every step redraws the whole
  // page in software here.)
  keys(xid, 'ctrl+plus', 'ctrl+plus', 'ctrl+plus');
  assert.equal((await until(state, (v) => v.zoom === 1.3)).zoom, 1.3);
  await control({ cmd: 'menu', item: 'View/Zoom Out' });
  assert.equal((await state()).zoom, 1.2);
  keys(xid, 'ctrl+0');
  assert.equal((await until(state, (v) => v.zoom === 1)).zoom, 1);

  // Outside addresses go to the default browser and the editor stays: a
  // link, and a script opening a window.
  await inPage(`const a = document.createElement('a'); a.href = 'http://outside.invalid/help';
                document.body.append(a); a.click(); a.remove();
                window.open('https://outside.invalid/new', '_blank'); return true;`);
  const handed = await until(opened, (text) => text.split('\n').length > 2);
  assert.deepEqual(handed.trim().split('\n').sort(), ['http://outside.invalid/help', 'https://outside.invalid/new']);
  assert.equal((await state()).uri, s.uri);
  assert.ok(await inPage(`return !!document.getElementById('gate');`), 'the editor left its page');

  // Edit ▸ Select All, Cut and Paste reach the folder-name field; Undo
  // there undoes the text, not the layout.
  const folder = await inPage(`for (const l of m.client.LISTS) for (const [i, t] of l.tiles.entries())
                                 if (t.kind === 'folder') { m.openFolder(l.index, i); return t.name; }
                               return null;`);
  assert.ok(folder, 'the demo phone has a folder');
  await inPage(`const f = document.getElementById('foldername'); f.focus(); return f.value;`);
  keys(xid, 'ctrl+a', 'ctrl+x');
  assert.equal(await until(() => inPage(`return document.getElementById('foldername').value;`), (v) => v === ''), '');
  keys(xid, 'ctrl+v');
  assert.equal(await until(() => inPage(`return document.getElementById('foldername').value;`), (v) => v === folder),
    folder);
  const revBeforeTextUndo = await inPage('return m.client.REV;');
  keys(xid, 'ctrl+z');
  assert.equal(await until(() => inPage(`return document.getElementById('foldername').value;`), (v) => v === ''), '');
  assert.equal(await inPage('return m.client.REV;'), revBeforeTextUndo);
  await inPage(`m.closeFolder(); document.activeElement.blur(); return true;`);

  // The quit guard: unapplied changes raise the question on Ctrl+Q;
  // Return keeps the window; on Ctrl+W "Quit Anyway" quits.
  await inPage(`await m.change('/api/pages/add', {}); return true;`);
  assert.equal(await inPage(`return document.getElementById('apply').disabled;`), false);
  keys(xid, 'ctrl+q');
  const asked = await until(state, (v) => v.dialogs.length === 1);
  assert.deepEqual(asked.dialogs, [{ text: QUESTION, secondary: EXPLANATION, buttons: ['Cancel', 'Quit Anyway'] }]);
  execFileSync('xdotool', ['key', 'Return']);
  assert.deepEqual((await until(state, (v) => v.dialogs.length === 0)).dialogs, []);
  assert.equal(run.child.exitCode, null);

  // While an apply writes, the Apply button is disabled and marked as
  // applying: the guard still asks, in its own words, Cancel first.
  await inPage(`const b = document.getElementById('apply'); b.disabled = true; b.classList.add('applying'); return true;`);
  keys(xid, 'ctrl+q');
  const writing = await until(state, (v) => v.dialogs.length === 1);
  assert.deepEqual(writing.dialogs, [{ text: 'Corvane is writing to your iPhone. Quit anyway?', secondary: '',
    buttons: ['Cancel', 'Quit Anyway'] }]);
  execFileSync('xdotool', ['key', 'Return']);
  assert.deepEqual((await until(state, (v) => v.dialogs.length === 0)).dialogs, []);
  assert.equal(run.child.exitCode, null);
  await inPage(`const b = document.getElementById('apply'); b.classList.remove('applying'); b.disabled = false; return true;`);

  // A frame for the next launch to restore.
  execFileSync('xdotool', ['windowsize', String(xid), '1200', '760', 'windowmove', String(xid), '60', '40']);
  moved = (await until(state, (v) => v.frame.width === 1200 && v.frame.x === 60)).frame;
  assert.deepEqual(moved, { x: 60, y: 40, width: 1200, height: 760 });

  keys(xid, 'ctrl+w');
  await until(state, (v) => v.dialogs.length === 1);
  const { code, signal } = await quit(run, () => control({ cmd: 'respond', button: 'Quit Anyway' }));
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
});

test('a second launch restores the frame, follows the page theme and quits at once on SIGTERM', async (t) => {
  assert.ok(moved, 'the first launch saved a frame');
  const run = await launch(environment({ USBMUXD_SOCKET_ADDRESS: phone.socket, CORVANE_DEBUG: '1' }));
  t.after(() => stop(run));
  await waitForEditor();
  const s = await state();
  assert.deepEqual(s.frame, moved);
  assert.equal(s.inspectable, true);

  // The page's theme sets the window's; "follow the system" restores the
  // desktop's own preference (light here).
  assert.equal(s.dark, false);
  await inPage(`m.client.PREFS.theme = 'dark'; m.savePrefs(); return true;`);
  assert.equal((await until(state, (v) => v.dark)).dark, true);
  await control({ cmd: 'shot', path: path.join(ARTIFACTS, 'window-dark.png') });
  await inPage(`m.client.PREFS.theme = ''; m.savePrefs(); return true;`);
  assert.equal((await until(state, (v) => !v.dark)).dark, false);

  // Script dialogs are the window's own, with the page's buttons; the
  // page's script waits for the answer.
  await inPage(`setTimeout(() => { window.answers = [confirm('Sure?'), prompt('Name?', 'Games')]; }, 0); return true;`);
  const confirmDialog = await until(state, (v) => v.dialogs.length === 1);
  assert.deepEqual(confirmDialog.dialogs, [{ text: 'Corvane', secondary: 'Sure?', buttons: ['Cancel', 'OK'] }]);
  await control({ cmd: 'respond', button: 'OK' });
  const promptDialog = await until(state, (v) => v.dialogs.length === 1 && v.dialogs[0].secondary === 'Name?');
  assert.deepEqual(promptDialog.dialogs[0].buttons, ['Cancel', 'OK']);
  await control({ cmd: 'respond', button: 'OK' });
  assert.deepEqual(await until(() => inPage('return window.answers || null;'), (v) => v !== null), [true, 'Games']);

  // With unapplied changes, SIGTERM still quits at once: no question.
  await inPage(`await m.change('/api/pages/add', {}); return true;`);
  const started = Date.now();
  const { code, signal, family } = await quit(run, () => process.kill(run.child.pid, 'SIGTERM'));
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
  assert.ok(Date.now() - started < 5000, 'SIGTERM took ' + (Date.now() - started) + ' ms');
  assert.ok(family.length >= 2, 'the web engine ran in child processes');
  assert.ok(!existsSync(path.join(dir, 'control')), 'the control socket was removed');
});

test('before a layout has loaded, Ctrl+Q quits without asking', async (t) => {
  // No usbmux daemon: the page stays behind its cover with a failure.
  const run = await launch(environment({ USBMUXD_SOCKET_ADDRESS: 'UNIX:' + path.join(dir, 'no-daemon') }));
  t.after(() => stop(run));
  const failed = await until(() => inPage(`return document.getElementById('gate').classList.contains('failed');`),
    (v) => v === true);
  assert.equal(failed, true);
  const xid = (await state()).xid;
  const { code, signal } = await quit(run, () => keys(xid, 'ctrl+q'));
  assert.deepEqual({ code, signal }, { code: 0, signal: null });
});
