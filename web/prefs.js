// Window preferences: read at start-up, applied to the page, written on
// every change. They describe the window, not the phone. The copy on disk
// wins over local storage, because the page is served on a new port at
// every launch and local storage does not follow it.
import { $ } from './dom.js';
import { api, client } from './api.js';
import { toast } from './dialogs.js';

const PREF_DEFAULTS = {
  theme: '', labels: 'on', dock: 'on', dwell: 'normal', motion: '', pages: 'on', side: 'on', view: 'single',
};

function readLocalPrefs() {
  try {
    const stored = JSON.parse(localStorage.getItem('cv.prefs') || '{}');
    return stored && typeof stored === 'object' ? stored : {};
  } catch (e) {
    return {};
  }
}

// Defaults, then local storage, then the server's copy; a failed read
// leaves the local copy to serve.
export async function readPrefs() {
  const prefs = Object.assign({}, PREF_DEFAULTS, readLocalPrefs());
  const answer = await api('/api/prefs', undefined, 'GET');
  if (answer && answer.ui && typeof answer.ui === 'object') Object.assign(prefs, answer.ui);
  client.PREFS = prefs;
  if (answer && typeof answer.warning === 'string') toast(answer.warning, 9000);
}

// Read anew each time, so a change of the system setting counts at once.
export function motionReduced() {
  const motion = client.PREFS.motion;
  if (motion === 'off') return true;
  if (motion === 'on') return false;
  return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

function postNative(handler, message) {
  try {
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[handler];
    if (h) h.postMessage(message);
  } catch (e) { /* the native window is optional */ }
}

export function applyPrefs() {
  const prefs = client.PREFS;
  const root = document.documentElement;
  const theme = prefs.theme === 'light' || prefs.theme === 'dark' ? prefs.theme : '';
  if (theme) root.setAttribute('data-theme', theme); else root.removeAttribute('data-theme');
  postNative('appearance', theme);
  if (prefs.motion === 'on' || prefs.motion === 'off') root.setAttribute('data-motion', prefs.motion);
  else root.removeAttribute('data-motion');
  const body = document.body;
  body.classList.toggle('nolabels', prefs.labels === 'off');
  body.classList.toggle('nopages', prefs.pages === 'off');
  body.classList.toggle('noside', prefs.side === 'off');
  const left = $('leftpanel'), right = $('rightpanel');
  left.title = prefs.pages === 'off' ? 'Show the page list' : 'Hide the page list';
  right.title = prefs.side === 'off' ? 'Show the changes panel' : 'Hide the changes panel';
  left.classList.toggle('filled', prefs.pages === 'off');
  right.classList.toggle('filled', prefs.side === 'off');
  client.SHOW_DOCK = prefs.dock !== 'off';
  $('docktoggle').setAttribute('aria-pressed', String(client.SHOW_DOCK));
  for (const b of document.querySelectorAll('[data-pref]')) {
    const on = (prefs[b.dataset.pref] || '') === b.dataset.value;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', String(on));
  }
}

// One write in flight at a time: two writes on two connections may land
// in either order, and a quick Off then On must not leave Off on disk. A
// change made meanwhile is sent, as the latest whole set, once it answers.
let writing = false;
let another = false;

async function writePrefs() {
  writing = true;
  do {
    another = false;
    await api('/api/prefs/save', { ui: client.PREFS }).catch(() => {});
  } while (another);
  writing = false;
}

// Write failures are ignored: the preferences still apply to this window.
export function savePrefs() {
  try { localStorage.setItem('cv.prefs', JSON.stringify(client.PREFS)); } catch (e) { /* private mode */ }
  if (writing) another = true; else writePrefs();
  applyPrefs();
}
