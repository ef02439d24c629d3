// The layouts sheet: the layouts the user saved, to open or delete, and
// the automatic backups, to load into the editor. It is filled afresh each
// time it opens and after a delete. Nothing here writes to the phone.
import { $, el } from './dom.js';
import { api } from './api.js';
import { ask, toast } from './dialogs.js';
import { change } from './session.js';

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

// A list that could not be read says so, in the server's sentence, rather
// than passing for an empty one.
function readFailure(answer, fallback) {
  return answer.ok === false || !Array.isArray(answer[fallback.key])
    ? el('p', 'empty error', answer.error || fallback.sentence)
    : null;
}

export async function openLayouts() {
  const savedAnswer = await api('/api/saved');
  const backupsAnswer = await api('/api/backups');
  shownSaved = savedAnswer.saved || [];
  shownBackups = (backupsAnswer.backups || []).slice(0, 12);
  const savedFailed = readFailure(savedAnswer, { key: 'saved', sentence: 'Your saved layouts could not be read.' });
  const backupsFailed = readFailure(backupsAnswer, { key: 'backups', sentence: 'Your backups could not be read.' });
  const parts = [el('h2', '', 'Saved by you'),
    el('p', 'muted', 'Opening a saved layout loads it into the editor. Nothing is sent to your iPhone until you press Apply to iPhone.')];
  if (savedFailed) {
    parts.push(savedFailed);
  } else if (!shownSaved.length) {
    parts.push(el('p', 'empty', 'You have not saved any layouts yet. Press Save to keep the arrangement you are working on, so you can open it again later.'));
  }
  shownSaved.forEach((s, i) => {
    parts.push(layoutRow(s.name, s.when, [rowButton('Open', '', 'open', i), rowButton('Delete', 'ghost', 'delete', i)]));
  });
  parts.push(el('h2', '', 'Backups'),
    el('p', 'muted', 'Corvane backs up your Home Screen automatically every time you apply changes. Load a backup into the editor to go back to it, then press Apply to iPhone to put it on your phone.'));
  if (backupsFailed) {
    parts.push(backupsFailed);
  } else if (!shownBackups.length) {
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

export function closeLayouts() {
  $('layoutmodal').hidden = true;
}

export function wireLayouts() {
  $('layoutsbody').addEventListener('click', layoutAction);
  $('closelayouts').addEventListener('click', closeLayouts);
}
