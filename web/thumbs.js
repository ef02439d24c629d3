// Page thumbnails for the page list, each drawn on a canvas: the list holds
// every page's tiles in miniature, and as elements they would outweigh the
// phone itself.
import { client, SPANS, widgetLabel } from './api.js';
import { iconPending, iconReady, iconSettled, masterIcon, monogramColour, whenVisible } from './icons.js';

const THUMB_W = 46;
const THUMB_PAD = 3;
const THUMB_GAP = 1.5;

/**
 * The grid a thumbnail follows: the device's columns and rows.
 * @typedef {{cols: number, rows: number}} ThumbGrid
 */

// Where CSS grid's row-major, non-dense auto-placement would put each tile:
// [column, row, columns spanned, rows spanned].
function thumbPlaces(tiles, cols) {
  const taken = [];
  const free = (r, c, w, h) => {
    if (c + w > cols) return false;
    for (let y = r; y < r + h; y++) for (let x = c; x < c + w; x++) if (taken[y] && taken[y][x]) return false;
    return true;
  };
  let row = 0;
  let col = 0;
  return tiles.map((t) => {
    const [sw, sh] = t.kind === 'widget' ? (SPANS[t.size] || SPANS.small) : [1, 1];
    const w = Math.min(sw, cols);
    while (!free(row, col, w, sh)) {
      col++;
      if (col + w > cols) { col = 0; row++; }
    }
    for (let y = row; y < row + sh; y++) for (let x = col; x < col + w; x++) (taken[y] ||= [])[x] = true;
    const place = [col, row, w, sh];
    col += w;
    if (col >= cols) { col = 0; row++; }
    return place;
  });
}

// An icon not yet loaded is drawn as its monogram colour, and
// `onIconArrived` is called once it loads so the thumbnail can be redrawn.
function thumbIcon(ctx, bundle, name, x, y, size, onIconArrived) {
  const img = masterIcon(bundle);
  const radius = size * 0.235;
  if (iconReady(img)) {
    ctx.save();
    ctx.beginPath();
    ctx.roundRect(x, y, size, size, radius);
    ctx.clip();
    ctx.drawImage(img, x, y, size, size);
    ctx.restore();
    return;
  }
  if (iconPending(img)) {
    // Either event ends the wait, and takes the other listener with it,
    // so an icon that fails holds no listener for every redraw that met it.
    const arrived = () => { img.removeEventListener('error', failed); onIconArrived(); };
    const failed = () => img.removeEventListener('load', arrived);
    img.addEventListener('load', arrived, { once: true });
    img.addEventListener('error', failed, { once: true });
  }
  ctx.fillStyle = monogramColour(name || '');
  ctx.beginPath();
  ctx.roundRect(x, y, size, size, radius);
  ctx.fill();
}

// The bundles whose icons a thumbnail shows.
function thumbBundles(list) {
  const bundles = [];
  for (const t of list.tiles) {
    if (t.kind === 'app') bundles.push(t.bundle);
    else if (t.kind === 'folder') for (const m of (t.members || []).slice(0, 4)) bundles.push(m.bundle);
    else if (t.kind === 'widget') bundles.push(widgetLabel(t).bundle);
  }
  return bundles;
}

// A drawn thumbnail is used again while its tiles and their icons'
// versions are the same; each page-list redraw (a run) takes one at most
// once, since one canvas cannot stand in two rows. An icon that arrives
// later is painted into the same canvas, so the page list is not redrawn
// for it.
const THUMBS = new Map();
let run = 0;

export function beginThumbRun() {
  run++;
}

function thumbKey(list, grid) {
  const versions = (client.STATE && client.STATE.icons) || {};
  let key = grid.cols + 'x' + grid.rows + '|' + list.is_dock + '|';
  for (const t of list.tiles) {
    key += t.kind + ':' + (t.bundle || '') + ':' + (t.size || '') + ':' + (t.selected || '') + ':' + (t.name || '');
    for (const m of (t.members || []).slice(0, 4)) key += ',' + (m.bundle || '') + '/' + (m.name || '');
    key += ';';
  }
  for (const b of thumbBundles(list)) key += (versions[b] || '') + ',';
  return key;
}

/**
 * The thumbnail canvas of one list. One whose icons would have to be
 * loaded is drawn once it comes into sight, so at start the page list
 * does not queue every icon of every page ahead of the phone's.
 * @param {import('./api.js').List} list
 * @param {ThumbGrid} grid
 * @returns {HTMLCanvasElement}
 */
