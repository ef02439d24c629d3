// Moving by keyboard. The phone's grid, its dock and the "Not on any page"
// list are one tab stop each, the arrow keys moving the focus among their
// items (roving focus); Enter opens a folder or stack, the context-menu key
// and Shift+F10 open the focused item's menu, Ctrl+Arrow moves the focused
// item one place (Ctrl+Shift+Arrow to the next or previous list), Space
// picks it for the selection, and Alt+Up/Down moves a focused page row.
// Moves are announced in a polite live region.
//
// The focus is kept by identity (tileKey), so it follows its item through
// the redraw a move's answer brings, and comes back after a sheet or a
// menu closes.
import { $ } from './dom.js';
import { client, listAt, tileKey } from './api.js';
import { selectList } from './view.js';
import { sendOp, change } from './session.js';
import { toast } from './dialogs.js';
import { cellsOf, freeCells, fullMessage, slotOf } from './capacity.js';
import { openFolder } from './folder.js';
import { openStack } from './stack.js';
import { toggleTile } from './selection.js';
import { openMenuFor } from './menu.js';
import { commitPageMove } from './drops.js';

/** What holds the keyboard's place: the item's identity and its region. */
let kept = null;  // {region: 'grid'|'dock'|'tray', key: string}

const REGIONS = { grid: () => $('grid'), dock: () => document.querySelector('#phone .dockbar'), tray: () => $('tray') };
const ITEM = '.tile, .titem';

function regionOf(node) {
  if (!node || !node.closest) return null;
  if (node.closest('#tray')) return 'tray';
  if (node.closest('#phone .dockbar')) return 'dock';
  if (node.closest('#grid')) return 'grid';
  return null;
}

function keyOf(item) {
  if (item.classList.contains('titem')) return 'b:' + item.dataset.bundle;
  const list = Number(item.dataset.list), pos = Number(item.dataset.pos);
  const l = listAt(list);
  const t = l && l.tiles[pos];
  return t ? tileKey(t, list, pos) : null;
}

function itemsOf(region) {
  const box = REGIONS[region]();
  return box ? [...box.querySelectorAll(':scope > ' + ITEM.split(', ').join(', :scope > '))] : [];
}

function findKept(region, key) {
  return itemsOf(region).find((i) => keyOf(i) === key) || null;
}

// One tab stop per region: the kept item, else the first.
function rove() {
  for (const region of Object.keys(REGIONS)) {
    const items = itemsOf(region);
    if (!items.length) continue;
    const chosen = (kept && kept.region === region && findKept(region, kept.key)) || items[0];
    for (const i of items) i.tabIndex = i === chosen ? 0 : -1;
  }
}

function focusItem(item) {
  const region = regionOf(item);
  for (const i of itemsOf(region)) i.tabIndex = i === item ? 0 : -1;
  kept = { region, key: keyOf(item) };
  item.focus();
}

// After a redraw, the focus goes back to the kept item when the redraw
// took it away (the element it was on is gone).
function afterDraw() {
  rove();
  if (!kept || !wantFocus) return;
  const active = document.activeElement;
  if (active && active !== document.body && active.isConnected) return;
  const item = findKept(kept.region, kept.key) || itemsOf(kept.region)[0];
  if (item) item.focus({ preventScroll: true });
}

/** Set while the keyboard is being used on the phone: a redraw may give the focus back. */
let wantFocus = false;

/* ---------- focus movement ---------- */

// The item nearest in the arrow's direction, by drawn boxes, so widgets
// spanning several cells are stepped over as they look.
function neighbour(item, key) {
  const items = itemsOf(regionOf(item));
  const at = items.indexOf(item);
  if (key === 'ArrowRight') return items[at + 1] || null;
  if (key === 'ArrowLeft') return items[at - 1] || null;
  const from = item.getBoundingClientRect();
  const cx = from.left + from.width / 2;
  const down = key === 'ArrowDown';
  let best = null;
  let bestScore = Infinity;
  for (const other of items) {
    if (other === item) continue;
    const r = other.getBoundingClientRect();
    const dy = down ? r.top - from.bottom : from.top - r.bottom;
    if (dy < -2) continue;
    const score = dy * 4 + Math.abs(r.left + r.width / 2 - cx);
    if (score < bestScore) { bestScore = score; best = other; }
  }
  return best;
}

/* ---------- moves ---------- */

const listWords = (list) => (list === 0 ? 'the dock' : 'page ' + list);

/** Says `text` through the polite live region. */
export function announce(text) {
  const box = $('announce');
  // Emptied first so the same sentence twice is read twice.
  box.textContent = '';
  requestAnimationFrame(() => { box.textContent = text; });
}

// Where the item with `key` is drawn now, 1-based, for the announcement.
function placeOf(key) {
  for (const l of client.LISTS) {
    const pos = l.tiles.findIndex((t, p) => tileKey(t, l.index, p) === key);
    if (pos >= 0) return { list: l.index, pos };
  }
  return null;
}

async function sendMove(t, list, body, key) {
  const name = t.name || '';
  const answer = t.kind === 'widget'
    ? await change('/api/widgets/move', body, { reload: true })
    : await sendOp(Object.assign({ op: 'move', from: t.id }, body));
  if (!answer.ok) return;
  const at = placeOf(key);
  if (!at) return;
  if (at.list !== client.SELECTED && at.list !== 0) selectList(at.list, false);
  kept = { region: at.list === 0 && client.SELECTED !== 0 ? 'dock' : 'grid', key };
  afterDraw();
  const item = findKept(kept.region, key);
  if (item) item.focus();
  announce('Moved ' + name + ' to ' + listWords(at.list) + ', position ' + (at.pos + 1) + '.');
}

