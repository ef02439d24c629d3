// The drag engine: icons, folders and widgets carried between cells, pages
// and the dock; apps from the tray and out of the folder sheet; a selection
// carried together; one app held over another to make or fill a folder.
// Pointer events only (mouse, trackpad and touch alike), never the
// browser's own drag and drop.
//
// Every frame a drag answers where the carried thing would land, and
// answering moves the icons, which changes the question: the gap opens,
// another icon slides under the pointer, which suggests another gap. What
// stops that loop:
//  1. the pointer is tested against settled boxes (measured with running
//     slides taken out), never against what is on screen mid-slide;
//  2. when the cell nearest the pointer is the landing slot, nothing moves;
//  3. a side is chosen with a dead band around the cell's midline;
//  4. a press lifts only after the pointer has travelled;
//  5. one decision per lattice cell entered, and a position the layout just
//     pushed the pointer off is not taken back before real travel.
//
// Pointer handlers only record positions; one animation frame per drag
// tests the target and animates. What a drop sends is drops.js's.
import { el } from './dom.js';
import { client, listAt } from './api.js';
import { renderAll } from './view.js';
import { motionReduced } from './prefs.js';
import { cellKey, latticeOf, measure, nearest, overIcon, slide } from './cells.js';
import { reopenFolder } from './folder.js';
import { slotFootprint, sendDrop } from './drops.js';
import { isSelected, selectedTiles, selectionToCarry, toggleTile } from './selection.js';
import { onAdopt } from './session.js';
import { carriesOnlyApps, dropOnTray } from './remove.js';
import { cellsOf, freeCells, fullMessage } from './capacity.js';
import { toast } from './dialogs.js';

export const LIFT_SLOP = 4;
export const ARM_MS = 110;
export const HOVER_SPEED = 7;
export const RETURN_SLOP = 28;
// A folder arms only over an icon the pointer itself travelled onto, this
// far since the icons last moved, and once their slide has ended.
export const ARRIVE_SLOP = 6;
const SLIDE_MS = 150;
const EDGE = 90;
const EDGE_STEP = 15;
export const SWALLOW_MS = 250;
const CONTAINERS = '#grid, .dockbar, .pcgrid, .pcdock';

/** Hold times for a drop into a folder and for a new folder, by the `dwell` preference. */
export function holdTimes(dwell = client.PREFS.dwell) {
  const factor = { fast: 0.6, slow: 1.6 }[dwell] || 1;
  return { fold: Math.round(320 * factor), newFold: Math.round(520 * factor) };
}

/* ---------- the one drag ---------- */

/** A press on a tile, tray item or member that has not travelled yet. */
let PRESS = null;
/** The drag in progress (see startDrag for its fields), or null. */
let drag = null;
/** When the last drag (or row or member move) ended: the click it leaves is not a click. */
let JUST_DRAGGED = 0;
/** Drops whose request has not settled: the screen is ahead of LISTS. */
let inFlight = 0;
let frame = 0;

/** Figures for the benchmark, one record per frame while `on`. */
export const dragStats = { on: false, frames: [], hits: 0, flips: 0 };

export function busy() {
  return client.BUSY || inFlight > 0;
}

/** True while a tile drag or a press waits, so other pointer handlers stand aside. */
export function dragging() {
  return !!(drag || PRESS);
}

/** True within the swallow time after a drag ended: a click then is the release, not a click. */
export function justDragged() {
  return Date.now() - JUST_DRAGGED < SWALLOW_MS;
}

export function markDragEnded() {
  JUST_DRAGGED = Date.now();
}

// Counts a drop's request as in flight from the release to the drawing of
// its answer, which for a reload is later than `send` says.
export async function whileInFlight(work) {
  inFlight++;
  try {
    return await work();
  } finally {
    inFlight--;
  }
}

const travel = (a, b) => Math.abs(a.x - b.x) + Math.abs(a.y - b.y);

/* ---------- pressing ---------- */

function tileOf(tileEl) {
  const list = listAt(Number(tileEl.dataset.list));
  return list ? list.tiles[Number(tileEl.dataset.pos)] || null : null;
}