export function thumb(list, grid) {
  const key = thumbKey(list, grid);
  const kept = THUMBS.get(key);
  if (kept && kept.run !== run) {
    kept.run = run;
    kept.canvas.className = list.is_dock ? 'thumb isdock' : 'thumb';
    return kept.canvas;
  }
  const canvas = sizedCanvas(list, grid);
  const paint = () => drawThumb(canvas, list, grid);
  if (thumbBundles(list).every(iconSettled)) paint();
  else whenVisible(canvas, paint);
  if (THUMBS.size > 100) THUMBS.clear();
  THUMBS.set(key, { canvas, run });
  return canvas;
}

function thumbHeight(list, grid) {
  const cols = grid.cols;
  const rows = list.is_dock ? 1 : grid.rows;
  const cell = (THUMB_W - 2 * THUMB_PAD - (cols - 1) * THUMB_GAP) / cols;
  return list.is_dock ? cell + 2 * THUMB_PAD : (THUMB_W - 2 * THUMB_PAD) * rows / cols + 2 * THUMB_PAD;
}

function sizedCanvas(list, grid) {
  const height = thumbHeight(list, grid);
  const canvas = document.createElement('canvas');
  canvas.className = list.is_dock ? 'thumb isdock' : 'thumb';
  const dpr = Math.max(1, Math.min(3, window.devicePixelRatio || 1));
  canvas.width = Math.round(THUMB_W * dpr);
  canvas.height = Math.round(height * dpr);
  canvas.style.width = THUMB_W + 'px';
  canvas.style.height = height + 'px';
  return canvas;
}

const REPAINTS = new WeakMap();  // canvas -> its next frame's repaint

// Paints the whole thumbnail, again each time one of its icons arrives
// (once per frame however many arrive in it).
function drawThumb(canvas, list, grid) {
  const onIconArrived = () => {
    if (REPAINTS.has(canvas)) return;
    REPAINTS.set(canvas, requestAnimationFrame(() => {
      REPAINTS.delete(canvas);
      drawThumb(canvas, list, grid);
    }));
  };
  const cols = grid.cols;
  const rows = list.is_dock ? 1 : grid.rows;
  const cell = (THUMB_W - 2 * THUMB_PAD - (cols - 1) * THUMB_GAP) / cols;
  const height = thumbHeight(list, grid);
  const ctx = canvas.getContext('2d');
  const dpr = canvas.width / THUMB_W;
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.clearRect(0, 0, THUMB_W, height);
  const rowH = list.is_dock ? cell : (height - 2 * THUMB_PAD - (rows - 1) * THUMB_GAP) / rows;
  const places = thumbPlaces(list.tiles, cols);
  list.tiles.forEach((t, i) => {
    const [c, r, w, h] = places[i];
    const x = THUMB_PAD + c * (cell + THUMB_GAP);
    const y = THUMB_PAD + r * (rowH + THUMB_GAP);
    const bw = w * cell + (w - 1) * THUMB_GAP;
    const bh = h * rowH + (h - 1) * THUMB_GAP;
    const size = Math.min(cell, rowH);
    const ix = x + (bw - size) / 2;
    const iy = y + (bh - size) / 2;
    if (t.kind === 'app') {
      thumbIcon(ctx, t.bundle, t.name, ix, iy, size, onIconArrived);
    } else if (t.kind === 'folder') {
      ctx.fillStyle = 'rgba(255,255,255,.35)';
      ctx.beginPath();
      ctx.roundRect(ix, iy, size, size, size * 0.235);
      ctx.fill();
      const m = size / 2 - 1;
      (t.members || []).slice(0, 4).forEach((member, k) => {
        thumbIcon(ctx, member.bundle, member.name,
          ix + 0.7 + (k % 2) * (m + 0.6), iy + 0.7 + Math.floor(k / 2) * (m + 0.6), m, onIconArrived);
      });
    } else if (t.kind === 'widget') {
      ctx.fillStyle = 'rgba(255,255,255,.3)';
      ctx.beginPath();
      ctx.roundRect(x, y, bw, bh, 2.5);
      ctx.fill();
      const shown = widgetLabel(t);
      thumbIcon(ctx, shown.bundle, shown.name, ix, iy, size, onIconArrived);
    } else {
      ctx.fillStyle = 'rgba(255,255,255,.25)';
      ctx.beginPath();
      ctx.roundRect(ix, iy, size, size, 2);
      ctx.fill();
    }
  });
}
