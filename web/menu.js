// The context menu: the tile menu over a tile in any view, the page menu
// over a page row. Each item presses a control or calls a function the
// page already has; a control that is disabled gives a disabled item.
import { $, el } from './dom.js';
import { client, listAt, widgetLabel } from './api.js';
import { selectList } from './view.js';
import { change, onAdopt, sendOp } from './session.js';
import { freeCells, cellsOf } from './capacity.js';
import { isSelected, selectionSize, selectedIds, pickTile, clearSelection, canMakeFolder, makeFolder } from './selection.js';
import { openFolder, takeApart } from './folder.js';
import { openStack, duplicateWidget, removeWidget } from './stack.js';
import { deletePage, sortPage, isPinned, setPinned } from './pages.js';
import { openOrganise } from './organise.js';
import { removeFromHome } from './remove.js';

/**
 * @typedef {{label: string, run?: () => void, disabled?: boolean, danger?: boolean}
 *   | {separator: true} | {heading: string}} MenuItem
 */

const item = (label, run, opts = {}) => Object.assign({ label, run }, opts);
const listName = (i) => (i === 0 ? 'The dock' : 'Page ' + i);

function moveItems(listIndex, pos, t) {
  // The ids below were read from this revision, and the request says so.
  const rev = client.REV;
  const carried = isSelected(listIndex, pos) && selectionSize() >= 2;
  const items = [{ separator: true },
    { heading: carried ? 'Move ' + selectionSize() + ' icons to' : 'Move to' }];
  const need = carried ? selectionSize() : cellsOf(t);
  for (const list of client.LISTS) {
    if (list.index === listIndex) continue;
    const full = freeCells(list.index) < need;
    const to = list.index === 0 ? 'the dock' : 'page ' + list.index;
    const run = carried
      ? () => sendOp({ op: 'move_many', many: selectedIds(), list: list.index, at: -1 },
        { rev, clearSelection: true, done: 'Moved ' + need + ' icons to ' + to + '.' })
      : () => sendOp({ op: 'move', from: t.id, list: list.index, at: -1 }, { rev, done: 'Moved ' + t.name + ' to ' + to + '.' });
    items.push(item(listName(list.index) + (full ? ' (full)' : ''), run, { disabled: full }));
  }
  return items;
}

const SIZE_WORDS = { small: 'Small', medium: 'Medium', large: 'Large' };

// A widget's sizes; the server checks the page has room for a larger one.
function sizeItems(listIndex, t) {
  const name = widgetLabel(t).name || '';
  const items = [{ separator: true }, { heading: 'Size' }];
  for (const [size, word] of Object.entries(SIZE_WORDS)) {
    const run = () => change('/api/widgets/resize', { list: listIndex, slot: t.slot, size },
      { reload: true, done: 'Made ' + name + ' ' + size + '.' });
    items.push(item(word + (t.size === size ? ' (now)' : ''), run, { disabled: t.size === size }));
  }
  return items;
}

/** @returns {MenuItem[]|null} null when the tile takes no menu */
export function tileMenu(listIndex, pos) {
  const t = listAt(listIndex) && listAt(listIndex).tiles[pos];
  if (!t) return null;
  if (t.kind === 'widget') {
    const items = [{ heading: widgetLabel(t).name }];
    if (t.stack > 1) items.push(item('Open stack (' + t.stack + ')', () => openStack(listIndex, t.slot)));
    items.push(item('Duplicate', () => duplicateWidget(listIndex, t)),
      item('Remove', () => removeWidget(listIndex, t), { danger: true }));
    return items.concat(sizeItems(listIndex, t));
  }
  if (t.locked) return null;
  const items = [{ heading: t.name || '' }];
  if (t.kind === 'folder') {
    items.push(item('Open (' + (t.members || []).length + ' apps)', () => openFolder(listIndex, pos)),
      item('Take Folder Apart', () => { openFolder(listIndex, pos); takeApart(); }));
  }
  // A web clip moves alone: the selection carries apps and folders.
  if (t.kind !== 'other') items.push(item(isSelected(listIndex, pos) ? 'Deselect' : 'Select', () => pickTile(listIndex, pos)));
  if (t.kind === 'app' && t.bundle) {
    const pinned = isPinned(t.bundle);
    items.push(item(pinned ? 'Allow in folders' : 'Always keep out of folders', () => setPinned(t.bundle, t.name, !pinned)));
  }
  const carried = isSelected(listIndex, pos) && selectionSize() >= 2;
  if (carried) {
    items.push(item('New folder from ' + selectionSize() + ' selected', makeFolder, { disabled: !canMakeFolder() }),
    item('Clear selection', clearSelection));
  }
  if (t.kind === 'app') {
    // The ids are read from this revision, and the request says so.
    const rev = client.REV;
    items.push(item('Remove from Home Screen', () => removeFromHome(t, { all: carried, rev }), { danger: true }));
  }
  return items.concat(moveItems(listIndex, pos, t));
}