function onTilePress(e) {
  // A widget's own tools never start a drag.
  if (e.button !== 0 || !e.isPrimary || e.target.closest('button')) return;
  const tileEl = e.target.closest('.tile');
  if (!tileEl || !tileEl.closest(CONTAINERS)) return;
  const t = tileOf(tileEl);
  // Entries the editor cannot move take no press at all, in either mode.
  if (!t || (t.locked && t.kind !== 'widget')) return;
  const list = Number(tileEl.dataset.list), pos = Number(tileEl.dataset.pos);
  const press = { kind: 'tile', el: tileEl, tile: t, list, pos };
  if (client.SELECTING) {
    e.preventDefault();
    if (t.kind !== 'app' && t.kind !== 'folder') return;
    // A press on one of two or more selected tiles may still carry them
    // all; without travel it is the click that takes it out again.
    // Anything else toggles at once.
    if (isSelected(list, pos) && client.SELECTED_TILES.size >= 2 && !drag && !PRESS && !busy()) {
      armPress(e, Object.assign(press, { toggleOnClick: true }));
    } else {
      toggleTile(list, pos);
    }
    return;
  }
  if (drag || PRESS || busy()) return;
  e.preventDefault();
  armPress(e, press);
}

function onTrayPress(e) {
  if (e.button !== 0 || !e.isPrimary) return;
  const item = e.target.closest('.titem');
  if (!item || drag || PRESS || busy()) return;
  const app = ((client.STATE && client.STATE.unplaced) || []).find((a) => a.bundle === item.dataset.bundle);
  if (!app) return;
  e.preventDefault();
  armPress(e, { kind: 'tray', el: item, tile: { kind: 'app', bundle: app.bundle, name: app.name || app.bundle } });
}

function armPress(e, what) {
  PRESS = Object.assign(what, { pointerId: e.pointerId, x0: e.clientX, y0: e.clientY });
  listen(true);
}

function listen(on) {
  const method = on ? 'addEventListener' : 'removeEventListener';
  window[method]('pointermove', onMove, { passive: true });
  window[method]('pointerup', onUp);
  window[method]('pointercancel', onCancel);
}

function onMove(e) {
  if (drag && e.pointerId === drag.pointerId) {
    drag.x = e.clientX;
    drag.y = e.clientY;
    drag.moved = true;
  } else if (PRESS && e.pointerId === PRESS.pointerId) {
    const p = { x: e.clientX, y: e.clientY };
    if (travel(p, { x: PRESS.x0, y: PRESS.y0 }) >= LIFT_SLOP) {
      const press = PRESS;
      PRESS = null;
      startDrag(press, p, { x: press.x0, y: press.y0 });
    }
  }
}

function onUp(e) {
  if (drag && e.pointerId === drag.pointerId) drop();
  else if (PRESS && e.pointerId === PRESS.pointerId) forget();
}

function onCancel(e) {
  if (drag && e.pointerId === drag.pointerId) cancel();
  else if (PRESS && e.pointerId === PRESS.pointerId) { PRESS = null; listen(false); }
}

// A press released without travel was a click: nothing moved, nothing is
// redrawn, and the click goes on to open a folder or a stack.
function forget() {
  if (PRESS.toggleOnClick) toggleTile(PRESS.list, PRESS.pos);
  PRESS = null;
  if (!drag) listen(false);
}

/* ---------- lifting ---------- */

/**
 * Lifts the pressed element. `grabAt` is the point inside it where the
 * press was (the member hand-off grabs at the centre).
 * @param {Object} press  kind ('tile', 'tray' or 'member'), el, tile, and for
 *   tiles list and pos, for members member and folder
 */
