// Editor commands: the header and toolbar actions, the sheets, the keyboard
// and the hooks the native window calls. Loaded after app.js and sharing its
// globals. Actions whose server routes this build does not have answer with
// a refusal, which is shown as a toast and changes nothing.
'use strict';

/* ---------- sheets ---------- */

// Topmost first, for Escape.
const SHEETS = ['reviewmodal', 'sugmodal', 'stackmodal', 'setmodal', 'layoutmodal', 'modal'];

function anySheetOpen() {
  return !$('askmodal').hidden || !$('welcome').hidden || SHEETS.some((id) => !$(id).hidden);
}

function closeTopSheet() {
  for (const id of SHEETS) {
    if (!$(id).hidden) {
      if (id === 'modal') closeFolder(); else $(id).hidden = true;
      return true;
    }
  }
  return false;
}

function inTextField(target) {
  const t = target || document.activeElement;
  if (!t) return false;
  return t.isContentEditable || t.tagName === 'TEXTAREA' ||
    (t.tagName === 'INPUT' && !['button', 'checkbox', 'radio'].includes(t.type));
}

// The history action shared by the keyboard and the native menu: a text
// field undoes its own text; an open sheet blocks it.
function historyAction(which) {
  if (inTextField()) {
    document.execCommand(which);
    return;
  }
  if (anySheetOpen()) return;
  const b = $(which);
  if (!b.disabled) b.click();
}

/* ---------- settings ---------- */

const SETTING_ROWS = [
  ['Appearance'],
  ['Theme', 'Choose System to match the light or dark appearance of your Mac.', 'theme',
    [['System', ''], ['Light', 'light'], ['Dark', 'dark']]],
  ['App names under icons', 'Choose Hide to show only the icons, without their names underneath.', 'labels',
    [['Show', 'on'], ['Hide', 'off']]],
  ['Dock under every page', 'Show the dock at the bottom of each page. The dock is the same on every page.', 'dock',
    [['Show', 'on'], ['Hide', 'off']]],
  ['Page list', 'Show the list of pages on the left side of the window.', 'pages', [['Show', 'on'], ['Hide', 'off']]],
  ['Changes panel', 'Show the panel on the right side of the window. It lists your pending changes, the result of your last apply, and apps that are not on any page.',
    'side', [['Show', 'on'], ['Hide', 'off']]],
  ['Dragging'],
  ['Hold to make a folder', 'Choose how long you need to hold one app over another before the two combine into a folder.',
    'dwell', [['Fast', 'fast'], ['Normal', 'normal'], ['Slow', 'slow']]],
  ['Animation', 'When animation is off, icons jump straight to their new place instead of sliding there. System follows the Reduce Motion setting on your Mac.',
    'motion', [['System', ''], ['On', 'on'], ['Off', 'off']]],
];

function settingRow(title, text, control) {
  const row = el('div', 'setrow');
  const words = el('div', 'setwords');
  words.append(el('div', 'settitle', title), el('div', 'muted', text));
  row.append(words);
  if (control) row.append(control);
  return row;
}

function buildSettings() {
  const body = $('setbody');
  const frag = document.createDocumentFragment();
  for (const [title, text, key, values] of SETTING_ROWS) {
    if (!key) { frag.append(el('h2', '', title)); continue; }
    const seg = el('div', 'seg');
    for (const [label, value] of values) {
      const b = el('button', '', label);
      b.dataset.pref = key;
      b.dataset.value = value;
      seg.append(b);
    }
    frag.append(settingRow(title, text, seg));
  }
  frag.append(el('h2', '', 'Help'));
  const again = el('button', 'ghost tiny', 'Show again');
  again.id = 'welcomeagain';
  frag.append(settingRow('Welcome screen', 'Show the welcome screen again the next time you open Corvane.', again));
  frag.append(el('h2', '', 'About'));
  const about = settingRow('Corvane', 'See whether a newer version is available.');
  about.querySelector('.settitle').id = 'setversion';
  frag.append(about);
  frag.append(el('h2', '', 'This phone'));
  const phone = settingRow('', '');
  phone.querySelector('.settitle').id = 'setdevice';
  phone.querySelector('.muted').id = 'setgeometry';
  frag.append(phone);
  body.replaceChildren(frag);
}

