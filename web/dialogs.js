// The toast, the one question dialog and the stacking of sheets.
import { $, el } from './dom.js';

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
      if ($('askmodal').contains(document.activeElement)) document.activeElement.blur();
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
  onSheetClose('askmodal', () => askDone && askDone(undefined));
  $('askok').addEventListener('click', askConfirm);
  $('askcancel').addEventListener('click', () => askDone && askDone(undefined));
  $('askmodal').addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      if (!askDone) return;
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

// Topmost first, for Escape. A sheet is open when it is not hidden.
const SHEETS = ['askmodal', 'palette', 'reviewmodal', 'sugmodal', 'stackmodal', 'setmodal', 'layoutmodal', 'modal', 'welcome'];
const CLOSERS = new Map();

/** How a sheet closes when it needs more than hiding (forgetting what it showed). */
export function onSheetClose(id, fn) {
  CLOSERS.set(id, fn);
}

export function sheetOpen(id) {
  const e = $(id);
  return !!e && !e.hidden;
}

export function anySheetOpen() {
  return SHEETS.some(sheetOpen);
}

export function closeSheet(id) {
  const fn = CLOSERS.get(id);
  if (fn) fn(); else $(id).hidden = true;
}

// Closes the topmost open sheet and says whether one was open. The welcome
// screen counts as open but only its own button closes it.
export function closeTopSheet() {
  for (const id of SHEETS) {
    if (!sheetOpen(id)) continue;
    if (id !== 'welcome') closeSheet(id);
    return true;
  }
  return false;
}

/** A press on a sheet's backdrop (not its card) closes it. */
export function closeOnBackdrop(id) {
  $(id).addEventListener('click', (e) => { if (e.target === $(id)) closeSheet(id); });
}