function startDrag(press, at, grabAt) {
  const src = press.el;
  const rect = src.getBoundingClientRect();
  const layoutW = src.offsetWidth || rect.width;
  const layoutH = src.offsetHeight || rect.height;
  const scale = layoutW ? rect.width / layoutW : 1;
  const grab = grabAt ? { x: grabAt.x - rect.left, y: grabAt.y - rect.top } : { x: rect.width / 2, y: rect.height / 2 };
  const { fold, newFold } = holdTimes();
  drag = {
    // The ids carried were read from this revision, and the drop says so.
    rev: client.REV,
    kind: press.kind, el: src, tile: press.tile, list: press.list, pos: press.pos,
    member: press.member, folder: press.folder,
    detached: press.kind !== 'tile',
    many: press.kind === 'tile' ? selectionToCarry(press.list, press.pos) : null,
    pointerId: press.pointerId, grab, scale,
    x: at.x, y: at.y, moved: true, prev: { x: at.x, y: at.y },
    key: null, keyAt: null, prevKey: null, prevAt: null, cell: null,
    cand: null, intent: null, row: null, rowFull: false, tray: null, full: null, flipAt: null, flipUnder: null, flipTime: 0, geo: new Map(), side: null, lastHit: null,
    fold, newFold, ghost: null, slot: null, w: layoutW, h: layoutH, nearSmall: false, smallChanged: false,
  };
  for (const old of document.querySelectorAll('.dragghost')) old.remove();
  drag.ghost = makeGhost(src, layoutW, layoutH, scale, grab);
  moveGhost(drag);
  if (drag.many) {
    drag.ghost.firstChild.append(el('span', 'dragbadge', String(drag.many.length)));
    for (const { list: l, pos: p } of selectedTiles()) {
      for (const t of document.querySelectorAll('.tile[data-list="' + l + '"][data-pos="' + p + '"]')) t.classList.add('carried');
    }
  }
  drag.slot = el('div', 'dslot');
  drag.slot.append(el('div', 'dmark'));
  slotFootprint(drag.slot, drag.tile);
  if (!drag.detached) {
    // Exactly one hole, and it is the one that will be filled.
    src.before(drag.slot);
    src.remove();
  }
  // Capture on a root that stays in the page: the pressed element has just
  // left it, and a touch pointer is captured to its target implicitly.
  try { document.documentElement.setPointerCapture(drag.pointerId); } catch (e) { /* pointer already gone */ }
  document.body.classList.add('dragging');
  listen(true);
  frame = requestAnimationFrame(tick);
}

function makeGhost(src, w, h, scale, grab) {
  const ghost = el('div', 'dragghost');
  const inner = el('div', 'dragghost-in');
  const copy = src.cloneNode(true);
  copy.classList.remove('selected', 'hit', 'dim', 'carried', 'arm1', 'arm2', 'moving');
  copy.style.width = w + 'px';
  copy.style.height = h + 'px';
  copy.style.transform = '';
  copy.style.transition = '';
  const cs = getComputedStyle(src);
  for (const v of ['--icon', '--icon-radius']) {
    const value = cs.getPropertyValue(v);
    if (value) ghost.style.setProperty(v, value);
  }
  ghost.style.width = w + 'px';
  ghost.style.height = h + 'px';
  inner.style.transformOrigin = grab.x / scale + 'px ' + grab.y / scale + 'px';
  inner.append(copy);
  ghost.append(inner);
  placeGhost(ghost, drag.x - grab.x, drag.y - grab.y, scale);
  document.body.append(ghost);
  requestAnimationFrame(() => inner.classList.add('lifted'));
  return ghost;
}

function placeGhost(ghost, x, y, scale) {
  ghost.style.transform = 'translate3d(' + x + 'px,' + y + 'px,0) scale(' + scale + ')';
}

// A widget held near page rows, the dock or the page cards shrinks to an
// icon-sized preview under the pointer; every ghost stays in the window.
const PREVIEW = 64;

function moveGhost(d) {
  const small = d.tile.kind === 'widget' && d.nearSmall;
  const scale = small ? Math.min(d.scale, PREVIEW / Math.max(d.w, d.h)) : d.scale;
  const w = d.w * scale, h = d.h * scale;
  let x = small ? d.x - w / 2 : d.x - d.grab.x;
  let y = small ? d.y - h / 2 : d.y - d.grab.y;
  x = Math.max(0, Math.min(x, innerWidth - w));
  y = Math.max(0, Math.min(y, innerHeight - h));
  d.ghost.classList.toggle('preview', small);
  placeGhost(d.ghost, x, y, scale);
}

/**
 * The hand-off out of the folder sheet: the member becomes a detached drag
 * grabbed at its centre and lifted at once.
 * @param {{el: Element, member: Object, folder: {list: number, pos: number}, folderTile: Object,
 *          pointerId: number, x: number, y: number}} m
 */
export function liftMember(m) {
  if (drag) return;
  PRESS = null;
  startDrag({
    kind: 'member', el: m.el, tile: Object.assign({}, m.member, { kind: 'app' }), member: m.member,
    folder: Object.assign({ tile: m.folderTile }, m.folder), pointerId: m.pointerId,
  }, { x: m.x, y: m.y }, null);
}

/* ---------- the frame ---------- */