function openSettings() {
  const device = STATE && STATE.device;
  $('setdevice').textContent = device
    ? (device.name || 'iPhone') + ', running iOS ' + (device.ios || '?')
    : 'No iPhone is connected.';
  const g = GEO || { cols: 4, rows: 6, dockMax: 4, folderCols: 3, folderRows: 3 };
  $('setgeometry').textContent = 'Each page holds ' + g.cols + ' × ' + g.rows + ' icons, the dock holds ' +
    g.dockMax + ', and each page of a folder holds ' + g.folderCols * g.folderRows + '.';
  applyPrefs();
  $('setmodal').hidden = false;
  api('/api/update', undefined, 'GET').then((u) => {
    $('setversion').textContent = u && u.current ? 'Corvane version ' + u.current : 'Corvane';
  }).catch(() => {});
}

/* ---------- header actions ---------- */

async function refreshFromPhone() {
  if (STATE && STATE.dirty) {
    const sure = await ask({
      title: 'Refresh from your iPhone?',
      message: 'This reads the layout from your iPhone again. The changes you have made here and not applied yet will be lost, and this cannot be undone.',
      ok: 'Refresh', danger: true,
    });
    if (!sure) return;
  }
  toast('Reading the layout from your iPhone again…');
  let answer = null;
  try { answer = await api('/api/refresh'); } catch (e) { answer = null; }
  if (answer && answer.ok === false) {
    toast(answer.error || 'Your iPhone could not be read. Check that it is connected and unlocked, then try again.', 6000);
    return;
  }
  try { await load(); } catch (e) { toast(STOPPED); return; }
  toast('The editor now shows what is on your iPhone.');
}

async function saveLayout() {
  const device = (STATE && STATE.device && STATE.device.name) || 'Layout';
  const today = new Date().toLocaleDateString(undefined, { day: 'numeric', month: 'short' });
  const name = await ask({
    title: 'Save this layout',
    message: 'Saving keeps a copy of the layout as it is in the editor, so you can come back to it later. Nothing is sent to your iPhone.',
    field: device + ' (' + today + ')', ok: 'Save',
  });
  if (!name) return;
  let answer;
  try { answer = await api('/api/save', { name }); } catch (e) { answer = { ok: false }; }
  toast(answer.ok ? answer.message : (answer.error || 'The layout could not be saved.'));
}

async function startApply() {
  if (!STATE || !STATE.dirty) return;
  let answer;
  try { answer = await api('/api/apply', { dry_run: true, allow_unplaced: true }); } catch (e) { answer = { ok: false }; }
  if (!answer.ok) {
    toast(answer.error || 'This layout cannot be written to your iPhone.');
    return;
  }
  const body = $('reviewbody');
  const pages = (answer.pages || []).filter((p) => p !== 0);
  const rows = [['Pages that will change', pages.length ? pages.join(', ') : 'None']];
  if ((answer.pages || []).includes(0)) rows.push(['The dock', 'Will also change']);
  rows.push(['Backup of your current layout', 'Saved before writing']);
  body.replaceChildren(...rows.map(([k, v]) => {
    const r = el('div', 'revrow');
    r.append(el('span', 'muted', k), el('span', '', v));
    return r;
  }));
  $('reviewmodal').hidden = false;
}

