// How many cells the lists hold and use, counted as the phone counts them
// (widgets take several), and where a tile sits in its list on the phone.
// Drops and menus decide with these before anything is sent.
import { client, listAt } from './api.js';
import { geometry } from './view.js';

function grid() {
  return geometry() || { cols: 4, rows: 6, dockMax: 4 };
}

/** Cells a tile takes on a page, by its declared size (a web clip without one takes one). */
export function cellsOf(t) {
  const { cols } = grid();
  if (t.size === 'medium') return cols * 2;
  if (t.size === 'large') return cols * 4;
  if (t.size === 'small') return 4;
  return 1;
}

/** Free cells of a list as drawn: the dock counts icons, a page counts cells; may be negative on an overfull page. */
export function freeCells(index) {
  const list = listAt(index);
  if (!list) return 0;
  const g = grid();
  if (list.is_dock) return g.dockMax - list.tiles.length;
  return g.cols * g.rows - list.tiles.reduce((n, t) => n + cellsOf(t), 0);
}

/** The refusal for a full list, said before anything is sent. */
export function fullMessage(index) {
  if (index === 0) return 'The dock can hold only ' + grid().dockMax + ' icons. Move an icon out of the dock first.';
  return 'Page ' + index + ' is full. Make room on that page first, or drop the icon on a different page.';
}

/** Among pages (never the dock) with `cells` free, the one closest to `near` (the lower on a tie), or null. */
export function nearestPageWithRoom(cells, near) {
  let best = null;
  for (const list of client.LISTS) {
    if (list.is_dock || freeCells(list.index) < cells) continue;
    if (best === null || Math.abs(list.index - near) < Math.abs(best - near)) best = list.index;
  }
  return best;
}

/** A tile's real slot in its list: the number after the first point of its id ("t1.4"). */
export function slotOf(id) {
  return Number(String(id).split('.')[1]);
}

/**
 * The slot a drawn tile has on the phone. Widgets carry it; apps and
 * folders have it in their id, which skips entries the view leaves out.
 */
export function realSlot(t, pos) {
  if (t.kind === 'widget') return t.slot;
  return /^[tx]\d+\.\d+$/.test(t.id || '') ? slotOf(t.id) : pos;
}