function tick(now) {
  if (!drag) return;
  frame = requestAnimationFrame(tick);
  const t0 = performance.now();
  const flipsBefore = dragStats.flips;
  const hitsBefore = dragStats.hits;
  const d = drag;
  const speed = travel(d, d.prev);
  d.prev = { x: d.x, y: d.y };
  let hit = d.lastHit;
  const scrolled = d.y <= EDGE || d.y >= innerHeight - EDGE;
  if (d.moved || scrolled || !hit || !hit.isConnected) {
    hit = document.elementFromPoint(d.x, Math.min(Math.max(d.y, 0), innerHeight - 1));
    dragStats.hits++;
    d.lastHit = hit;
  }
  if (scrolled) edgeScroll(hit);
  updateTarget(hit, speed, now);
  if ((d.moved || d.smallChanged) && drag === d) moveGhost(d);
  d.moved = false;
  d.smallChanged = false;
  if (dragStats.on) {
    dragStats.frames.push({ ms: performance.now() - t0, hits: dragStats.hits - hitsBefore, flips: dragStats.flips - flipsBefore, at: now });
  }
}

// Only within the margin at the window's top or bottom are ancestors
// walked and their styles read.
function edgeScroll(hit) {
  const d = drag;
  let node = hit;
  while (node && node !== document.body && node !== document.documentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if ((overflow === 'auto' || overflow === 'scroll') && node.scrollHeight - node.clientHeight > 4) break;
    node = node.parentElement;
  }
  const scroller = node && node !== document.body && node !== document.documentElement ? node : document.scrollingElement;
  const box = scroller === document.scrollingElement ? { top: 0, bottom: innerHeight } : scroller.getBoundingClientRect();
  if (d.y - box.top < EDGE) scroller.scrollTop -= EDGE_STEP;
  else if (box.bottom - d.y < EDGE) scroller.scrollTop += EDGE_STEP;
}

function containerAt(hit) {
  if (!hit) return null;
  const box = hit.closest(CONTAINERS);
  if (box) return box;
  // The strip between the grid and the phone's edge, and the gap right of
  // the last column, count as the grid.
  const phone = hit.closest('#phone');
  if (phone) return phone.querySelector('#grid');
  const card = hit.closest('.pcard');
  return card ? card.querySelector('.pcgrid') : null;
}

const SMALL_TARGETS = '.prow, .dockbar, #tray, .pcgrid, .pcdock, #grid.isdock, #pagelist';

function updateTarget(hit, speed, now) {
  const d = drag;
  const nearSmall = !!(hit && hit.closest(SMALL_TARGETS));
  if (nearSmall !== d.nearSmall) { d.nearSmall = nearSmall; d.smallChanged = true; }
  // The "Not on any page" list takes apps off the Home Screen.
  const tray = hit && d.kind !== 'tray' ? hit.closest('#tray') : null;
  lightTray(tray);
  if (tray) {
    clearMerge();
    showFull(null);
    d.intent = { kind: 'remove' };
    return;
  }
  if (d.intent && (d.intent.kind === 'remove' || d.intent.kind === 'full')) d.intent = null;
  const row = hit && hit.closest('.prow');
  const rowFull = row ? fullFor(d, Number(row.dataset.list)) : false;
  lightRow(row, rowFull);
  if (row) {
    clearMerge();
    showFull(null);
    d.intent = { kind: rowFull ? 'full' : 'page', list: Number(row.dataset.list) };
    return;
  }
  if (d.intent && d.intent.kind === 'page') d.intent = null;
  const box = containerAt(hit);
  if (!box) { clearMerge(); showFull(null); return; }
  const g = geometryOf(box);
  const shift = shiftOf(box, g);
  const p = { x: d.x - shift.x, y: d.y - shift.y };
  const boxFull = fullFor(d, Number(box.dataset.list));
  if (!g.cells.length) { clearMerge(); showFull(null); placeSlot(box, null, 'end'); return; }
  const near = nearest(g, p);
  if (near.el === d.slot) { clearMerge(); showFull(null); return; }
  const under = near.inside && overIcon(near.box, p) ? near.el : null;
  const target = under ? mergeTarget(under) : null;
  const known = d.cand && d.cand.el === near.el;
  if (target && (known || (speed <= HOVER_SPEED && arrived(near.el, now)))) {
    showFull(null);
    armMerge(near.el, target, now);
    return;
  }
  clearMerge();
  // A list without room for what is carried takes no landing slot: it
  // says so, and a drop there sends nothing.
  if (boxFull) {
    showFull(box);
    d.intent = { kind: 'full', list: Number(box.dataset.list) };
    return;
  }
  showFull(null);
  if (g.lattice) {
    const cell = g.serial + ':' + cellKey(g.lattice, g, p);
    if (cell === d.cell) return;
    d.cell = cell;
  }
  placeSlot(box, near.el, sideOf(near.el, near.box, p), under);
}