async function applyNow() {
  $('reviewmodal').hidden = true;
  const button = $('apply');
  button.disabled = true;
  button.classList.add('applying');
  button.lastChild.textContent = 'Applying…';
  let answer;
  try {
    answer = await api('/api/apply', { allow_unplaced: true });
  } catch (e) {
    answer = { ok: false, error: STOPPED };
  }
  showResult(answer);
  if (answer.ok) {
    try { await load(); } catch (e) { /* the Result panel already says it */ }
    // Offline, nothing reached a phone: say so rather than claim it applied.
    const warnings = Array.isArray(answer.warnings) ? answer.warnings : [];
    toast(answer.dry_run ? (warnings[0] || answer.message) : (answer.message || 'Your changes have been applied to your iPhone.'));
  }
  button.classList.remove('applying');
  button.lastChild.textContent = 'Apply to iPhone';
  renderChanges();
}

async function addPage() {
  let answer;
  try { answer = await api('/api/pages/add'); } catch (e) { answer = { ok: false }; }
  if (!answer.ok) { toast(answer.error || 'A new page could not be added.'); return; }
  await load();
  if (typeof answer.index === 'number') { SELECTED = answer.index; renderAll(); }
  toast('Added page ' + answer.index + '. Drag icons onto it, and then press Apply to iPhone.');
}

// The server says first what removing the page would affect; only then is
// the user asked and the removal forced.
async function deletePage(index) {
  if (index === 0) { toast('The dock cannot be deleted.'); return; }
  const remove = async (force) => {
    try { return await api('/api/pages/remove', force ? { index, force: true } : { index }); } catch (e) { return { ok: false }; }
  };
  let answer = await remove(false);
  if (!answer.ok && answer.needs_confirm) {
    const sure = await ask({ title: 'Delete page ' + index + '?', message: 'You can undo this.', ok: 'Delete Page', danger: true });
    if (!sure) return;
    answer = await remove(true);
  }
  if (!answer.ok) { toast(answer.error || 'That page could not be deleted.'); return; }
  SELECTED = 1;
  await load();
  toast('Deleted the page. Press Apply to iPhone to send this change to your iPhone.');
}

/* ---------- saved layouts and backups ---------- */

function layoutRow(title, sub, buttons) {
  const row = el('div', 'lrow');
  const words = el('div', 'lwords');
  words.append(el('div', 'settitle', title), el('div', 'muted', sub));
  row.append(words, ...buttons);
  return row;
}

function smallButton(label, cls, action) {
  const b = el('button', 'tiny ' + cls, label);
  b.addEventListener('click', action);
  return b;
}

async function openLayouts() {
  let saved = [];
  let backups = [];
  try { saved = (await api('/api/saved')).saved || []; } catch (e) { /* shown as none */ }
  try { backups = (await api('/api/backups')).backups || []; } catch (e) { /* shown as none */ }
  const body = $('layoutsbody');
  const parts = [el('h2', '', 'Saved by you'),
    el('p', 'muted', 'Opening a saved layout loads it into the editor. Nothing is sent to your iPhone until you press Apply to iPhone.')];
  if (!saved.length) {
    parts.push(el('p', 'empty', 'You have not saved any layouts yet. Press Save to keep the arrangement you are working on, so you can open it again later.'));
  }
  for (const s of saved) {
    parts.push(layoutRow(s.name, s.when, [
      smallButton('Open', '', () => openSavedLayout(s)),
      smallButton('Delete', 'ghost', () => deleteSavedLayout(s)),
    ]));
  }
  parts.push(el('h2', '', 'Backups'),
    el('p', 'muted', 'Corvane backs up your Home Screen automatically every time you apply changes. Load a backup into the editor to go back to it, then press Apply to iPhone to put it on your phone.'));
  if (!backups.length) {
    parts.push(el('p', 'empty', 'There are no backups yet. One is saved automatically every time you apply changes to your iPhone.'));
  }
  for (const b of backups.slice(0, 12)) {
    parts.push(layoutRow(b.when, b.note || b.file, [smallButton('Load into editor', 'ghost', () => restoreBackup(b))]));
  }
  body.replaceChildren(...parts);
  $('layoutmodal').hidden = false;
}

