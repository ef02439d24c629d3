// Editor commands: the header and toolbar actions, the sheets they open,
// the keyboard, and the hooks the native window calls. Actions whose server
// routes this build does not have answer with a refusal, which is shown as
// a toast and changes nothing.
import { $, el } from './dom.js';
import { api, client, NOT_AVAILABLE } from './api.js';
import { anySheetOpen, ask, closeTopSheet, toast } from './dialogs.js';
import { applyPrefs, savePrefs } from './prefs.js';
import { change, send, settle } from './session.js';
import { fitPhone, geometry, renderAll, renderChanges, setView, showResult } from './view.js';

/* ---------- preferences from the toolbar and Settings ---------- */

function setPref(key, value) {
  client.PREFS[key] = value;
  savePrefs();
  if (key === 'dock' || key === 'labels') renderAll();
  if (key === 'pages' || key === 'side') fitPhone();
}

/* ---------- undo and redo ---------- */

function inTextField(target) {
  const t = target || document.activeElement;
  if (!t) return false;
  return t.isContentEditable || t.tagName === 'TEXTAREA' ||
    (t.tagName === 'INPUT' && !['button', 'checkbox', 'radio'].includes(t.type));
}

function history(which) {
  return change('/api/' + which, {});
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
  const updates = el('div');
  updates.id = 'setupdates';
  about.append(updates);
  frag.append(about);
  frag.append(el('h2', '', 'This phone'));
  const phone = settingRow('', '');
  phone.querySelector('.settitle').id = 'setdevice';
  phone.querySelector('.muted').id = 'setgeometry';
  frag.append(phone);
  $('setbody').replaceChildren(frag);
}

async function openSettings() {
  const device = client.STATE && client.STATE.device;
  $('setdevice').textContent = device
    ? (device.name || 'iPhone') + ', running iOS ' + (device.ios || '?')
    : 'No iPhone is connected.';
  const g = geometry() || { cols: 4, rows: 6, dockMax: 4, folderCols: 3, folderRows: 3 };
  $('setgeometry').textContent = 'Each page holds ' + g.cols + ' × ' + g.rows + ' icons, the dock holds ' +
    g.dockMax + ', and each page of a folder holds ' + g.folderCols * g.folderRows + '.';
  applyPrefs();
  $('setmodal').hidden = false;
  const update = await api('/api/update', undefined, 'GET');
  $('setversion').textContent = update.current ? 'Corvane version ' + update.current : 'Corvane';
}

/* ---------- refresh and save ---------- */

async function refreshFromPhone() {
  if (client.STATE && client.STATE.dirty) {
    const sure = await ask({
      title: 'Refresh from your iPhone?',
      message: 'This reads the layout from your iPhone again. The changes you have made here and not applied yet will be lost, and this cannot be undone.',
      ok: 'Refresh', danger: true,
    });
    if (!sure) return;
  }
  toast('Reading the layout from your iPhone again…');
  // Refreshing discards the working layout on purpose, so it names no
  // revision. With no answer at all the state is read anyway: that read
  // says whether the editor is still there.
  const answer = await api('/api/refresh');
  await settle(answer.unreachable ? { ok: true } : answer, {
    failed: 'Your iPhone could not be read. Check that it is connected and unlocked, then try again.',
    ms: 6000,
    clearSelection: true,
    done: 'The editor now shows what is on your iPhone.',
  });
}

async function saveLayout() {
  const device = (client.STATE && client.STATE.device && client.STATE.device.name) || 'Layout';
  const today = new Date().toLocaleDateString(undefined, { day: 'numeric', month: 'short' });
  const name = await ask({
    title: 'Save this layout',
    message: 'Saving keeps a copy of the layout as it is in the editor, so you can come back to it later. Nothing is sent to your iPhone.',
    field: device + ' (' + today + ')', ok: 'Save',
  });
  if (!name) return;
  const answer = await api('/api/save', { name });
  toast(answer.ok ? answer.message : (answer.error || 'The layout could not be saved.'));
}

/* ---------- applying ---------- */