// Whether the pointer came onto `tileEl` by its own travel: it was over
// that icon already when the icons last moved, or the pointer has travelled
// since and their slide is over. An icon that slid under a still pointer
// is not aimed at.
function arrived(tileEl, now) {
  const d = drag;
  if (!d.flipAt || tileEl === d.flipUnder) return true;
  return travel(d, d.flipAt) >= ARRIVE_SLOP && now - d.flipTime >= SLIDE_MS;
}

// The list a tile id names ("t2.5" is on list 2).
const listOfId = (id) => Number(String(id).slice(1).split('.')[0]);

// Whether list `list` lacks room for what the drag carries: what already
// sits on it needs none, and the last app out of a folder takes the
// folder's place.
function fullFor(d, list) {
  if (Number.isNaN(list)) return false;
  let need;
  if (d.many) need = d.many.filter((id) => listOfId(id) !== list).length;
  else if (d.kind === 'tile' && d.list === list) need = 0;
  else if (d.kind === 'member' && d.folder.list === list && ((d.folder.tile && d.folder.tile.members) || []).length === 1) need = 0;
  else if (d.tile.kind === 'widget' && list === 0) need = 0;  // refused on its own terms at the drop
  else need = cellsOf(d.tile);
  return need > 0 && freeCells(list) < need;
}

// The full state of a list's container while the pointer is over it.
function showFull(box) {
  const d = drag;
  if (d.full === box) return;
  if (d.full) {
    d.full.classList.remove('fullhover');
    for (const n of d.full.querySelectorAll(':scope > .fullnote')) n.remove();
  }
  d.full = box;
  if (!box) return;
  box.classList.add('fullhover');
  box.append(el('div', 'fullnote', Number(box.dataset.list) === 0 ? 'The dock is full' : 'Full'));
}

// Lit only for what it would take: apps alone.
function lightTray(tray) {
  const d = drag;
  if (d.tray === tray) return;
  if (d.tray) d.tray.classList.remove('droptarget', 'refuses');
  if (tray) tray.classList.add(carriesOnlyApps(d) ? 'droptarget' : 'refuses');
  d.tray = tray;
}

function lightRow(row, full) {
  const d = drag;
  if (d.row === row && d.rowFull === full) return;
  if (d.row) {
    d.row.classList.remove('droptarget', 'full');
    for (const n of d.row.querySelectorAll('.fullnote')) n.remove();
  }
  if (row) {
    row.classList.add(full ? 'full' : 'droptarget');
    if (full) row.append(el('span', 'fullnote', 'Full'));
  }
  d.row = row;
  d.rowFull = full;
}

/* ---------- settled geometry ---------- */

let serials = 0;

// Every child's box once per container and drag, with any running slide
// taken out, so a decision never rests on an icon in mid-flight.
function geometryOf(box) {
  let g = drag.geo.get(box);
  if (!g) {
    g = measure(box, children(box), true);
    g.serial = ++serials;
    g.lattice = latticeOf(box, g.scale);
    drag.geo.set(box, g);
  }
  return g;
}

function children(box, slot = drag.slot) {
  return [...box.children].filter((c) => c === slot || c.classList.contains('tile'));
}

// A column scrolled under an edge drag moves every box by the same amount:
// shift rather than measure again mid-animation.
function shiftOf(box, g) {
  const r = box.getBoundingClientRect();
  return { x: r.left - g.left, y: r.top - g.top };
}

function sideOf(tileEl, b, p) {
  const d = drag;
  let after;
  if (p.y > b.bottom) after = true;
  else if (p.y < b.top) after = false;
  else {
    const mid = (b.left + b.right) / 2;
    const band = Math.min(14, 0.18 * b.width);
    if (d.side && d.side.el === tileEl) after = d.side.after ? p.x > mid - band : p.x > mid + band;
    else after = p.x > mid;
  }
  d.side = { el: tileEl, after };
  return after ? 'after' : 'before';
}

/* ---------- the slot ---------- */

