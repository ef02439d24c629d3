// The keyboard, handled by the page itself so it works in a browser too.
// The shortcuts shown in button titles (⌘R, ⌘S, ⌘O, ⌘,) belong to the
// native menu, which presses the same buttons; the page does not bind them.
import { $ } from './dom.js';
import { client } from './api.js';
import { anySheetOpen, closeTopSheet } from './dialogs.js';
import { selectList } from './view.js';
import { togglePalette } from './palette.js';
import { closeMenu, menuOpen } from './menu.js';
import { leaveSelection } from './selection.js';
import { cancelDrag, dragging } from './drag.js';

export function inTextField(target) {
  const t = target || document.activeElement;
  if (!t) return false;
  return t.isContentEditable || t.tagName === 'TEXTAREA' ||
    (t.tagName === 'INPUT' && !['button', 'checkbox', 'radio'].includes(t.type));
}

/**
 * Undo or redo, for the keyboard and the native menu alike: a text field
 * undoes its own text, an open sheet blocks the layout's history, and
 * otherwise the button is pressed when it is enabled.
 * @param {'undo'|'redo'} which
 */
export function historyAction(which) {
  if (inTextField()) {
    document.execCommand(which);
    return;
  }
  // A drag holds ids of the state drawn now, and a change under way is
  // about to replace it: a step now would name the same revision twice.
  if (anySheetOpen() || dragging() || client.BUSY) return;
  const b = $(which);
  if (!b.disabled) b.click();
}

// The next or previous list in order, the dock first, its row brought into view.
function stepList(step) {
  const lists = client.LISTS;
  const at = lists.findIndex((l) => l.index === client.SELECTED);
  const next = lists[at + step];
  if (!next) return;
  const fromRow = !!document.activeElement && !!document.activeElement.closest('.prow');
  selectList(next.index, false);
  const row = $('pagelist').querySelector('.prow[data-list="' + next.index + '"]');
  if (!row) return;
  row.scrollIntoView({ block: 'nearest' });
  // A keyboard user on the page list stays on the row of the list shown.
  if (fromRow) row.focus({ preventScroll: true });
}

// Return or Space on a page row does what a click does: shows that list.
function pressRow(e) {
  const row = e.target.classList && e.target.classList.contains('prow') ? e.target : null;
  if (!row || (e.key !== 'Enter' && e.key !== ' ') || e.metaKey || e.ctrlKey || e.altKey) return false;
  e.preventDefault();
  selectList(Number(row.dataset.list), false);
  return true;
}

const STEPS = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

function onKey(e) {
  const mod = e.metaKey || e.ctrlKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  // During a drag Escape puts the tile back and every other key waits: a
  // redraw under the pointer would leave the drop nothing to land on.
  if (dragging()) {
    e.preventDefault();
    if (key === 'Escape') cancelDrag();
    return;
  }
  if (mod && !e.altKey && key === 'k') {
    e.preventDefault();
    togglePalette();
    return;
  }
  if (mod && !e.altKey && key === 'z') {
    if (inTextField(e.target)) return;
    e.preventDefault();
    historyAction(e.shiftKey ? 'redo' : 'undo');
    return;
  }
  if (pressRow(e)) return;
  if (key === 'Escape') {
    if (menuOpen()) { closeMenu(); return; }
    if (closeTopSheet()) { e.preventDefault(); return; }
    if (client.SELECTING) leaveSelection();
    if (inTextField(e.target)) e.target.blur();
    return;
  }
  if (STEPS[key] && !mod && !e.altKey && client.STATE && !inTextField(e.target) && !anySheetOpen() && !menuOpen()) {
    e.preventDefault();
    stepList(STEPS[key]);
  }
}

export function wireKeys() {
  document.addEventListener('keydown', onKey);
  window.CV_undo = () => historyAction('undo');
  window.CV_redo = () => historyAction('redo');
}
