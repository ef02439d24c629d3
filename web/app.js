// Corvane editor: the request client, client state, start-up, preferences,
// the question dialog and toast, and the drawing of the layout.
//
// The server owns the layout. The page keeps the last state view it was
// given (STATE), draws from a copy of its lists (LISTS) and sends every
// change as one request whose answer replaces both. Drawing is a pure
// function of that state: every region is rebuilt on each redraw, and every
// name from the phone or the user goes in as text, never as markup.
'use strict';

/* ---------- client state ---------- */

let STATE = null;          // last state view from the server
let LISTS = [];            // deep copy of STATE.lists: what is drawn
let REV = 0;               // the revision LISTS was drawn from
let SELECTED = 1;          // list index of the current page (0 is the dock)
let OPEN_FOLDER = null;    // {list, pos} of the folder in the folder sheet
let VIEW = 'single';       // 'single' or 'all'
let SHOW_DOCK = true;
let SELECTED_TILES = new Set();  // keys "list.pos"
let SELECTING = false;
let QUERY = '';            // trimmed, lower-cased search text
let QUERY_TEXT = '';       // the trimmed search text as typed
let BUSY = false;          // an edit request is in flight
let FOLD_MS = 320;
let NEW_FOLD_MS = 520;
let LAST_DRAG_END = 0;

const PREF_DEFAULTS = {
  theme: '', labels: 'on', dock: 'on', dwell: 'normal', motion: '', pages: 'on', side: 'on', view: 'single',
};
let PREFS = Object.assign({}, PREF_DEFAULTS, readLocalPrefs());

const $ = (id) => document.getElementById(id);

/* ---------- words ---------- */

// "1 page", "3 pages"; `plural` when the noun does not just take an "s".
function countWords(n, noun, plural) {
  return n + ' ' + (n === 1 ? noun : (plural || noun + 's'));
}

// "a", "a and b", "a, b and c".
function joinNames(names) {
  if (names.length <= 1) return names.join('');
  return names.slice(0, -1).join(', ') + ' and ' + names[names.length - 1];
}

// At most three names, then " and N more".
function shortNames(names) {
  if (names.length <= 3) return joinNames(names);
  return names.slice(0, 3).join(', ') + ' and ' + (names.length - 3) + ' more';
}

/* ---------- request client ---------- */

function sessionToken() {
  const meta = document.querySelector('meta[name="cv-session"]');
  return meta ? meta.content : '';
}

const REFUSED = 'Corvane could not do that. Reload the editor and try again.';
const NOT_AVAILABLE = 'That is not available in this version of Corvane yet.';

// Every /api/ call goes through here, so none can leave out the session
// header. Without a method it posts. Resolves to the answer's JSON; an
// answer that is not JSON (a refusal by the guard, a route this build does
// not have) becomes {ok: false, error} with a sentence. Rejects only when no
// answer came at all.
async function api(path, body, method) {
  const init = { method: method || 'POST', headers: { 'X-Corvane-Session': sessionToken() } };
  if (body !== undefined && init.method !== 'GET') {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path, init);
  const type = res.headers.get('Content-Type') || '';
  if (type.startsWith('application/json')) {
    try {
      return await res.json();
    } catch (e) {
      return { ok: false, error: REFUSED, status: res.status };
    }
  }
  return { ok: false, error: res.status === 404 ? NOT_AVAILABLE : REFUSED, status: res.status };
}

/* ---------- preferences ---------- */

function readLocalPrefs() {
  try {
    const stored = JSON.parse(localStorage.getItem('cv.prefs') || '{}');
    return stored && typeof stored === 'object' ? stored : {};
  } catch (e) {
    return {};
  }
}

function motionReduced() {
  if (PREFS.motion === 'off') return true;
  if (PREFS.motion === 'on') return false;
  return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

function postNative(handler, message) {
  try {
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[handler];
    if (h) h.postMessage(message);
  } catch (e) { /* the native window is optional */ }
}

const DWELL = { normal: 1, fast: 0.6, slow: 1.6 };

function applyPrefs() {
  const root = document.documentElement;
  const theme = PREFS.theme === 'light' || PREFS.theme === 'dark' ? PREFS.theme : '';
  if (theme) root.setAttribute('data-theme', theme); else root.removeAttribute('data-theme');
  postNative('appearance', theme);
  if (PREFS.motion === 'on' || PREFS.motion === 'off') root.setAttribute('data-motion', PREFS.motion);
  else root.removeAttribute('data-motion');
  const body = document.body;
  body.classList.toggle('nolabels', PREFS.labels === 'off');
  body.classList.toggle('nopages', PREFS.pages === 'off');
  body.classList.toggle('noside', PREFS.side === 'off');
  const left = $('leftpanel'), right = $('rightpanel');
  left.title = PREFS.pages === 'off' ? 'Show the page list' : 'Hide the page list';
  right.title = PREFS.side === 'off' ? 'Show the changes panel' : 'Hide the changes panel';
  left.classList.toggle('filled', PREFS.pages === 'off');
  right.classList.toggle('filled', PREFS.side === 'off');
  SHOW_DOCK = PREFS.dock !== 'off';
  $('docktoggle').setAttribute('aria-pressed', String(SHOW_DOCK));
  const factor = DWELL[PREFS.dwell] || 1;
  FOLD_MS = Math.round(320 * factor);
  NEW_FOLD_MS = Math.round(520 * factor);
  for (const b of document.querySelectorAll('[data-pref]')) {
    const on = (PREFS[b.dataset.pref] || '') === b.dataset.value;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', String(on));
  }
}

function savePrefs() {
  try { localStorage.setItem('cv.prefs', JSON.stringify(PREFS)); } catch (e) { /* private mode */ }
  api('/api/prefs/save', { ui: PREFS }).catch(() => {});
  applyPrefs();
}

function setPref(key, value) {
  PREFS[key] = value;
  savePrefs();
  if (key === 'dock' || key === 'labels') renderAll();
  if (key === 'pages' || key === 'side') fitPhone();
}

/* ---------- toast and question dialog ---------- */

let toastTimer = 0;
function toast(message, ms) {
  const el = $('toast');
  el.textContent = message;
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.hidden = true; }, ms || 2600);
}

