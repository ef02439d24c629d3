// Corvane editor: start-up behind the cover, and the wiring of the regions
// the layout is drawn in.
//
// The window exists before the phone has been read, so the page sits
// behind the cover until there is a layout to draw. A failure is a state
// to stay in, not an exit: the phone can be plugged in, unlocked or
// trusted while the cover is up.
import { $, putGlyphs } from './dom.js';
import { api, client, CLOSED, forgetToken, listAt, sessionToken, STOPPED } from './api.js';
import { wireAsk } from './dialogs.js';
import { openFolder } from './folder.js';
import { openStack } from './stack.js';
import { applyPrefs, readPrefs } from './prefs.js';
import { load } from './session.js';
import { fetchIconSet } from './icons.js';
import { deletePage, wireCommands } from './commands.js';
import { refitSoon, renderAll, selectList, setView, showView } from './view.js';
import { wireDrag } from './drag.js';
import { wireReorder } from './reorder.js';
import { wireKeyMoves } from './keymove.js';
import { wireSelection } from './selection.js';
import { checkForNotice, checkUpdatesQuietly, wireUpdates } from './update.js';

/* ---------- start-up ---------- */

const UNDRAWABLE = 'Your layout was read, but it could not be displayed. Press Try again to read it again.';
const LOOKING = 'Looking for an iPhone…';

let welcomeShown = false;
let startRun = 0;
let quietCheckDone = false;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function gateBusy(text) {
  $('gate').classList.remove('failed', 'gone');
  $('gatestep').textContent = text;
  $('gatespin').hidden = false;
  $('gateretry').hidden = true;
}

function gateFail(text) {
  const gate = $('gate');
  gate.classList.remove('gone');
  gate.classList.add('failed');
  $('gatestep').textContent = text;
  $('gatespin').hidden = true;
  $('gateretry').hidden = false;
}

// No token, or not this run's: only the printed address opens the editor.
// The page stays as it is; reloading could not help, so it never does.
function gateClosed() {
  forgetToken();
  gateFail(CLOSED);
  $('gateretry').hidden = true;
  $('gate').querySelector('.steps').hidden = true;
}

// The status; the icons leave as soon as it says the layout is ready,
// rather than after the preferences and the larger state answer.
function askStatus() {
  const pending = api('/api/status');
  pending.then((status) => { if (status.phase === 'ready') fetchIconSet(status); });
  return pending;
}

// A later run (Try again) makes an earlier one stop at its next step.
async function start() {
  const run = ++startRun;
  putGlyphs();
  // The first three requests leave together rather than in line. The state
  // answer counts only when the status sent with it says the layout is
  // ready and it holds a layout; otherwise it is asked for again once ready.
  const prefs = readPrefs();
  let asked = api('/api/state');
  let pending = askStatus();
  await prefs;
  // The theme first, so nothing is drawn in the wrong one; the view before
  // the first drawing, so it does not switch after it.
  applyPrefs();
  showView(client.PREFS.view === 'all' ? 'all' : 'single');
  for (;;) {
    const status = await pending;
    if (run !== startRun) return;
    if (status.status === 403) { gateClosed(); return; }
    // No answer: the server is the same process as the window, so it is
    // gone, and there is nothing to retry.
    if (status.unreachable || typeof status.phase !== 'string') { gateFail(STOPPED); return; }
    // The flag on disk changes only when the welcome is dismissed, and
    // polling would otherwise raise it again.
    if (status.onboarded === false && !welcomeShown) {
      welcomeShown = true;
      $('welcome').hidden = false;
    }
    if (status.phase === 'ready') {
      const early = asked && await asked;
      const drawable = early && Array.isArray(early.lists) && early.lists.length > 0;
      try {
        await load(drawable ? early : undefined);
      } catch (e) {
        console.error(e);
        gateFail(UNDRAWABLE);
        return;
      }
      $('gate').classList.add('gone');
      // For the benchmark: when the first drawing of a layout was done.
      performance.mark('cv-drawn');
      if (!quietCheckDone) {
        quietCheckDone = true;
        checkUpdatesQuietly();
      }
      return;
    }
    if (status.phase === 'error') { gateFail(status.error || 'Corvane could not read your iPhone.'); return; }
    gateBusy(status.step || LOOKING);
    asked = null;
    await sleep(350);
    pending = askStatus();
  }
}

async function retry() {
  gateBusy(LOOKING);
  await api('/api/connect');
  start();
}

/* ---------- clicks on the drawn regions ---------- */

// The first click redraws the rows and cards, so the second click of a
// double click lands on a new element and the browser sends no dblclick;
// a second click on the same list soon after counts as one instead.
let lastListClick = { list: -1, at: 0 };
function listClick(index) {
  const now = Date.now();
  const double = lastListClick.list === index && now - lastListClick.at < 450;
  lastListClick = double ? { list: -1, at: 0 } : { list: index, at: now };
  selectList(index, double);
}

function tileClick(e) {
  const tile = e.target.closest('.tile');
  if (!tile) return;
  const listIndex = Number(tile.dataset.list);
  const pos = Number(tile.dataset.pos);
  const list = listAt(listIndex);
  const t = list && list.tiles[pos];
  if (!t) return;
  // While selecting, the press picked the tile (drag.js); nothing opens.
  if (client.SELECTING) return;
  if (t.kind === 'folder') openFolder(listIndex, pos);
  if (t.kind === 'widget' && t.stack > 1) openStack(listIndex, t.slot);
}

function wire() {
  wireAsk();
  wireCommands();
  wireSelection();
  wireDrag();
  wireReorder();
  wireUpdates();
  wireKeyMoves();
  window.addEventListener('resize', refitSoon);
  $('gateretry').addEventListener('click', retry);
  $('helpconnect').addEventListener('click', () => { $('welcome').hidden = false; });
  $('welcomedone').addEventListener('click', () => {
    $('welcome').hidden = true;
    api('/api/onboarded', { seen: true });
  });
  $('search').addEventListener('input', (e) => {
    client.QUERY_TEXT = e.target.value.trim();
    client.QUERY = client.QUERY_TEXT.toLowerCase();
    renderAll();
  });
  $('pagelist').addEventListener('click', (e) => {
    const del = e.target.closest('[data-del]');
    if (del) { deletePage(Number(del.dataset.del)); return; }
    const row = e.target.closest('.prow');
    if (row) listClick(Number(row.dataset.list));
  });
  $('overview').addEventListener('click', (e) => {
    const open = e.target.closest('[data-open]');
    if (open) { client.SELECTED = Number(open.dataset.open); setView('single'); return; }
    if (e.target.closest('.tile')) { tileClick(e); return; }
    const card = e.target.closest('.pcard');
    if (card) listClick(Number(card.dataset.list));
  });
  $('phone').addEventListener('click', tileClick);
  $('changes').addEventListener('click', (e) => {
    const row = e.target.closest('.crow');
    if (row && !row.disabled) selectList(Number(row.dataset.list), false);
  });
  $('driftrows').addEventListener('click', (e) => {
    const row = e.target.closest('.drow');
    if (row && !row.disabled) selectList(Number(row.dataset.list), true);
  });
}

// Module scripts run once the document is parsed.
wire();
if (sessionToken()) {
  start();
  checkForNotice();
} else {
  gateClosed();
}