async function startApply() {
  if (!client.STATE || !client.STATE.dirty) return;
  const rev = client.REV;
  const answer = await send('/api/apply', { dry_run: true, allow_unplaced: true }, rev);
  if (!answer.ok) {
    await settle(answer, { failed: 'This layout cannot be written to your iPhone.' });
    return;
  }
  client.REVIEW_REV = rev;
  const pages = (answer.pages || []).filter((p) => p !== 0);
  const rows = [['Pages that will change', pages.length ? pages.join(', ') : 'None']];
  if ((answer.pages || []).includes(0)) rows.push(['The dock', 'Will also change']);
  rows.push(['Backup of your current layout', 'Saved before writing']);
  $('reviewbody').replaceChildren(...rows.map(([k, v]) => {
    const r = el('div', 'revrow');
    r.append(el('span', 'muted', k), el('span', '', v));
    return r;
  }));
  $('reviewmodal').hidden = false;
}

// Writes the layout the review showed: the request names the review's
// revision, so a layout changed since is refused rather than written. The
// state is read again after every answer, so the page never shows edits
// the session no longer holds.
async function applyNow() {
  $('reviewmodal').hidden = true;
  const button = $('apply');
  button.disabled = true;
  button.classList.add('applying');
  button.lastChild.textContent = 'Applying…';
  const answer = await send('/api/apply', { allow_unplaced: true }, client.REVIEW_REV);
  client.REVIEW_REV = null;
  showResult(answer);
  // Offline, nothing reached a phone: say so rather than claim it applied.
  const done = (a) => {
    const warnings = Array.isArray(a.warnings) ? a.warnings : [];
    return a.dry_run ? (warnings[0] || a.message) : (a.message || 'Your changes have been applied to your iPhone.');
  };
  await settle(answer, { reload: true, quiet: true, done });
  button.classList.remove('applying');
  button.lastChild.textContent = 'Apply to iPhone';
  renderChanges();
}

/* ---------- pages ---------- */

function addPage() {
  return change('/api/pages/add', {}, {
    failed: 'A new page could not be added.',
    select: (a) => a.index,
    done: (a) => 'Added page ' + a.index + '. Drag icons onto it, and then press Apply to iPhone.',
  });
}

// The server says first what removing the page would affect; only then is
// the user asked and the removal forced.
export async function deletePage(index) {
  if (index === 0) { toast('The dock cannot be deleted.'); return; }
  let answer = await send('/api/pages/remove', { index });
  if (!answer.ok && answer.needs_confirm) {
    const sure = await ask({ title: 'Delete page ' + index + '?', message: 'You can undo this.', ok: 'Delete Page', danger: true });
    if (!sure) return;
    answer = await send('/api/pages/remove', { index, force: true });
  }
  await settle(answer, {
    failed: 'That page could not be deleted.',
    select: () => 1,
    done: 'Deleted the page. Press Apply to iPhone to send this change to your iPhone.',
  });
}

/* ---------- saved layouts and backups ---------- */

function layoutRow(title, sub, buttons) {
  const row = el('div', 'lrow');
  const words = el('div', 'lwords');
  words.append(el('div', 'settitle', title), el('div', 'muted', sub));
  row.append(words, ...buttons);
  return row;
}

// The rows' buttons name their action and item in data attributes; the
// sheet's one listener reads them.
function rowButton(label, cls, action, index) {
  const b = el('button', 'tiny ' + cls, label);
  b.dataset.action = action;
  b.dataset.index = index;
  return b;
}

let shownSaved = [];
let shownBackups = [];

async function openLayouts() {
  shownSaved = (await api('/api/saved')).saved || [];
  shownBackups = ((await api('/api/backups')).backups || []).slice(0, 12);
  const parts = [el('h2', '', 'Saved by you'),
    el('p', 'muted', 'Opening a saved layout loads it into the editor. Nothing is sent to your iPhone until you press Apply to iPhone.')];
  if (!shownSaved.length) {
    parts.push(el('p', 'empty', 'You have not saved any layouts yet. Press Save to keep the arrangement you are working on, so you can open it again later.'));
  }
  shownSaved.forEach((s, i) => {
    parts.push(layoutRow(s.name, s.when, [rowButton('Open', '', 'open', i), rowButton('Delete', 'ghost', 'delete', i)]));
  });
  parts.push(el('h2', '', 'Backups'),
    el('p', 'muted', 'Corvane backs up your Home Screen automatically every time you apply changes. Load a backup into the editor to go back to it, then press Apply to iPhone to put it on your phone.'));
  if (!shownBackups.length) {
    parts.push(el('p', 'empty', 'There are no backups yet. One is saved automatically every time you apply changes to your iPhone.'));
  }
  shownBackups.forEach((b, i) => {
    parts.push(layoutRow(b.when, b.note || b.file, [rowButton('Load into editor', 'ghost', 'restore', i)]));
  });
  $('layoutsbody').replaceChildren(...parts);
  $('layoutmodal').hidden = false;
}