// An app on no page: placed at the end of the current page or another,
// or kept out of folders.
export function trayMenu(bundle) {
  const app = ((client.STATE && client.STATE.unplaced) || []).find((a) => a.bundle === bundle);
  if (!app) return null;
  const name = app.name || app.bundle;
  const place = (list) => () => sendOp({ op: 'place', app: app.bundle, list, at: -1 },
    { done: 'Placed ' + name + ' on ' + (list === 0 ? 'the dock' : 'page ' + list) + '.' });
  const current = client.SELECTED;
  const items = [{ heading: name },
    item('Place on the current page', place(current), { disabled: current === 0 || freeCells(current) < 1 })];
  for (const list of client.LISTS) {
    if (list.is_dock || list.index === current) continue;
    const full = freeCells(list.index) < 1;
    items.push(item('Place on page ' + list.index + (full ? ' (full)' : ''), place(list.index), { disabled: full }));
  }
  const pinned = isPinned(app.bundle);
  items.push({ separator: true },
    item(pinned ? 'Allow in folders' : 'Keep out of folders', () => setPinned(app.bundle, name, !pinned)));
  return items;
}

/** @returns {MenuItem[]} */
export function pageMenu(index) {
  if (index === 0) return [{ heading: 'The dock' }, item('Show', () => selectList(0, true))];
  return [{ heading: 'Page ' + index },
    item('Show', () => selectList(index, true)),
    item('Sort A–Z', () => sortPage(index, 'alphabetical')),
    item('Sort by color', () => sortPage(index, 'colour')),
    item('Organize into folders…', () => { selectList(index, true); openOrganise('category', 'page'); },
      { disabled: $('organise').disabled }),
    { separator: true },
    item('Delete page…', () => deletePage(index), { danger: true })];
}

/* ---------- showing it ---------- */

let shown = [];
/** What the menu was opened over: focus goes back there when it closes. */
let opener = null;

export function menuOpen() {
  return !$('ctxmenu').hidden;
}

// Focus goes back to the row or tile the menu was opened from, or, when a
// redraw replaced it, to what is drawn in its place now.
function returnFocus(from) {
  if (!from) return;
  let target = from;
  if (!from.isConnected) {
    const sel = from.classList.contains('prow')
      ? '.prow[data-list="' + from.dataset.list + '"]'
      : from.classList.contains('titem') ? '#tray .titem[data-bundle="' + from.dataset.bundle + '"]'
      : '.tile[data-list="' + from.dataset.list + '"][data-pos="' + from.dataset.pos + '"]';
    target = document.querySelector(sel);
  }
  if (target && typeof target.focus === 'function') target.focus({ preventScroll: true });
}

/**
 * Closes the menu. Focus returns to its opener unless `keepFocus` (an
 * item is about to open a sheet, which takes the focus itself).
 */
export function closeMenu(keepFocus) {
  const box = $('ctxmenu');
  const was = !box.hidden;
  box.hidden = true;
  shown = [];
  const from = opener;
  opener = null;
  if (box.contains(document.activeElement)) document.activeElement.blur();
  if (was && keepFocus !== true) returnFocus(from);
}

function enabledButtons() {
  return [...$('ctxmenu').querySelectorAll('button:not(:disabled)')];
}

/**
 * Opens the menu at the pointer, kept 6 px inside the window; `from` is
 * the element it was opened over.
 */
