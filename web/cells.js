// The geometry drags decide on, and the slide that animates a change of
// order. Kept apart from the drag's state: these are functions of boxes.
//
// A slide reads every box first, then makes the change, reads the new
// boxes, writes every transform, and forces one layout for the batch, so a
// frame never alternates reads and writes.
import { motionReduced } from './prefs.js';

export const SLIDE = 'transform .15s cubic-bezier(.2,.7,.3,1)';

/**
 * @typedef {{left: number, right: number, top: number, bottom: number, width: number}} Box
 * @typedef {{left: number, top: number, scale: number, cells: {el: Element, box: Box}[]}} Measured
 */

/**
 * The boxes of `kids` and the container's own place and scale (screen
 * width ÷ layout width: the phone is drawn scaled). With `settle`, any
 * slide still running is taken out of each box.
 * @returns {Measured}
 */
export function measure(box, kids, settle) {
  const r = box.getBoundingClientRect();
  const scale = box.offsetWidth ? r.width / box.offsetWidth : 1;
  const cells = [];
  for (const c of kids) {
    const b = c.getBoundingClientRect();
    let dx = 0, dy = 0;
    // A released slide has no inline transform left but is still running.
    if (settle && c.style.transition) {
      const m = new DOMMatrixReadOnly(getComputedStyle(c).transform);
      dx = m.e * scale;
      dy = m.f * scale;
    }
    cells.push({ el: c, box: { left: b.left - dx, right: b.right - dx, top: b.top - dy, bottom: b.bottom - dy, width: b.width } });
  }
  return { left: r.left, top: r.top, scale, cells };
}

/**
 * Makes `change` to the children of `boxes` and slides each child from its
 * old place to its new one. `kidsOf(box)` names the children that count.
 * Returns the containers' new, settled measurements.
 * @returns {Map<Element, Measured>}
 */
export function slide(boxes, kidsOf, change) {
  const after = () => new Map(boxes.filter((b) => b.isConnected).map((b) => [b, measure(b, kidsOf(b), false)]));
  if (motionReduced()) {
    change();
    return after();
  }
  const old = new Map();
  for (const box of boxes) for (const c of kidsOf(box)) old.set(c, c.getBoundingClientRect());
  change();
  // Running slides are stopped first, so the boxes read next are settled.
  for (const box of boxes) {
    for (const c of kidsOf(box)) if (c.style.transition) { c.style.transition = 'none'; c.style.transform = ''; }
  }
  const measured = after();
  const moves = [];
  for (const g of measured.values()) {
    for (const { el: c, box: now } of g.cells) {
      const was = old.get(c);
      if (!was) continue;
      const dx = (was.left - now.left) / g.scale;
      const dy = (was.top - now.top) / g.scale;
      if (Math.abs(dx) >= 0.5 || Math.abs(dy) >= 0.5) moves.push([c, dx, dy]);
    }
  }
  for (const [c, dx, dy] of moves) {
    c.style.transition = 'none';
    c.style.transform = 'translate(' + dx + 'px,' + dy + 'px)';
  }
  if (!moves.length) return measured;
  void document.body.offsetWidth;
  for (const [c] of moves) {
    c.style.transition = SLIDE;
    c.style.transform = '';
  }
  return measured;
}

/**
 * The lattice of a grid container in layout pixels, or null for a row (the
 * dock) or a grid without real tracks.
 */
export function latticeOf(box, scale) {
  const cs = getComputedStyle(box);
  if (cs.display !== 'grid') return null;
  const cols = cs.gridTemplateColumns.split(' ').filter((s) => s.endsWith('px'));
  if (cols.length < 2) return null;
  const rows = cs.gridTemplateRows.split(' ').filter((s) => s.endsWith('px'));
  const colPitch = parseFloat(cols[0]) + (parseFloat(cs.columnGap) || 0);
  // Rows made implicitly are the page cards' fixed 54 px.
  const rowPitch = (rows.length ? parseFloat(rows[0]) : 54) + (parseFloat(cs.rowGap) || 0);
  if (!(colPitch > 1) || !(rowPitch > 1)) return null;
  return {
    scale, cols: cols.length, colPitch, rowPitch,
    padLeft: parseFloat(cs.paddingLeft) || 0, padTop: parseFloat(cs.paddingTop) || 0,
  };
}

/**
 * The lattice cell of point `p`, the container's top left at `origin`. In
 * layout pixels: it cannot change while the pointer stands still, whatever
 * the preview does to the tiles around a widget.
 */
export function cellKey(l, origin, p) {
  const x = (p.x - origin.left) / l.scale - l.padLeft;
  const y = (p.y - origin.top) / l.scale - l.padTop;
  const col = Math.min(l.cols - 1, Math.max(0, Math.floor(x / l.colPitch)));
  const row = Math.max(0, Math.floor(y / l.rowPitch));
  return row * l.cols + col;
}

/**
 * The cell whose box is nearest `p` (zero inside it; the first wins a tie),
 * so the gaps between icons and the space past the last row still answer.
 * @param {Measured} g
 */
export function nearest(g, p) {
  let best = null;
  let bestD = Infinity;
  for (const c of g.cells) {
    const b = c.box;
    const dx = p.x < b.left ? b.left - p.x : p.x > b.right ? p.x - b.right : 0;
    const dy = p.y < b.top ? b.top - p.y : p.y > b.bottom ? p.y - b.bottom : 0;
    const dist = dx * dx + dy * dy;
    if (dist < bestD) { bestD = dist; best = c; }
  }
  return { el: best.el, box: best.box, inside: bestD === 0 };
}

/** Over the icon of a cell: the middle of its width, the upper two thirds of its height. */
export function overIcon(b, p) {
  const h = b.bottom - b.top;
  return p.x >= b.left + 0.34 * b.width && p.x <= b.right - 0.34 * b.width &&
    p.y >= b.top + 0.08 * h && p.y <= b.top + 0.68 * h;
}
