// The toast, the one question dialog, the stacking of sheets, and the
// folder sheet.
import { $, el } from './dom.js';
import { client, listAt } from './api.js';
import { iconEl } from './icons.js';

/* ---------- toast ---------- */

let toastTimer = 0;
// One line at the bottom; a new toast replaces the old and restarts its timer.
export function toast(message, ms) {
  const box = $('toast');
  box.textContent = message;
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { box.hidden = true; }, ms || 2600);
}

/* ---------- the question dialog ---------- */

let askDone = null;

/**
 * One dialog for every question the editor asks. Resolves to the trimmed
 * text (with a field) or true when confirmed, and to undefined when
 * cancelled; a new question cancels one still open.
 * @param {{title?: string, message?: string, field?: string, placeholder?: string,
 *          ok?: string, cancel?: string|null, danger?: boolean}} opts
 * @returns {Promise<string|true|undefined>}
 */
export function ask(opts) {
  const o = Object.assign({ title: '', message: '', ok: 'OK', cancel: 'Cancel', danger: false }, opts);
  if (askDone) askDone(undefined);
  $('asktitle').textContent = o.title;
  const paragraphs = String(o.message).split(/\n\s*\n/).filter((p) => p.trim());
  $('askmsg').replaceChildren(...paragraphs.map((p) => el('p', '', p.trim())));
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

// With a field, an empty text keeps the dialog open.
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

export function wireAsk() {
  $('askok').addEventListener('click', askConfirm);
  $('askcancel').addEventListener('click', () => askDone && askDone(undefined));
  $('askmodal').addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      if (askDone) askDone(undefined);
      return;
    }
    if (e.key !== 'Enter') return;
    const t = e.target;
    if (t === $('askfield') || t === $('askok') || t.classList.contains('ask')) {
      e.preventDefault();
      askConfirm();
    }
  });
}

/* ---------- sheets ---------- */

// Topmost first, for Escape.
const SHEETS = ['reviewmodal', 'sugmodal', 'stackmodal', 'setmodal', 'layoutmodal', 'modal'];

export function anySheetOpen() {
  return !$('askmodal').hidden || !$('welcome').hidden || SHEETS.some((id) => !$(id).hidden);
}

export function closeTopSheet() {
  for (const id of SHEETS) {
    if (!$(id).hidden) {
      if (id === 'modal') closeFolder(); else $(id).hidden = true;
      return true;
    }
  }
  return false;
}

/* ---------- the folder sheet ---------- */

function folderAt(ref) {
  const list = ref && listAt(ref.list);
  const t = list && list.tiles[ref.pos];
  return t && t.kind === 'folder' ? t : null;
}

export function openFolder(listIndex, pos) {
  client.OPEN_FOLDER = { list: listIndex, pos };
  drawFolderSheet();
}

// Looks the folder up again at its remembered place and closes when none
// is there any more, rather than show controls that address a missing tile.
function drawFolderSheet() {
  const folder = folderAt(client.OPEN_FOLDER);
  if (!folder) { closeFolder(); return; }
  $('foldername').value = folder.name || '';
  $('saveRename').disabled = true;
  const frag = document.createDocumentFragment();
  for (const [i, m] of (folder.members || []).entries()) {
    const item = el('div', 'member');
    item.dataset.id = m.id || '';
    item.dataset.index = i;
    item.title = 'Drag to change the order.';
    const art = el('div', 'mart');
    art.append(iconEl(m.bundle, m.name, 44));
    item.append(art, el('div', 'mname', m.name || ''));
    frag.append(item);
  }
  $('foldergrid').replaceChildren(frag);
  $('modal').hidden = false;
}

export function closeFolder() {
  client.OPEN_FOLDER = null;
  $('modal').hidden = true;
}