// `under` is the icon the pointer is over now, if any.
function placeSlot(box, tileEl, side, under = null) {
  const d = drag;
  const g = drag.geo.get(box);
  const key = g.serial + ':' + (tileEl ? tileEl.dataset.pos + side : 'end');
  if (key === d.key) return;
  const here = { x: d.x, y: d.y };
  if (key === d.prevKey && travel(here, d.prevAt) < RETURN_SLOP) return;
  d.prevKey = d.key;
  d.prevAt = d.keyAt;
  d.key = key;
  d.keyAt = here;
  d.flipAt = here;
  d.flipUnder = under;
  d.flipTime = performance.now();
  const boxes = [box];
  const from = d.slot.parentElement;
  if (from && from !== box) boxes.push(from);
  flip(boxes, () => {
    if (!tileEl) box.append(d.slot);
    else if (side === 'after') tileEl.after(d.slot);
    else tileEl.before(d.slot);
  });
}

// The slide's new boxes become the containers' settled geometry; the
// lattice and the key serial stay the container's for the whole drag.
function flip(boxes, change) {
  dragStats.flips++;
  const measured = slide(boxes, (b) => children(b), change);
  for (const [box, g] of measured) {
    const before = drag.geo.get(box);
    g.serial = before ? before.serial : ++serials;
    g.lattice = before ? before.lattice : latticeOf(box, g.scale);
    drag.geo.set(box, g);
  }
}

/* ---------- folders ---------- */

// Only an app can combine, and not a member (members are addressed as
// members; the folder operations take a tile); a web clip can go into a
// folder. Widgets never combine and a folder cannot hold a folder.
function mergeTarget(tileEl) {
  const d = drag;
  const clip = d.kind === 'tile' && d.tile.kind === 'other';
  if (d.kind === 'member' || (d.tile.kind !== 'app' && !clip) || !tileEl.classList.contains('tile')) return null;
  const t = tileOf(tileEl);
  if (!t || t.locked || (d.kind === 'tile' && t.id === d.tile.id)) return null;
  // A web clip goes into a folder, but makes none.
  if (t.kind === 'folder' || (t.kind === 'app' && !clip)) return t;
  return null;
}

// Only the element whose highlight changes is touched.
function armMerge(tileEl, t, now) {
  const d = drag;
  if (!d.cand || d.cand.el !== tileEl) {
    clearMerge();
    d.cand = { el: tileEl, t, since: now, level: 0 };
  }
  const held = now - d.cand.since;
  const need = t.kind === 'folder' ? d.fold : d.newFold;
  const level = held >= need ? 2 : held >= ARM_MS ? 1 : 0;
  if (level === d.cand.level) return;
  d.cand.level = level;
  tileEl.classList.toggle('arm1', level === 1);
  tileEl.classList.toggle('arm2', level === 2);
  d.slot.classList.toggle('quiet', level === 2);
  // The held icon steps back so the armed one shows under it.
  d.ghost.classList.toggle('over', level === 2);
  d.intent = level === 2 ? { kind: t.kind === 'folder' ? 'into' : 'newfolder', el: tileEl, tile: t } : null;
}

function clearMerge() {
  const d = drag;
  if (!d.cand) return;
  d.cand.el.classList.remove('arm1', 'arm2');
  d.slot.classList.remove('quiet');
  d.ghost.classList.remove('over');
  if (d.intent && d.intent.kind !== 'page') d.intent = null;
  d.cand = null;
}

/* ---------- dropping and cancelling ---------- */

function endDrag() {
  const d = drag;
  drag = null;
  cancelAnimationFrame(frame);
  listen(false);
  markDragEnded();
  document.body.classList.remove('dragging');
  const sheet = document.getElementById('modal');
  if (sheet) sheet.classList.remove('handoff');
  if (d.row) {
    d.row.classList.remove('droptarget', 'full');
    for (const n of d.row.querySelectorAll('.fullnote')) n.remove();
  }
  if (d.full) {
    d.full.classList.remove('fullhover');
    for (const n of d.full.querySelectorAll(':scope > .fullnote')) n.remove();
  }
  if (d.tray) d.tray.classList.remove('droptarget', 'refuses');
  if (d.cand) d.cand.el.classList.remove('arm1', 'arm2');
  for (const t of document.querySelectorAll('.tile.carried')) t.classList.remove('carried');
  try { document.documentElement.releasePointerCapture(d.pointerId); } catch (e) { /* already released */ }
  return d;
}