async function openSavedLayout(s) {
  const answer = await change('/api/saved/open', { path: s.path },
    { failed: 'That layout could not be opened.', clearSelection: true });
  if (!answer.ok) return;
  $('layoutmodal').hidden = true;
  if (answer.warning) toast(answer.warning, 8000); else toast(answer.message);
}

async function deleteSavedLayout(s) {
  const sure = await ask({ title: 'Delete “' + s.name + '”?', message: 'The saved layout will be removed. This cannot be undone.', ok: 'Delete', danger: true });
  if (!sure) return;
  const answer = await api('/api/saved/delete', { path: s.path });
  if (!answer.ok) { toast(answer.error || 'That layout could not be deleted.'); return; }
  openLayouts();
}

async function restoreBackup(b) {
  const answer = await change('/api/restore', { file: b.file },
    { failed: 'That backup could not be loaded.', clearSelection: true });
  if (!answer.ok) return;
  $('layoutmodal').hidden = true;
  toast(answer.message);
}

function layoutAction(e) {
  const b = e.target.closest('button[data-action]');
  if (!b) return;
  const i = Number(b.dataset.index);
  if (b.dataset.action === 'open') openSavedLayout(shownSaved[i]);
  else if (b.dataset.action === 'delete') deleteSavedLayout(shownSaved[i]);
  else if (b.dataset.action === 'restore') restoreBackup(shownBackups[i]);
}

/* ---------- selection ---------- */

function toggleSelecting() {
  client.SELECTING = !client.SELECTING;
  if (!client.SELECTING) client.SELECTED_TILES.clear();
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
    if (client.SELECTING) toggleSelecting();
    if (inTextField(e.target)) e.target.blur();
  }
}

/* ---------- wiring ---------- */

export function wireCommands() {
  buildSettings();
  // The native window's hooks: the page's only globals.
  window.CV_undo = () => historyAction('undo');
  window.CV_redo = () => historyAction('redo');
  window.CV_settings = () => { if (!anySheetOpen()) openSettings(); };

  $('undo').addEventListener('click', () => history('undo'));
  $('redo').addEventListener('click', () => history('redo'));
  $('settingsbtn').addEventListener('click', openSettings);
  $('closeset').addEventListener('click', () => { $('setmodal').hidden = true; });
  $('setmodal').addEventListener('click', (e) => {
    if (e.target === $('setmodal')) { $('setmodal').hidden = true; return; }
    const b = e.target.closest('[data-pref]');
    if (b) setPref(b.dataset.pref, b.dataset.value);
  });
  $('welcomeagain').addEventListener('click', () => {
    api('/api/onboarded', { seen: false });
    toast('The welcome screen will appear the next time you open Corvane.');
  });
  $('viewseg').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-view]');
    if (b) setView(b.dataset.view);
  });
  $('docktoggle').addEventListener('click', () => setPref('dock', client.SHOW_DOCK ? 'off' : 'on'));
  $('leftpanel').addEventListener('click', () => setPref('pages', client.PREFS.pages === 'off' ? 'on' : 'off'));
  $('rightpanel').addEventListener('click', () => setPref('side', client.PREFS.side === 'off' ? 'on' : 'off'));
  $('refresh').addEventListener('click', refreshFromPhone);
  $('save').addEventListener('click', saveLayout);
  $('saved').addEventListener('click', openLayouts);
  $('layoutsbody').addEventListener('click', layoutAction);
  $('closelayouts').addEventListener('click', () => { $('layoutmodal').hidden = true; });
  $('apply').addEventListener('click', startApply);
  $('closereview').addEventListener('click', () => { $('reviewmodal').hidden = true; });
  $('reviewgo').addEventListener('click', applyNow);
  $('addpage').addEventListener('click', addPage);
  $('organise').addEventListener('click', () => { $('sugmodal').hidden = false; });
  $('closesug').addEventListener('click', () => { $('sugmodal').hidden = true; });
  $('closestack').addEventListener('click', () => { $('stackmodal').hidden = true; });
  $('selectmode').addEventListener('click', toggleSelecting);
  for (const id of ['makefolder', 'archive', 'ungroup']) $(id).addEventListener('click', () => toast(NOT_AVAILABLE));
  document.addEventListener('keydown', onKey);
}