async function openSavedLayout(s) {
  let answer;
  try { answer = await api('/api/saved/open', { path: s.path }); } catch (e) { answer = { ok: false }; }
  if (!answer.ok) { toast(answer.error || 'That layout could not be opened.'); return; }
  $('layoutmodal').hidden = true;
  await load();
  if (answer.warning) toast(answer.warning, 8000); else toast(answer.message);
}

async function deleteSavedLayout(s) {
  const sure = await ask({ title: 'Delete “' + s.name + '”?', message: 'The saved layout will be removed. This cannot be undone.', ok: 'Delete', danger: true });
  if (!sure) return;
  let answer;
  try { answer = await api('/api/saved/delete', { path: s.path }); } catch (e) { answer = { ok: false }; }
  if (!answer.ok) { toast(answer.error || 'That layout could not be deleted.'); return; }
  openLayouts();
}

async function restoreBackup(b) {
  let answer;
  try { answer = await api('/api/restore', { file: b.file }); } catch (e) { answer = { ok: false }; }
  if (!answer.ok) { toast(answer.error || 'That backup could not be loaded.'); return; }
  $('layoutmodal').hidden = true;
  await load();
  toast(answer.message);
}

function toggleSelecting() {
  SELECTING = !SELECTING;
  if (!SELECTING) SELECTED_TILES.clear();
  renderAll();
}

/* ---------- keyboard ---------- */

function onKey(e) {
  const mod = e.metaKey || e.ctrlKey;
  if (mod && !e.altKey && (e.key === 'z' || e.key === 'Z')) {
    if (inTextField(e.target)) return;
    e.preventDefault();
    historyAction(e.shiftKey ? 'redo' : 'undo');
    return;
  }
  if (e.key === 'Escape') {
    if (!$('askmodal').hidden) return;
    if (closeTopSheet()) { e.preventDefault(); return; }
    if (SELECTING) toggleSelecting();
    if (inTextField(e.target)) e.target.blur();
  }
}

/* ---------- hooks for the native window ---------- */

window.CV_undo = () => historyAction('undo');
window.CV_redo = () => historyAction('redo');
window.CV_settings = () => { if (!anySheetOpen()) openSettings(); };

/* ---------- wiring ---------- */

window.addEventListener('DOMContentLoaded', () => {
  buildSettings();
  $('settingsbtn').addEventListener('click', openSettings);
  $('closeset').addEventListener('click', () => { $('setmodal').hidden = true; });
  $('setmodal').addEventListener('click', (e) => {
    if (e.target === $('setmodal')) { $('setmodal').hidden = true; return; }
    const b = e.target.closest('[data-pref]');
    if (b) setPref(b.dataset.pref, b.dataset.value);
  });
  $('welcomeagain').addEventListener('click', () => {
    api('/api/onboarded', { seen: false }).catch(() => {});
    toast('The welcome screen will appear the next time you open Corvane.');
  });
  $('refresh').addEventListener('click', refreshFromPhone);
  $('save').addEventListener('click', saveLayout);
  $('saved').addEventListener('click', openLayouts);
  $('closelayouts').addEventListener('click', () => { $('layoutmodal').hidden = true; });
  $('apply').addEventListener('click', startApply);
  $('closereview').addEventListener('click', () => { $('reviewmodal').hidden = true; });
  $('reviewgo').addEventListener('click', applyNow);
  $('addpage').addEventListener('click', addPage);
  $('organise').addEventListener('click', () => { $('sugmodal').hidden = false; });
  $('closesug').addEventListener('click', () => { $('sugmodal').hidden = true; });
  $('closestack').addEventListener('click', () => { $('stackmodal').hidden = true; });
  $('selectmode').addEventListener('click', toggleSelecting);
  $('makefolder').addEventListener('click', () => toast(NOT_AVAILABLE));
  $('archive').addEventListener('click', () => toast(NOT_AVAILABLE));
  $('ungroup').addEventListener('click', () => toast(NOT_AVAILABLE));
  document.addEventListener('keydown', onKey);
});