// Ctrl+Arrow: one place along the list (a row up or down); the ids name
// tiles of the revision drawn now.
function moveWithin(list, pos, t, key) {
  const tiles = listAt(list).tiles;
  const cols = list === 0 ? 1 : colsOf();
  const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -cols, ArrowDown: cols }[key];
  const to = Math.max(0, Math.min(tiles.length - 1, pos + step));
  if (to === pos) return null;
  if (t.kind === 'widget') {
    const target = tiles[to];
    // The route counts after the widget is lifted: the slot the tile
    // passed over has now, either way.
    const at = target.kind === 'widget' ? target.slot : slotOf(target.id);
    return { list, slot: t.slot, to: list, at };
  }
  // `to` names the tile the moved one goes before; past the end, none.
  const before = to > pos ? tiles[to + 1] : tiles[to];
  return before ? { to: before.id, list, at: -1 } : { list, at: -1 };
}

function colsOf() {
  const g = getComputedStyle($('grid')).gridTemplateColumns.split(' ').filter((s) => s.endsWith('px'));
  return g.length || 4;
}

function moveToList(list, t, step) {
  const lists = client.LISTS;
  const at = lists.findIndex((l) => l.index === list);
  const next = lists[at + step];
  if (!next) return null;
  if (t.kind === 'widget' && next.index === 0) { toast('Widgets cannot go in the dock.'); return 'refused'; }
  if (freeCells(next.index) < cellsOf(t)) { toast(fullMessage(next.index)); return 'refused'; }
  if (t.kind === 'widget') return { list, slot: t.slot, to: next.index, at: -1 };
  return { list: next.index, at: -1 };
}

function moveKey(e, item) {
  const list = Number(item.dataset.list), pos = Number(item.dataset.pos);
  const l = listAt(list);
  const t = l && l.tiles[pos];
  if (!t || (t.locked && t.kind !== 'widget')) return;
  const key = tileKey(t, list, pos);
  const step = e.key === 'ArrowRight' || e.key === 'ArrowDown' ? 1 : -1;
  const body = e.shiftKey ? moveToList(list, t, step) : moveWithin(list, pos, t, e.key);
  if (!body || body === 'refused') return;
  wantFocus = true;
  sendMove(t, list, body, key);
}

/* ---------- keys ---------- */

function onItemKey(e) {
  const item = e.target.closest && e.target.closest(ITEM);
  if (!item || item !== e.target || !regionOf(item) || client.BUSY) return;
  const arrows = ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'];
  const handled = () => { e.preventDefault(); e.stopPropagation(); };
  wantFocus = true;
  kept = { region: regionOf(item), key: keyOf(item) };
  if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
    handled();
    openMenuFor(item);
    return;
  }
  if (arrows.includes(e.key) && (e.ctrlKey || e.metaKey) && !e.altKey && item.classList.contains('tile')) {
    handled();
    moveKey(e, item);
    return;
  }
  if (arrows.includes(e.key) && !e.ctrlKey && !e.metaKey && !e.altKey) {
    handled();
    const next = neighbour(item, e.key);
    if (next) focusItem(next);
    return;
  }
  if (!item.classList.contains('tile') || e.ctrlKey || e.metaKey || e.altKey) return;
  const list = Number(item.dataset.list), pos = Number(item.dataset.pos);
  const t = listAt(list) && listAt(list).tiles[pos];
  if (!t) return;
  if (e.key === 'Enter') {
    if (t.kind === 'folder') { handled(); openFolder(list, pos); }
    else if (t.kind === 'widget' && t.stack > 1) { handled(); openStack(list, t.slot); }
    return;
  }
  if (e.key === ' ' && (t.kind === 'app' || t.kind === 'folder') && !t.locked) {
    handled();
    if (!client.SELECTING) client.SELECTING = true;
    toggleTile(list, pos);
  }
}

// Alt+Up/Down on a focused page row moves that page.
function onRowKey(e) {
  const row = e.target.classList && e.target.classList.contains('prow') ? e.target : null;
  if (!row || !e.altKey || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') || client.BUSY) return;
  e.preventDefault();
  e.stopPropagation();
  const from = Number(row.dataset.list);
  const to = from + (e.key === 'ArrowDown' ? 1 : -1);
  if (from < 1 || to < 1 || to >= client.LISTS.length) return;
  commitPageMove(from, to).then((a) => {
    if (!a || !a.ok) return;
    const moved = $('pagelist').querySelector('.prow[data-list="' + to + '"]');
    if (moved) moved.focus();
    announce('Moved page ' + from + ' to position ' + to + '.');
  });
}

// A sheet or menu that closes with the focus nowhere gives it back to the
// item the keyboard was on.
function watchSheets() {
  const seen = new MutationObserver(() => {
    if (!kept || !wantFocus) return;
    const active = document.activeElement;
    if (active && active !== document.body && active.isConnected && active.offsetParent !== null) return;
    const item = findKept(kept.region, kept.key);
    if (item) item.focus({ preventScroll: true });
  });
  for (const sheet of document.querySelectorAll('.sheet, #ctxmenu')) seen.observe(sheet, { attributes: true, attributeFilter: ['hidden'] });
}

export function wireKeyMoves() {
  for (const id of ['phone', 'tray']) $(id).addEventListener('keydown', onItemKey);
  $('pagelist').addEventListener('keydown', onRowKey);
  // A pointer press on the page means the keyboard is not being followed.
  document.addEventListener('pointerdown', () => { wantFocus = false; }, true);
  document.addEventListener('focusin', (e) => {
    const item = e.target.closest && e.target.closest(ITEM);
    if (item && regionOf(item) && item === e.target) kept = { region: regionOf(item), key: keyOf(item) };
  });
  document.addEventListener('cv-drawn', afterDraw);
  watchSheets();
}
