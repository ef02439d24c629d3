// How many cells the lists hold and use, counted as the phone counts them:
// widgets take several. The menus use it to mark full lists and to choose
// where an app taken out of a folder goes, before anything is sent.
import { client, listAt } from './api.js';
import { geometry } from './view.js';

function grid() {
  return geometry() || { cols: 4, rows: 6, dockMax: 4 };
}

/** Cells one tile takes: by declared size, so a web clip without one takes one. */
export function cellsOf(t) {
  const { cols } = grid();
  if (t.size === 'medium') return cols * 2;
  if (t.size === 'large') return cols * 4;
  if (t.size === 'small') return 4;
  return 1;
}

/** Free cells of a list; may be negative on an overfull page. */
export function freeCells(index) {
  const list = listAt(index);
  if (!list) return 0;
  const g = grid();
  if (list.is_dock) return g.dockMax - list.tiles.length;
  return g.cols * g.rows - list.tiles.reduce((n, t) => n + cellsOf(t), 0);
}

/** The page (never the dock) nearest to `from` with `need` free cells; on a tie the lower one. */
export function nearestWithRoom(from, need) {
  let best = null;
  for (const list of client.LISTS) {
    if (list.is_dock || freeCells(list.index) < need) continue;
    const d = Math.abs(list.index - from);
    if (!best || d < best.d || (d === best.d && list.index < best.index)) best = { index: list.index, d };
  }
  return best ? best.index : null;
}

/**
 * The slot a tile has in its list on the phone. Widgets carry it; apps and
 * folders have it in their id ("t1.4"), which skips entries the view leaves out.
 */
export function realSlot(t, pos) {
  if (t.kind === 'widget') return t.slot;
  const m = /^[tx]\d+\.(\d+)$/.exec(t.id || '');
  return m ? Number(m[1]) : pos;
}