export function showMenu(items, x, y, from) {
  const box = $('ctxmenu');
  shown = items;
  opener = from || null;
  box.replaceChildren(...items.map((it, i) => {
    if (it.separator) return el('div', 'msep');
    if (it.heading !== undefined) return el('div', 'mhead', it.heading);
    const b = el('button', it.danger ? 'mitem danger' : 'mitem', it.label);
    b.setAttribute('role', 'menuitem');
    b.dataset.item = i;
    b.disabled = !!it.disabled;
    return b;
  }));
  box.hidden = false;
  const w = box.offsetWidth, h = box.offsetHeight;
  box.style.left = Math.max(6, Math.min(x, window.innerWidth - w - 6)) + 'px';
  box.style.top = Math.max(6, Math.min(y, window.innerHeight - h - 6)) + 'px';
  const first = enabledButtons()[0];
  if (first) first.focus(); else box.focus();
}

// The menu of a tile, page row or tray app, and the element it belongs to.
function menuOf(target) {
  const tile = target.closest('.tile');
  if (tile && tile.dataset.list !== undefined) return { items: tileMenu(Number(tile.dataset.list), Number(tile.dataset.pos)), from: tile };
  const row = target.closest('.prow');
  if (row) return { items: pageMenu(Number(row.dataset.list)), from: row };
  const app = target.closest('#tray .titem');
  if (app) return { items: trayMenu(app.dataset.bundle), from: app };
  return { items: null, from: null };
}

/** When a key last opened a menu: the contextmenu event the same key may send is not a second opening. */
let keyOpened = 0;

function onContextMenu(e) {
  const t = e.target;
  if (t.closest('input, textarea, [contenteditable="true"]')) return;
  e.preventDefault();
  if (menuOpen() && Date.now() - keyOpened < 400) return;
  closeMenu(true);
  // While a change is on its way, the ids a menu would read are about to
  // be replaced.
  if (!client.STATE || client.BUSY) return;
  const { items, from } = menuOf(t);
  if (items) showMenu(items, e.clientX, e.clientY, from);
}

/** Opens the menu of a focused tile, row or tray app beside it (the context-menu key, Shift+F10). */
export function openMenuFor(target) {
  closeMenu(true);
  if (!client.STATE || client.BUSY) return;
  const { items, from } = menuOf(target);
  if (!items) return;
  const r = from.getBoundingClientRect();
  keyOpened = Date.now();
  showMenu(items, r.left + r.width / 2, r.top + r.height / 2, from);
}

function onMenuKey(e) {
  if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); closeMenu(); return; }
  if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
  e.preventDefault();
  e.stopPropagation();
  const buttons = enabledButtons();
  if (!buttons.length) return;
  const at = buttons.indexOf(document.activeElement);
  const step = e.key === 'ArrowDown' ? 1 : -1;
  buttons[(at + step + buttons.length) % buttons.length].focus();
}

// The widget tools' "⋯" and Size buttons open the widget's menu there.
function onToolMenu(e) {
  const b = e.target.closest && e.target.closest('[data-wtool="more"], [data-wtool="size"]');
  if (!b) return;
  e.stopPropagation();
  e.preventDefault();
  const tile = b.closest('.tile');
  if (!tile || !client.STATE || client.BUSY) return;
  const listIndex = Number(tile.dataset.list);
  const t = listAt(listIndex) && listAt(listIndex).tiles[Number(tile.dataset.pos)];
  if (!t || t.kind !== 'widget') return;
  const items = b.dataset.wtool === 'size' ? sizeItems(listIndex, t).slice(1) : tileMenu(listIndex, Number(tile.dataset.pos));
  const r = b.getBoundingClientRect();
  closeMenu(true);
  showMenu(items, r.left, r.bottom + 4, tile);
}

export function wireMenu() {
  document.addEventListener('contextmenu', onContextMenu);
  document.addEventListener('click', onToolMenu, true);
  const box = $('ctxmenu');
  box.addEventListener('keydown', onMenuKey);
  box.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-item]');
    if (!b || b.disabled || client.BUSY) return;
    const it = shown[Number(b.dataset.item)];
    closeMenu();
    if (it && it.run) it.run();
  });
  document.addEventListener('pointerdown', (e) => { if (menuOpen() && !box.contains(e.target)) closeMenu(true); }, true);
  window.addEventListener('blur', () => closeMenu(true));
  window.addEventListener('resize', () => closeMenu(true));
  // Its items hold ids of the state it was opened on.
  onAdopt(() => closeMenu());
}
