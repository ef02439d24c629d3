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
  // A dangerous question starts on Cancel, so one Return never discards
  // work or deletes a page.
  if (hasField) { field.focus(); field.select(); } else if (o.danger && o.cancel) cancelBtn.focus(); else okBtn.focus();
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
  // The question dialog is one of the sheets that hold the focus; wiring
  // it wires the holding of them all.
  holdFocus();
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

// Sheets and covers from the top layer down, as style.css stacks them:
// Escape closes the topmost sheet, and the topmost holds the focus.
const LAYERS = ['palette', 'askmodal', 'welcome', 'gate', 'reviewmodal', 'stackmodal', 'sugmodal', 'setmodal',
  'layoutmodal', 'modal'];
// A sheet is open when it is not hidden. The gate is a cover, not a sheet:
// it goes when the phone is read, never by Escape.
const SHEETS = LAYERS.filter((id) => id !== 'gate');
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

/* ---------- holding the focus ---------- */

// While any layer is open, the top one keeps the focus, so Tab never
// reaches the controls behind it. The gate counts while it is not fading out.
const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]';
const openers = new Map();
const wasOpen = new Map();
// The last few elements that had the focus, newest last, with null where
// the focus went nowhere (a press on a tile): a sheet's opener is the
// newest entry outside it, even when the sheet took the focus before its
// opening was noticed.
const trail = [];

function remember(e) {
  trail.push(e);
  if (trail.length > 8) trail.shift();
}

function holderOpen(id) {
  const e = $(id);
  return !!e && !e.hidden && !(id === 'gate' && e.classList.contains('gone'));
}

function topHolder() {
  const id = LAYERS.find(holderOpen);
  return id ? $(id) : null;
}

function visible(e) {
  if (e.checkVisibility) return e.checkVisibility({ visibilityProperty: true });
  return e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
}

function focusables(box) {
  return [...box.querySelectorAll(FOCUSABLE)].filter((e) => e.tabIndex >= 0 && !e.disabled && visible(e));
}

// The dialog card itself takes the focus on opening, so no Return presses
// a button the user has not reached yet.
function card(box) {
  const c = box.querySelector('[role="dialog"], [role="alertdialog"], .gatebox') || box;
  if (!c.hasAttribute('tabindex')) c.tabIndex = -1;
  return c;
}

function usable(e) {
  return !!e && e !== document.body && e.isConnected && !e.disabled && visible(e);
}

function opened(box) {
  const opener = [...trail].reverse().find((e) => !e || !box.contains(e));
  openers.set(box.id, opener || null);
  if (!box.contains(document.activeElement)) card(box).focus({ preventScroll: true });
}

// The focus goes back to the control that opened the sheet, or into the
// sheet still open under it.
function closed(box) {
  const opener = openers.get(box.id);
  openers.delete(box.id);
  const active = document.activeElement;
  if (active && active !== document.body && !box.contains(active)) return;
  const top = topHolder();
  if (usable(opener) && (!top || top.contains(opener))) opener.focus({ preventScroll: true });
  else if (top) card(top).focus({ preventScroll: true });
  else if (active && box.contains(active)) active.blur();
}

function noticeHolders() {
  for (const id of LAYERS) {
    const open = holderOpen(id);
    if (open === wasOpen.get(id)) continue;
    wasOpen.set(id, open);
    if (open) opened($(id)); else closed($(id));
  }
}

function trapTab(e) {
  if (e.key !== 'Tab' || e.altKey || e.ctrlKey || e.metaKey) return;
  const box = topHolder();
  if (!box || $('ctxmenu').contains(document.activeElement)) return;
  e.preventDefault();
  const items = focusables(box);
  if (!items.length) { card(box).focus(); return; }
  const at = items.indexOf(document.activeElement);
  const step = e.shiftKey ? -1 : 1;
  const next = at < 0 ? (e.shiftKey ? items.length - 1 : 0) : (at + step + items.length) % items.length;
  items[next].focus();
}

function keepFocusIn(e) {
  remember(e.target);
  const box = topHolder();
  if (box && !box.contains(e.target) && !$('ctxmenu').contains(e.target)) card(box).focus({ preventScroll: true });
}

function holdFocus() {
  const watch = new MutationObserver(noticeHolders);
  for (const id of LAYERS) {
    wasOpen.set(id, false);
    if ($(id)) watch.observe($(id), { attributes: true, attributeFilter: ['hidden', 'class'] });
  }
  document.addEventListener('keydown', trapTab, true);
  document.addEventListener('focusin', keepFocusIn);
  document.addEventListener('focusout', (e) => { if (!e.relatedTarget) remember(null); });
  noticeHolders();
}