function drop() {
  const d = endDrag();
  if (d.intent && (d.intent.kind === 'into' || d.intent.kind === 'newfolder')) {
    const box = d.slot.parentElement;
    if (box) slide([box], (b) => [...b.children], () => d.slot.remove());
    else d.slot.remove();
    fly(d.ghost, rectOf(d.intent.el.querySelector('.art')));
    whileInFlight(() => sendDrop(d, null));
    return;
  }
  const box = d.slot.parentElement;
  const target = box ? { list: Number(box.dataset.list), pos: landingIndex(box, d) } : null;
  let landing;
  if (!d.detached) {
    // Until the server answers, the lifted element is the only copy: it
    // goes back at the slot's place on every path, even those that send
    // nothing.
    d.slot.replaceWith(d.el);
    d.el.style.transform = '';
    landing = rectOf(d.el.querySelector('.art'));
  } else {
    landing = box ? rectOf(d.slot) : null;
    d.slot.remove();
  }
  fly(d.ghost, landing);
  if (d.intent && d.intent.kind === 'full') {
    // Shown as full while hovering: nothing is sent, and the page is drawn
    // again from the lists.
    renderAll();
    if (d.kind === 'member') reopenFolder(d.folder);
    toast(fullMessage(d.intent.list));
    return;
  }
  if (d.intent && d.intent.kind === 'page') whileInFlight(() => sendDrop(d, null, d.intent.list));
  else if (d.intent && d.intent.kind === 'remove') whileInFlight(() => dropOnTray(d));
  else whileInFlight(() => sendDrop(d, target));
}

// The slot's place among the list's tiles with the carried tile left out.
// The dock is drawn on every card of the all-pages view: the carried tile
// left its own card's dock, but its copies in the others are still there.
function landingIndex(box, d) {
  const same = (c) => !d.detached && Number(c.dataset.list) === d.list && Number(c.dataset.pos) === d.pos;
  return children(box, d.slot).filter((c) => c === d.slot || !same(c)).indexOf(d.slot);
}

function rectOf(node) {
  return node && node.isConnected ? node.getBoundingClientRect() : null;
}

// The ghost flies into the landed icon and fades; with reduced motion or
// nowhere to land it simply goes.
function fly(ghost, target) {
  if (motionReduced() || !target) { ghost.remove(); return; }
  const art = ghost.querySelector('.art') || ghost;
  const now = art.getBoundingClientRect();
  const m = new DOMMatrixReadOnly(ghost.style.transform);
  const dx = target.left + target.width / 2 - (now.left + now.width / 2);
  const dy = target.top + target.height / 2 - (now.top + now.height / 2);
  ghost.classList.add('landing');
  ghost.firstChild.classList.remove('lifted');
  ghost.style.transform = 'translate3d(' + (m.e + dx) + 'px,' + (m.f + dy) + 'px,0) scale(' + m.a + ')';
  setTimeout(() => ghost.remove(), 240);
}

// The system took the pointer away, Escape was pressed or a new state
// came: nothing is sent, and the page is drawn again from LISTS, the only
// truth.
function cancel() {
  const d = endDrag();
  d.ghost.remove();
  d.slot.remove();
  renderAll();
  if (d.kind === 'member') reopenFolder(d.folder);
}

/**
 * Ends a drag in progress, or a press that has not travelled yet, sending
 * nothing: the tile goes back. True when there was one.
 */
export function cancelDrag() {
  if (drag) {
    cancel();
    return true;
  }
  if (PRESS) {
    PRESS = null;
    listen(false);
    return true;
  }
  return false;
}

/* ---------- wiring ---------- */

// Releasing a drag also clicks whatever is under the pointer; within the
// swallow time that click opens no folder, stack or page.
function swallowClick(e) {
  if (!justDragged()) return;
  if (!e.target.closest || !e.target.closest('.tile, .prow, .pcard, .member, .titem')) return;
  e.stopPropagation();
  e.preventDefault();
}

export function wireDrag() {
  // The ids a drag carries name places in the state it was lifted from.
  onAdopt(cancelDrag);
  for (const id of ['phone', 'overview']) document.getElementById(id).addEventListener('pointerdown', onTilePress);
  document.getElementById('tray').addEventListener('pointerdown', onTrayPress);
  document.addEventListener('click', swallowClick, true);
}
