// Reordering by dragging within one column: the page rows, and the members
// of the folder and widget-stack sheets. These are simpler than tile drags
// (pressed, moving, released) and never overlap one, except that a folder
// member carried out of its sheet is handed to the drag engine.
//
// The element moves in the column as the pointer goes, so the column always
// shows the order about to be committed, and the new index is read off the
// column itself: preview and result cannot disagree.
import { client } from './api.js';
import { renderAll } from './view.js';
import { slide } from './cells.js';
import { openFolder, openFolderTile as openFolderNow } from './folder.js';
import { busy, dragging, liftMember, markDragEnded } from './drag.js';
import { commitFolderMember, commitPageMove, commitStackOrder } from './drops.js';

const SLOP = 5;
const EXIT_MARGIN = 26;

/** The move in progress: the column, the element, where it started. */
let move = null;
let frame = 0;

function listen(on) {
  const method = on ? 'addEventListener' : 'removeEventListener';
  window[method]('pointermove', onMove, { passive: true });
  window[method]('pointerup', onUp);
  window[method]('pointercancel', onCancel);
}

function arm(e, m) {
  if (e.button !== 0 || !e.isPrimary || move || dragging() || busy()) return;
  e.preventDefault();
  move = Object.assign(m, { pointerId: e.pointerId, x0: e.clientX, y0: e.clientY, x: e.clientX, y: e.clientY, moving: false });
  listen(true);
}

function onRowPress(e) {
  const row = e.target.closest('.prow');
  if (!row || e.target.closest('.pdel') || Number(row.dataset.list) === 0) return;
  arm(e, { kind: 'row', column: row.parentElement, el: row, from: Number(row.dataset.list), vertical: true });
}

function onMemberPress(e) {
  if (e.target.closest('button')) return;
  const item = e.target.closest('.member');
  const grid = e.currentTarget;
  if (!item || item.parentElement !== grid) return;
  arm(e, {
    kind: grid.id === 'foldergrid' ? 'folder' : 'stack', column: grid, el: item,
    from: [...grid.children].indexOf(item), vertical: false,
  });
}

function onMove(e) {
  if (!move || e.pointerId !== move.pointerId) return;
  move.x = e.clientX;
  move.y = e.clientY;
  if (!move.moving) {
    if (Math.abs(move.x - move.x0) + Math.abs(move.y - move.y0) < SLOP) return;
    move.moving = true;
    move.el.classList.add('moving');
    if (move.kind === 'row') document.body.classList.add('dragging');
  }
  if (!frame) frame = requestAnimationFrame(step);
}

// One decision per frame, however fast the pointer events come.
function step() {
  frame = 0;
  const m = move;
  if (!m || !m.moving) return;
  if (m.kind === 'folder' && leftSheet(m)) { handOff(m); return; }
  const hit = document.elementFromPoint(m.x, m.y);
  const other = hit && hit.closest(m.kind === 'row' ? '.prow' : '.member');
  if (!other || other === m.el || other.parentElement !== m.column) return;
  if (m.kind === 'row' && Number(other.dataset.list) === 0) return;
  const r = other.getBoundingClientRect();
  const after = m.vertical ? m.y > r.top + r.height / 2 : m.x > r.left + r.width / 2;
  if ((after ? other.nextElementSibling : other.previousElementSibling) === m.el) return;
  slide([m.column], (c) => [...c.children], () => (after ? other.after(m.el) : other.before(m.el)));
}

// The exit counts against the visible member grid (cut to the sheet, since
// a large folder scrolls inside it), not the sheet: the sheet sits beside
// the phone, and leaving it would mean dragging away from the page aimed at.
function leftSheet(m) {
  const g = m.column.getBoundingClientRect();
  const card = m.column.closest('.card');
  const c = card ? card.getBoundingClientRect() : g;
  const left = Math.max(g.left, c.left), right = Math.min(g.right, c.right);
  const top = Math.max(g.top, c.top), bottom = Math.min(g.bottom, c.bottom);
  return m.x < left - EXIT_MARGIN || m.x > right + EXIT_MARGIN || m.y < top - EXIT_MARGIN || m.y > bottom + EXIT_MARGIN;
}

function openFolderTile() {
  const folder = openFolderNow();
  return folder ? { ref: client.OPEN_FOLDER, folder } : null;
}

// The sheet stops taking the pointer and fades, so the phone under it is
// visible and reachable; the member becomes an ordinary detached drag.
function handOff(m) {
  const open = openFolderTile();
  const member = open && (open.folder.members || []).find((x) => x.id === m.el.dataset.id);
  end();
  m.el.classList.remove('moving');
  if (!member) return;
  document.getElementById('modal').classList.add('handoff');
  liftMember({
    el: m.el, member, folder: { list: open.ref.list, pos: open.ref.pos }, folderTile: open.folder,
    pointerId: m.pointerId, x: m.x, y: m.y,
  });
}

function end() {
  const m = move;
  move = null;
  cancelAnimationFrame(frame);
  frame = 0;
  listen(false);
  document.body.classList.remove('dragging');
  return m;
}

function onUp(e) {
  if (!move || e.pointerId !== move.pointerId) return;
  const m = end();
  // Without travel the press was a click: buttons inside members and the
  // row's own click keep working.
  if (!m.moving) return;
  markDragEnded();
  m.el.classList.remove('moving');
  const at = [...m.column.children].indexOf(m.el);
  if (m.kind === 'row') {
    // The dock is always the first row, so the row's place is its page number.
    if (at < 1 || at === m.from) { renderAll(); return; }
    commitPageMove(m.from, at);
  } else if (m.kind === 'folder') {
    const open = openFolderTile();
    const member = open && (open.folder.members || []).find((x) => x.id === m.el.dataset.id);
    if (!member || at === m.from) { if (open) openFolder(open.ref.list, open.ref.pos); return; }
    commitFolderMember(open.ref, member, at);
  } else {
    if (at === m.from) { m.column.dispatchEvent(new CustomEvent('cv-sheet-redraw')); return; }
    const order = [...m.column.children].map((c) => c.dataset.id);
    commitStackOrder(Number(m.column.dataset.list), Number(m.column.dataset.slot), order)
      .then(() => m.column.dispatchEvent(new CustomEvent('cv-sheet-redraw')));
  }
}

// A cancelled pointer abandons the move without a request.
function onCancel(e) {
  if (!move || e.pointerId !== move.pointerId) return;
  const m = end();
  m.el.classList.remove('moving');
  if (m.kind === 'row') renderAll();
  else if (m.kind === 'folder') { const open = openFolderTile(); if (open) openFolder(open.ref.list, open.ref.pos); }
  else m.column.dispatchEvent(new CustomEvent('cv-sheet-redraw'));
}

export function wireReorder() {
  document.getElementById('pagelist').addEventListener('pointerdown', onRowPress);
  for (const id of ['foldergrid', 'stackgrid']) document.getElementById(id).addEventListener('pointerdown', onMemberPress);
}