let askDone = null;

// One dialog for every question. Resolves to the trimmed text (with a
// field) or true when confirmed, and to undefined when cancelled.
function ask(opts) {
  const o = Object.assign({ title: '', message: '', ok: 'OK', cancel: 'Cancel', danger: false }, opts);
  if (askDone) askDone(undefined);
  $('asktitle').textContent = o.title;
  const msg = $('askmsg');
  msg.replaceChildren();
  for (const para of String(o.message).split(/\n\s*\n/)) {
    if (!para.trim()) continue;
    const p = document.createElement('p');
    p.textContent = para.trim();
    msg.append(p);
  }
  const field = $('askfield');
  const hasField = o.field !== undefined && o.field !== null;
  field.hidden = !hasField;
  field.value = hasField ? String(o.field) : '';
  field.placeholder = o.placeholder || '';
  const okBtn = $('askok'), cancelBtn = $('askcancel');
  okBtn.textContent = o.ok;
  okBtn.classList.toggle('danger', !!o.danger);
  cancelBtn.hidden = !o.cancel;
  cancelBtn.textContent = o.cancel || '';
  $('askmodal').hidden = false;
  if (hasField) { field.focus(); field.select(); } else okBtn.focus();
  return new Promise((resolve) => {
    askDone = (value) => {
      askDone = null;
      $('askmodal').hidden = true;
      resolve(value);
    };
    askDone.hasField = hasField;
  });
}

function askConfirm() {
  if (!askDone) return;
  if (askDone.hasField) {
    const text = $('askfield').value.trim();
    if (!text) { $('askfield').focus(); return; }
    askDone(text);
  } else {
    askDone(true);
  }
}

function wireAsk() {
  $('askok').addEventListener('click', askConfirm);
  $('askcancel').addEventListener('click', () => askDone && askDone(undefined));
  $('askmodal').addEventListener('keydown', (e) => {
    if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); if (askDone) askDone(undefined); return; }
    if (e.key !== 'Enter') return;
    const t = e.target;
    if (t === $('askfield') || t === $('askok') || t.classList.contains('ask')) {
      e.preventDefault();
      askConfirm();
    }
  });
}

/* ---------- glyphs ---------- */

const GLYPHS = {
  undo: 'M9 14 4 9l5-5M4 9h10.5a5.5 5.5 0 0 1 0 11H11',
  redo: 'm15 14 5-5-5-5M20 9H9.5a5.5 5.5 0 0 0 0 11H13',
  refresh: 'M20 11a8 8 0 0 0-14.8-3.5M4 4v4h4M4 13a8 8 0 0 0 14.8 3.5M20 20v-4h-4',
  save: 'M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1zM8 4v5h7V4M8 20v-6h8v6',
  layouts: 'M4 6h16M4 12h16M4 18h10',
  settings: 'M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z',
  phone: 'M8 3h8a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2zM11 18h2',
  add: 'M12 5v14M5 12h14',
  folder: 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
  panelLeft: 'M4 5h16v14H4zM9.5 5v14',
  panelRight: 'M4 5h16v14H4zM14.5 5v14',
  wand: 'm15 4 1 2 2 1-2 1-1 2-1-2-2-1 2-1zM4 20 14 10',
  ungroup: 'M4 4h6v6H4zM14 14h6v6h-6zM14 4h6v6h-6zM4 14h6v6H4z',
  pencil: 'M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4',
  trash: 'M4 7h16M10 11v6M14 11v6M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4h6v3',
  check: 'm5 12 5 5 9-10',
  pin: 'M12 17v4M8 4h8l-1 6 3 3v2H6v-2l3-3z',
};

function glyph(name) {
  const NS = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('class', 'glyph');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(NS, 'path');
  path.setAttribute('d', GLYPHS[name]);
  svg.append(path);
  return svg;
}

const BUTTON_GLYPHS = {
  undo: 'undo', redo: 'redo', refresh: 'refresh', save: 'save', saved: 'layouts', settingsbtn: 'settings',
  apply: 'phone', addpage: 'add', makefolder: 'folder', leftpanel: 'panelLeft', rightpanel: 'panelRight',
  organise: 'wand', ungroup: 'ungroup', saveRename: 'pencil',
};

// Safe to run again: a button that already has its glyph keeps the one.
function putGlyphs() {
  for (const [id, name] of Object.entries(BUTTON_GLYPHS)) {
    const b = $(id);
    if (b && !b.querySelector('svg.glyph')) b.prepend(glyph(name));
  }
}

/* ---------- start-up ---------- */

const STOPPED = 'The editor stopped responding. Quit Corvane and open it again.';
const UNDRAWABLE = 'Your layout was read, but it could not be displayed. Press Try again to read it again.';
const LOOKING = 'Looking for an iPhone…';

let WELCOME_SHOWN = false;
let START_RUN = 0;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function gateBusy(text) {
  const gate = $('gate');
  gate.classList.remove('failed', 'gone');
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

function hideGate() {
  $('gate').classList.add('gone');
}

async function start() {
  const run = ++START_RUN;
  putGlyphs();
  try {
    const answer = await api('/api/prefs', undefined, 'GET');
    if (answer && answer.ui && typeof answer.ui === 'object') Object.assign(PREFS, answer.ui);
  } catch (e) { /* the local copy serves */ }
  applyPrefs();
  showView(PREFS.view === 'all' ? 'all' : 'single');
  for (;;) {
    let status;
    try {
      status = await api('/api/status');
    } catch (e) {
      status = null;
    }
    if (run !== START_RUN) return;
    if (!status || typeof status.phase !== 'string') { gateFail(STOPPED); return; }
    if (status.onboarded === false && !WELCOME_SHOWN) {
      WELCOME_SHOWN = true;
      $('welcome').hidden = false;
    }
    if (status.phase === 'ready') {
      try {
        await load();
      } catch (e) {
        console.error(e);
        gateFail(UNDRAWABLE);
        return;
      }
      if (typeof checkUpdatesQuietly === 'function') checkUpdatesQuietly();
      hideGate();
      // For the benchmark: when the first drawing of a layout was done.
      performance.mark('cv-drawn');
      return;
    }
    if (status.phase === 'error') { gateFail(status.error || 'Corvane could not read your iPhone.'); return; }
    gateBusy(status.step || LOOKING);
    await sleep(350);
  }
}

function retry() {
  gateBusy(LOOKING);
  api('/api/connect').catch(() => {}).then(start);
}

/* ---------- loading and adopting ---------- */

function takeView(view) {
  if (!view || !Array.isArray(view.lists)) throw new Error('the state view has no lists');
  STATE = view;
  // The lists are treated as immutable rather than copied: nothing edits
  // them in place, and a large layout's copy would cost a frame.
  LISTS = view.lists.map((l) => ({
    index: l.index, is_dock: !!l.is_dock, tiles: Array.isArray(l.tiles) ? l.tiles : [],
  }));
  REV = view.rev;
  if (!LISTS.some((l) => l.index === SELECTED)) SELECTED = LISTS.length > 1 ? 1 : 0;
}

async function load() {
  const view = await api('/api/state');
  performance.mark('cv-state');
  takeView(view);
  setGeometry(view.metrics);
  drawHeader();
  document.querySelector('.dot').classList.add('live');
  $('phone').classList.add('wallpaper');
  primeIcons();
  renderAll();
  if (view.last_verify) showResult(view.last_verify);
}

function adopt(view) {
  takeView(view);
  drawHeader();
  renderAll();
}

function drawHeader() {
  const device = STATE.device || {};
  const counts = STATE.counts || {};
  $('devname').textContent = device.name || 'iPhone';
  const pages = LISTS.filter((l) => !l.is_dock).length;
  let sub = 'iOS ' + (device.ios || '') + ', ' + countWords(pages, 'page');
  if (counts.placed) sub += ', ' + counts.placed + ' of ' + counts.installed + ' apps placed';
  if (counts.system) sub += ', ' + countWords(counts.system, 'system app');
  if (counts.unplaced) sub += ', ' + counts.unplaced + ' not on any page';
  $('devsub').textContent = sub;
}

// Every edit goes through here: the answer's state is adopted, and a
// refusal without one redraws from LISTS to take back what the page had
// already shown.
async function sendOp(op) {
  BUSY = true;
  let answer;
  try {
    answer = await api('/api/edit', Object.assign({}, op, { rev: REV }));
  } catch (e) {
    answer = { ok: false };
  } finally {
    BUSY = false;
  }
  if (answer.state) adopt(answer.state);
  if (!answer.ok) {
    if (!answer.state) renderAll();
    toast(answer.error || 'That change could not be made.');
  }
  return answer;
}

async function applyOp(op, message) {
  const answer = await sendOp(op);
  if (answer.ok && message) toast(message);
  return !!answer.ok;
}

async function historyStep(which) {
  let answer;
  try {
    answer = await api('/api/' + which);
  } catch (e) {
    answer = { ok: false, error: STOPPED };
  }
  if (answer.state) adopt(answer.state);
  if (!answer.ok) toast(answer.error || 'That change could not be made.');
}

/* ---------- geometry and fitting ---------- */

let GEO = null;
let SCALE = 1;

function metricOf(metrics, key, fallback) {
  const v = metrics && Number(metrics[key]);
  return Number.isFinite(v) && metrics[key] !== null ? Math.round(v) : fallback;
}

function setGeometry(metrics) {
  const W = metricOf(metrics, 'homeScreenWidth', 396);
  const H = metricOf(metrics, 'homeScreenHeight', 812);
  GEO = {
    W, H,
    top: Math.round(H * 0.085),
    bottom: Math.round(H * 0.155),
    side: Math.round(W * 0.055),
    icon: metricOf(metrics, 'homeScreenIconWidth', 60),
    radius: Math.round(W * 0.125),
    cols: Math.max(1, metricOf(metrics, 'homeScreenIconColumns', 4)),
    rows: Math.max(1, metricOf(metrics, 'homeScreenIconRows', 6)),
    dockMax: metricOf(metrics, 'homeScreenIconDockMaxCount', 4),
    maxPages: metricOf(metrics, 'homeScreenIconMaxPages', 15),
    folderCols: Math.max(1, metricOf(metrics, 'homeScreenIconFolderColumns', 3)),
    folderRows: Math.max(1, metricOf(metrics, 'homeScreenIconFolderRows', 3)),
  };
  const phone = $('phone');
  const s = phone.style;
  s.width = GEO.W + 'px';
  s.height = GEO.H + 'px';
  s.borderRadius = GEO.radius + 'px';
  s.setProperty('--icon', GEO.icon + 'px');
  s.setProperty('--icon-radius', (GEO.icon * 0.235) + 'px');
  s.setProperty('--cols', GEO.cols);
  const grid = $('grid');
  const g = grid.style;
  g.top = GEO.top + 'px';
  g.bottom = GEO.bottom + 'px';
  g.left = g.right = GEO.side + 'px';
  const rowH = (GEO.H - GEO.top - GEO.bottom - 6 * (GEO.rows - 1)) / GEO.rows;
  g.gridTemplateColumns = 'repeat(' + GEO.cols + ', minmax(0, 1fr))';
  g.gridTemplateRows = 'repeat(' + GEO.rows + ', ' + rowH + 'px)';
  g.gridAutoRows = rowH + 'px';
  fitPhone();
}

// The phone is drawn in device points and scaled as a whole, so a resize
// changes one number.
function fitPhone() {
  if (!GEO || VIEW !== 'single') return;
  const canvas = $('canvas');
  const cs = getComputedStyle(canvas);
  const innerH = canvas.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
  const innerW = canvas.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  const free = innerH - $('arrangebar').offsetHeight - $('pagemeta').offsetHeight - 30;
  // Also by width, so a narrow column shows the whole phone rather than a
  // cropped one.
  let scale = Math.min(free / GEO.H, (innerW - 24) / GEO.W);
  scale = Math.round(Math.min(1, Math.max(0.4, scale)) * 1000) / 1000;
  SCALE = scale;
  $('phone').style.transform = 'scale(' + scale + ')';
  const wrap = $('phonewrap').style;
  wrap.width = GEO.W * scale + 'px';
  wrap.height = GEO.H * scale + 'px';
}

let resizeTimer = 0;
window.addEventListener('resize', () => {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(fitPhone, 60);
});

/* ---------- icons ---------- */

const ICONS = new Map();     // bundle -> the one decoded image
const MISSING = new Set();   // bundles whose image failed

function iconPath(bundle) {
  return '/icon/' + encodeURIComponent(bundle || '_') + '.png';
}

const MONO_COLOURS = new Map();
function monogramColour(name) {
  let colour = MONO_COLOURS.get(name);
  if (colour) return colour;
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  colour = 'hsl(' + (h % 360) + ', 58%, 42%)';
  MONO_COLOURS.set(name, colour);
  return colour;
}

function monogramLetter(name) {
  const rest = name.replace(/^com\.([^.]*\.)?/, '');
  const first = Array.from(rest.trim())[0];
  return first ? first.toUpperCase() : '?';
}

function monogram(name, size) {
  const m = document.createElement('span');
  m.className = 'mono';
  const text = name || '';
  m.style.backgroundColor = monogramColour(text);
  // A letter below 12 px is unreadable and costs a text layout per cell.
  if (size >= 12) {
    m.style.fontSize = Math.round(0.4 * size) + 'px';
    m.textContent = monogramLetter(text);
  }
  return m;
}

// The one image of a bundle, created and started the first time it is asked for.
function masterIcon(bundle) {
  const key = bundle || '_';
  let master = ICONS.get(key);
  if (!master) {
    master = new Image();
    master.decoding = 'sync';
    master.draggable = false;
    master.alt = '';
    master.addEventListener('error', () => { MISSING.add(key); ICON_GEN++; });
    master.addEventListener('load', () => { ICON_GEN++; });
    master.src = iconPath(bundle);
    ICONS.set(key, master);
  }
  return master;
}

// An icon of `size` px: a clone of the bundle's one decoded image, so a
// redraw paints from memory, or the monogram once the image has failed.
function iconEl(bundle, name, size) {
  const key = bundle || '_';
  if (MISSING.has(key)) return monogram(name, size);
  const master = masterIcon(bundle);
  const img = master.cloneNode(false);
  img.className = 'ic';
  if (master.complete && master.naturalWidth > 0) return img;
  img.addEventListener('error', () => {
    MISSING.add(key);
    img.replaceWith(monogram(name, size));
  }, { once: true });
  return img;
}

// Starts the icons of the page on the phone and of the dock before the
// page list asks for hundreds of others, so the phone is complete first.
function primeIcons() {
  for (const list of [listAt(SELECTED), listAt(0)]) {
    for (const t of (list && list.tiles) || []) {
      const shown = t.kind === 'widget' ? widgetLabel(t) : t;
      if (t.kind !== 'folder' && t.kind !== 'other') masterIcon(shown.bundle);
      for (const m of (t.kind === 'folder' ? t.members || [] : []).slice(0, 9)) masterIcon(m.bundle);
    }
  }
}

/* ---------- tiles ---------- */

const SPANS = { small: [2, 2], medium: [4, 2], large: [4, 4] };

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

function tileMatches(t) {
  if (!QUERY) return false;
  if ((t.name || '').toLowerCase().includes(QUERY)) return true;
  return (t.members || []).some((m) => (m.name || '').toLowerCase().includes(QUERY));
}

function stackTop(t) {
  const members = t.members || [];
  return members.find((m) => m.id === t.selected) || members[0] || null;
}

function widgetLabel(t) {
  const top = t.stack > 1 ? stackTop(t) : null;
  if (top) return { bundle: top.bundle, name: top.name || t.name || '' };
  const trimmed = (t.name || '').replace(/[\s+\d]+$/, '');
  return { bundle: t.bundle, name: trimmed || t.name || '' };
}

function isPinned(bundle) {
  return !!bundle && Array.isArray(STATE && STATE.pinned) && STATE.pinned.includes(bundle);
}

// sizes: {icon, mini, widgetIcon} for the phone or an overview card.
function makeTile(listIndex, t, pos, sizes) {
  const tile = el('div', 'tile k-' + (t.kind || 'other'));
  tile.dataset.list = listIndex;
  tile.dataset.pos = pos;
  tile.dataset.id = t.id || '';
  let art;
  if (t.kind === 'app') {
    art = el('div', 'art');
    art.append(iconEl(t.bundle, t.name, sizes.icon));
    if (isPinned(t.bundle)) {
      art.append(el('span', 'pinbadge'));
      tile.title = (t.name || '') + ' always stays on a page. Organize will not put it in a folder.';
    }
  } else if (t.kind === 'folder') {
    art = el('div', 'art folder');
    const mini = el('div', 'mini');
    for (const m of (t.members || []).slice(0, 9)) mini.append(iconEl(m.bundle, m.name, sizes.mini));
    art.append(mini);
    tile.title = 'Open ' + (t.name || '');
  } else if (t.kind === 'widget') {
    const [c, r] = SPANS[t.size] || SPANS.small;
    tile.style.gridColumn = 'span ' + Math.min(c, sizes.cols);
    tile.style.gridRow = 'span ' + r;
    tile.classList.add('w-' + (SPANS[t.size] ? t.size : 'small'));
    art = el('div', 'art widget');
    const shown = widgetLabel(t);
    const icon = el('div', 'wicon');
    icon.append(iconEl(shown.bundle, shown.name, sizes.widgetIcon));
    art.append(icon, el('div', 'wname', shown.name));
    if (t.stack > 1) art.append(el('div', 'wstack', 'Stack of ' + t.stack));
  } else {
    art = el('div', 'art other');
    art.append(el('span', 'oname', t.name || ''));
  }
  tile.append(art);
  if (t.kind !== 'widget') tile.append(el('div', 'label', t.name || ''));
  if (t.locked) tile.classList.add('locked');
  if (SELECTED_TILES.has(listIndex + '.' + pos)) tile.classList.add('selected');
  if (QUERY) tile.classList.add(tileMatches(t) ? 'hit' : 'dim');
  return tile;
}

const PHONE_SIZES = () => ({ icon: 58, mini: 16, widgetIcon: 40, cols: GEO ? GEO.cols : 4 });

/* ---------- the single view ---------- */

function listAt(index) {
  return LISTS.find((l) => l.index === index) || null;
}

function renderGrid() {
  const grid = $('grid');
  const phone = $('phone');
  const list = listAt(SELECTED);
  const tiles = list ? list.tiles : [];
  const sizes = PHONE_SIZES();
  const frag = document.createDocumentFragment();
  tiles.forEach((t, pos) => frag.append(makeTile(SELECTED, t, pos, sizes)));
  grid.replaceChildren(frag);
  grid.dataset.list = SELECTED;
  grid.classList.toggle('isdock', SELECTED === 0);
  for (const old of phone.querySelectorAll('.dockbar, .dots')) old.remove();
  const pages = LISTS.filter((l) => !l.is_dock);
  if (SELECTED !== 0 && pages.length > 1) {
    const dots = el('div', 'dots');
    for (const p of pages) dots.append(el('i', p.index === SELECTED ? 'on' : ''));
    phone.append(dots);
  }
  const dock = listAt(0);
  if (SHOW_DOCK && SELECTED !== 0 && dock) {
    const bar = el('div', 'dockbar');
    bar.dataset.list = 0;
    dock.tiles.forEach((t, pos) => bar.append(makeTile(0, t, pos, sizes)));
    phone.append(bar);
  }
  phone.classList.toggle('withdock', SHOW_DOCK && SELECTED !== 0 && !!dock);
  const meta = $('pagemeta');
  if (SELECTED === 0) meta.textContent = 'The dock';
  else meta.textContent = 'Page ' + SELECTED + ' of ' + (LISTS.length - 1) + ' · ' + countWords(tiles.length, 'item');
}

/* ---------- the all-pages view ---------- */

const CARD_SIZES = { icon: 38, mini: 10, widgetIcon: 26 };

function renderOverview() {
  const box = $('overview');
  const frag = document.createDocumentFragment();
  const cols = GEO ? GEO.cols : 4;
  const dock = listAt(0);
  for (const list of LISTS) {
    const card = el('div', 'pcard');
    card.dataset.list = list.index;
    card.title = 'Click to choose this page. Double-click to open it.';
    if (list.index === SELECTED) card.classList.add('current');
    const head = el('div', 'pchead');
    head.append(el('span', 'pcname', list.is_dock ? 'Dock' : 'Page ' + list.index),
      el('span', 'pccount', countWords(list.tiles.length, 'item')));
    const open = el('button', 'ghost tiny pcopen', 'Open');
    open.dataset.open = list.index;
    head.append(open);
    const grid = el('div', list.is_dock ? 'pcgrid isdock' : 'pcgrid');
    grid.dataset.list = list.index;
    if (!list.is_dock) grid.style.gridTemplateColumns = 'repeat(' + cols + ', minmax(0, 1fr))';
    const sizes = Object.assign({ cols }, CARD_SIZES);
    list.tiles.forEach((t, pos) => grid.append(makeTile(list.index, t, pos, sizes)));
    card.append(head, grid);
    if (SHOW_DOCK && !list.is_dock && dock) {
      const bar = el('div', 'pcdock');
      bar.dataset.list = 0;
      dock.tiles.forEach((t, pos) => bar.append(makeTile(0, t, pos, { icon: 26, mini: 7, widgetIcon: 18, cols })));
      card.append(bar);
    }
    frag.append(card);
  }
  box.replaceChildren(frag);
}

function showView(view) {
  VIEW = view === 'all' ? 'all' : 'single';
  const all = VIEW === 'all';
  $('overview').hidden = !all;
  $('phonewrap').hidden = all;
  $('pagemeta').hidden = all;
  document.body.classList.toggle('wide', all);
  for (const b of $('viewseg').querySelectorAll('button')) {
    const on = b.dataset.view === VIEW;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', String(on));
  }
}

function setView(view) {
  showView(view);
  if (PREFS.view !== VIEW) {
    PREFS.view = VIEW;
    savePrefs();
  }
  if (STATE) renderAll();
}

/* ---------- page list and thumbnails ---------- */

// Thumbnails are drawn on a canvas each: the page list holds every page's
// tiles in miniature, and as elements they would outweigh the phone itself.
const THUMB_W = 46;
const THUMB_PAD = 3;
const THUMB_GAP = 1.5;

// Where CSS grid's row-major, non-dense auto-placement would put each tile:
// [column, row, columns spanned, rows spanned].
function thumbPlaces(tiles, cols) {
  const taken = [];
  const free = (r, c, w, h) => {
    if (c + w > cols) return false;
    for (let y = r; y < r + h; y++) for (let x = c; x < c + w; x++) if (taken[y] && taken[y][x]) return false;
    return true;
  };
  let row = 0;
  let col = 0;
  return tiles.map((t) => {
    const [sw, sh] = t.kind === 'widget' ? (SPANS[t.size] || SPANS.small) : [1, 1];
    const w = Math.min(sw, cols);
    while (!free(row, col, w, sh)) {
      col++;
      if (col + w > cols) { col = 0; row++; }
    }
    for (let y = row; y < row + sh; y++) for (let x = col; x < col + w; x++) (taken[y] ||= [])[x] = true;
    const place = [col, row, w, sh];
    col += w;
    if (col >= cols) { col = 0; row++; }
    return place;
  });
}

let thumbRepaint = 0;
// A thumbnail drawn before an icon arrived is drawn again once it has.
function repaintThumbsLater() {
  if (thumbRepaint) return;
  thumbRepaint = requestAnimationFrame(() => {
    thumbRepaint = 0;
    if (STATE) renderPages();
  });
}

function thumbIcon(ctx, bundle, name, x, y, size) {
  const key = bundle || '_';
  const img = MISSING.has(key) ? null : masterIcon(bundle);
  const radius = size * 0.235;
  if (img && img.complete && img.naturalWidth > 0) {
    ctx.save();
    ctx.beginPath();
    ctx.roundRect(x, y, size, size, radius);
    ctx.clip();
    ctx.drawImage(img, x, y, size, size);
    ctx.restore();
    return;
  }
  if (img && !img.complete) img.addEventListener('load', repaintThumbsLater, { once: true });
  ctx.fillStyle = monogramColour(name || '');
  ctx.beginPath();
  ctx.roundRect(x, y, size, size, radius);
  ctx.fill();
}

// A drawn thumbnail is used again while its tiles and the icons it could
// show are the same; each page-list redraw takes one at most once.
const THUMBS = new Map();
let ICON_GEN = 0;
let PAGES_RUN = 0;

function thumbKey(list) {
  let key = (GEO ? GEO.cols + 'x' + GEO.rows : '') + '|' + ICON_GEN + '|' + list.is_dock + '|';
  for (const t of list.tiles) {
    key += t.kind + ':' + (t.bundle || '') + ':' + (t.size || '') + ':' + (t.selected || '') + ':' + (t.name || '');
    for (const m of (t.members || []).slice(0, 4)) key += ',' + (m.bundle || '') + '/' + (m.name || '');
    key += ';';
  }
  return key;
}

function thumb(list) {
  const key = thumbKey(list);
  const kept = THUMBS.get(key);
  if (kept && kept.run !== PAGES_RUN) {
    kept.run = PAGES_RUN;
    kept.canvas.className = list.is_dock ? 'thumb isdock' : 'thumb';
    return kept.canvas;
  }
  const canvas = drawThumb(list);
  if (THUMBS.size > 100) THUMBS.clear();
  THUMBS.set(key, { canvas, run: PAGES_RUN });
  return canvas;
}

function drawThumb(list) {
  const cols = GEO ? GEO.cols : 4;
  const rows = list.is_dock ? 1 : (GEO ? GEO.rows : 6);
  const cell = (THUMB_W - 2 * THUMB_PAD - (cols - 1) * THUMB_GAP) / cols;
  const height = list.is_dock ? cell + 2 * THUMB_PAD : (THUMB_W - 2 * THUMB_PAD) * rows / cols + 2 * THUMB_PAD;
  const canvas = document.createElement('canvas');
  canvas.className = list.is_dock ? 'thumb isdock' : 'thumb';
  const dpr = Math.max(1, Math.min(3, window.devicePixelRatio || 1));
  canvas.width = Math.round(THUMB_W * dpr);
  canvas.height = Math.round(height * dpr);
  canvas.style.width = THUMB_W + 'px';
  canvas.style.height = height + 'px';
  const ctx = canvas.getContext('2d');
  ctx.scale(dpr, dpr);
  const rowH = list.is_dock ? cell : (height - 2 * THUMB_PAD - (rows - 1) * THUMB_GAP) / rows;
  const places = thumbPlaces(list.tiles, cols);
  list.tiles.forEach((t, i) => {
    const [c, r, w, h] = places[i];
    const x = THUMB_PAD + c * (cell + THUMB_GAP);
    const y = THUMB_PAD + r * (rowH + THUMB_GAP);
    const bw = w * cell + (w - 1) * THUMB_GAP;
    const bh = h * rowH + (h - 1) * THUMB_GAP;
    const size = Math.min(cell, rowH);
    const ix = x + (bw - size) / 2;
    const iy = y + (bh - size) / 2;
    if (t.kind === 'app') {
      thumbIcon(ctx, t.bundle, t.name, ix, iy, size);
    } else if (t.kind === 'folder') {
      ctx.fillStyle = 'rgba(255,255,255,.35)';
      ctx.beginPath();
      ctx.roundRect(ix, iy, size, size, size * 0.235);
      ctx.fill();
      const m = size / 2 - 1;
      (t.members || []).slice(0, 4).forEach((member, k) => {
        thumbIcon(ctx, member.bundle, member.name, ix + 0.7 + (k % 2) * (m + 0.6), iy + 0.7 + Math.floor(k / 2) * (m + 0.6), m);
      });
    } else if (t.kind === 'widget') {
      ctx.fillStyle = 'rgba(255,255,255,.3)';
      ctx.beginPath();
      ctx.roundRect(x, y, bw, bh, 2.5);
      ctx.fill();
      const shown = widgetLabel(t);
      thumbIcon(ctx, shown.bundle, shown.name, ix, iy, size);
    } else {
      ctx.fillStyle = 'rgba(255,255,255,.25)';
      ctx.beginPath();
      ctx.roundRect(ix, iy, size, size, 2);
      ctx.fill();
    }
  });
  return canvas;
}

function renderPages() {
  PAGES_RUN++;
  const box = $('pagelist');
  const changed = new Set((STATE && STATE.changed) || []);
  const frag = document.createDocumentFragment();
  for (const list of LISTS) {
    const row = el('div', 'prow');
    row.dataset.list = list.index;
    row.tabIndex = 0;
    if (list.index === SELECTED) row.classList.add('current');
    if (QUERY && list.tiles.some(tileMatches)) row.classList.add('hit');
    const grip = el('span', 'grip');
    if (list.is_dock) grip.classList.add('none');
    const t = thumb(list);
    if (changed.has(list.index)) t.classList.add('changed');
    const text = el('div', 'ptext');
    text.append(el('div', 'pname', list.is_dock ? 'Dock' : 'Page ' + list.index));
    const count = el('div', 'pcount', countWords(list.tiles.length, 'item'));
    if (changed.has(list.index)) {
      count.append(' · ');
      count.append(el('span', 'warn', 'Changed'));
    }
    text.append(count);
    row.append(grip, t, text);
    if (!list.is_dock) {
      row.title = 'Click to show this page. Drag it up or down to change the order of your pages.';
      const del = el('button', 'pdel');
      del.title = 'Delete page ' + list.index;
      del.setAttribute('aria-label', del.title);
      del.dataset.del = list.index;
      del.append(glyph('trash'));
      row.append(del);
    }
    frag.append(row);
  }
  box.replaceChildren(frag);
}

function selectList(index, open) {
  SELECTED = index;
  if (open && VIEW !== 'single') { setView('single'); return; }
  renderAll();
  if (VIEW === 'all') {
    const card = $('overview').querySelector('.pcard[data-list="' + index + '"]');
    if (card) card.scrollIntoView({ behavior: motionReduced() ? 'auto' : 'smooth', block: 'nearest' });
  }
}

/* ---------- tray ---------- */

function placedBundles() {
  const seen = new Set();
  for (const list of LISTS) {
    for (const t of list.tiles) {
      if (t.bundle) seen.add(t.bundle);
      for (const m of t.members || []) if (m.bundle) seen.add(m.bundle);
    }
  }
  return seen;
}

function renderTray() {
  const placed = placedBundles();
  const apps = ((STATE && STATE.unplaced) || []).filter((a) => !placed.has(a.bundle));
  const count = $('unplacedcount');
  count.textContent = apps.length ? '(' + apps.length + ')' : '';
  $('unplacedhelp').hidden = apps.length === 0;
  const archive = $('archive');
  archive.hidden = apps.length < 2;
  if (apps.length >= 2) {
    const label = archive.querySelector('.label') || archive;
    label.textContent = 'Put all ' + apps.length + ' in one folder';
  }
  const tray = $('tray');
  if (!apps.length) {
    tray.replaceChildren(el('p', 'muted', 'Every installed app is on a page.'));
    tray.classList.add('empty');
    return;
  }
  tray.classList.remove('empty');
  const frag = document.createDocumentFragment();
  for (const a of apps) {
    const item = el('div', 'titem');
    item.dataset.bundle = a.bundle;
    item.title = a.name || a.bundle;
    const art = el('div', 'tart');
    art.append(iconEl(a.bundle, a.name, 38));
    item.append(art, el('div', 'tname', a.name || a.bundle));
    if (QUERY) item.classList.add((a.name || '').toLowerCase().includes(QUERY) ? 'hit' : 'dim');
    frag.append(item);
  }
  tray.replaceChildren(frag);
}

/* ---------- changes and result ---------- */

function renderChanges() {
  const view = STATE || {};
  $('undo').disabled = !(view.undo > 0);
  $('redo').disabled = !(view.redo > 0);
  if (!$('apply').classList.contains('applying')) $('apply').disabled = !view.dirty;
  $('warnings').replaceChildren();
  const box = $('changes');
  if (!view.dirty) {
    box.replaceChildren(el('p', 'muted', 'You have not made any changes yet. Drag an icon to get started.'));
    return;
  }
  const entries = Array.isArray(view.changes)
    ? view.changes
    : (view.changed || []).map((i) => ({ list: i }));
  if (!entries.length) {
    box.replaceChildren(el('p', 'muted',
      'The order or number of your pages has changed. Press Apply to iPhone to send this change to your iPhone.'));
    return;
  }
  const frag = document.createDocumentFragment();
  for (const c of entries) {
    const row = el('button', 'crow');
    row.dataset.list = c.list;
    const list = listAt(c.list);
    row.disabled = !list;
    row.append(el('div', 'chead', c.list === 0 ? 'Dock' : 'Page ' + c.list));
    const lines = [];
    if (c.added_page) lines.push('This is a new page.');
    if (c.removed_page) lines.push('This page will be deleted.');
    if (c.in && c.in.length) lines.push('Added: ' + shortNames(c.in) + '.');
    if (c.out && c.out.length) lines.push('Moved away: ' + shortNames(c.out) + '.');
    if (c.folders && c.folders.length) lines.push('Folders changed: ' + shortNames(c.folders) + '.');
    if (c.reordered && !lines.length) lines.push('The same apps, in a new order.');
    if (!lines.length) lines.push(list ? countWords(list.tiles.length, 'item') : 'Deleted');
    for (const line of lines) row.append(el('div', 'cline', line));
    frag.append(row);
  }
  box.replaceChildren(frag);
}

function showResult(answer) {
  const box = $('result');
  const parts = [];
  const a = answer || {};
  if (!a.ok) {
    parts.push(el('div', 'rbox bad', a.error || 'Something went wrong. Please try again.'));
  } else {
    const confidence = String(a.confidence || 'visible').replace(/-/g, '');
    const tone = confidence === 'visible' ? 'good' : (confidence === 'partial' || confidence === 'simulated') ? 'amber' : 'bad';
    parts.push(el('div', 'rbox ' + tone, a.message || 'Your changes have been applied.'));
  }
  const extra = Array.isArray(a.conscripted) ? a.conscripted : [];
  if (extra.length) {
    let text = 'iOS added ' + countWords(extra.length, 'app') + ' to your Home Screen that ' +
      (extra.length === 1 ? 'was' : 'were') + ' not in your layout: ' + extra.slice(0, 4).join(', ');
    text += extra.length > 4 ? ', and ' + (extra.length - 4) + ' more.' : '.';
    parts.push(el('div', 'rbox amber', text));
  }
  if (a.backup) parts.push(el('p', 'muted', 'A backup of your previous layout was saved before applying.'));
  box.replaceChildren(...parts);
}

/* ---------- selection controls and search ---------- */

function renderBar() {
  $('selectmode').setAttribute('aria-pressed', String(SELECTING));
  $('selectmode').classList.toggle('on', SELECTING);
  $('makefolder').disabled = SELECTED_TILES.size < 2;
  const info = $('selinfo');
  if (QUERY) {
    let hits = 0;
    for (const list of LISTS) for (const t of list.tiles) if (tileMatches(t)) hits++;
    info.textContent = hits === 0
      ? 'No apps match “' + QUERY_TEXT + '”.'
      : hits + (hits === 1 ? ' app matches “' : ' apps match “') + QUERY_TEXT + '”.';
  } else if (SELECTING) {
    info.textContent = SELECTED_TILES.size
      ? countWords(SELECTED_TILES.size, 'app') + ' selected.'
      : 'Click apps to select them.';
  } else {
    info.textContent = '';
  }
}

/* ---------- redrawing ---------- */

function renderAll() {
  if (!STATE) return;
  renderBar();
  renderPages();
  // The hidden region is emptied so nothing stale stays in the page.
  if (VIEW === 'all') {
    renderOverview();
    $('grid').replaceChildren();
  } else {
    renderGrid();
    $('overview').replaceChildren();
  }
  renderTray();
  renderChanges();
  fitPhone();
  requestAnimationFrame(fitPhone);
}

/* ---------- the folder sheet (read-only view of the folder) ---------- */

function folderAt(ref) {
  const list = ref && listAt(ref.list);
  const t = list && list.tiles[ref.pos];
  return t && t.kind === 'folder' ? t : null;
}

function openFolder(listIndex, pos) {
  OPEN_FOLDER = { list: listIndex, pos };
  drawFolderSheet();
}

function drawFolderSheet() {
  const folder = folderAt(OPEN_FOLDER);
  if (!folder) { closeFolder(); return; }
  $('foldername').value = folder.name || '';
  $('saveRename').disabled = true;
  const grid = $('foldergrid');
  const frag = document.createDocumentFragment();
  for (const m of folder.members || []) {
    const item = el('div', 'member');
    item.title = 'Drag to change the order.';
    const art = el('div', 'mart');
    art.append(iconEl(m.bundle, m.name, 44));
    item.append(art, el('div', 'mname', m.name || ''));
    frag.append(item);
  }
  grid.replaceChildren(frag);
  $('modal').hidden = false;
}

function closeFolder() {
  OPEN_FOLDER = null;
  $('modal').hidden = true;
}

/* ---------- wiring ---------- */

function wire() {
  wireAsk();
  $('gateretry').addEventListener('click', retry);
  $('helpconnect').addEventListener('click', () => { $('welcome').hidden = false; });
  $('welcomedone').addEventListener('click', () => {
    $('welcome').hidden = true;
    api('/api/onboarded', { seen: true }).catch(() => {});
  });
  $('viewseg').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-view]');
    if (b) setView(b.dataset.view);
  });
  $('docktoggle').addEventListener('click', () => setPref('dock', SHOW_DOCK ? 'off' : 'on'));
  $('leftpanel').addEventListener('click', () => setPref('pages', PREFS.pages === 'off' ? 'on' : 'off'));
  $('rightpanel').addEventListener('click', () => setPref('side', PREFS.side === 'off' ? 'on' : 'off'));
  $('undo').addEventListener('click', () => historyStep('undo'));
  $('redo').addEventListener('click', () => historyStep('redo'));
  $('search').addEventListener('input', (e) => {
    QUERY_TEXT = e.target.value.trim();
    QUERY = QUERY_TEXT.toLowerCase();
    renderAll();
  });
  $('pagelist').addEventListener('click', (e) => {
    const del = e.target.closest('[data-del]');
    if (del) {
      if (typeof deletePage === 'function') deletePage(Number(del.dataset.del));
      return;
    }
    const row = e.target.closest('.prow');
    if (row) listClick(Number(row.dataset.list));
  });
  $('overview').addEventListener('click', (e) => {
    const open = e.target.closest('[data-open]');
    if (open) { SELECTED = Number(open.dataset.open); setView('single'); return; }
    if (e.target.closest('.tile')) { tileClick(e); return; }
    const card = e.target.closest('.pcard');
    if (card) listClick(Number(card.dataset.list));
  });
  $('phone').addEventListener('click', tileClick);
  $('changes').addEventListener('click', (e) => {
    const row = e.target.closest('.crow');
    if (row && !row.disabled) selectList(Number(row.dataset.list), false);
  });
  $('closemodal').addEventListener('click', closeFolder);
  $('modal').addEventListener('click', (e) => { if (e.target === $('modal')) closeFolder(); });
}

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
  if (!tile || Date.now() - LAST_DRAG_END < 250) return;
  const listIndex = Number(tile.dataset.list);
  const pos = Number(tile.dataset.pos);
  const list = listAt(listIndex);
  const t = list && list.tiles[pos];
  if (!t) return;
  if (SELECTING) {
    if (t.locked) return;
    const key = listIndex + '.' + pos;
    if (SELECTED_TILES.has(key)) SELECTED_TILES.delete(key); else SELECTED_TILES.add(key);
    renderAll();
    return;
  }
  if (t.kind === 'folder') openFolder(listIndex, pos);
  else if (t.kind === 'widget' && typeof openStack === 'function') openStack(listIndex, t.slot);
}

window.addEventListener('DOMContentLoaded', () => {
  wire();
  start();
});
