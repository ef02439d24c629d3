// The selection as the menus and the palette see it. Selection mode and
// making folders from a selection belong to dragging; the commands reach
// them only through these few functions, so they have one place to change.
import { $ } from './dom.js';
import { client, listAt } from './api.js';
import { renderAll } from './view.js';

const key = (list, pos) => list + '.' + pos;

export function selectionSize() {
  return client.SELECTED_TILES.size;
}

export function isSelected(list, pos) {
  return client.SELECTED_TILES.has(key(list, pos));
}

/** Turns selection mode on and flips one tile. */
export function toggleTile(list, pos) {
  client.SELECTING = true;
  const k = key(list, pos);
  if (client.SELECTED_TILES.has(k)) client.SELECTED_TILES.delete(k); else client.SELECTED_TILES.add(k);
  renderAll();
}

export function clearSelection() {
  client.SELECTED_TILES.clear();
  renderAll();
}

/** Selection mode on or off; leaving it drops the selection. */
export function toggleSelecting() {
  client.SELECTING = !client.SELECTING;
  if (!client.SELECTING) client.SELECTED_TILES.clear();
  renderAll();
}

export function leaveSelecting() {
  if (client.SELECTING) toggleSelecting();
}

/** The ids of the selected tiles that still exist, in list order. */
export function selectedIds() {
  const ids = [];
  for (const k of client.SELECTED_TILES) {
    const [list, pos] = k.split('.').map(Number);
    const t = listAt(list) && listAt(list).tiles[pos];
    if (t) ids.push(t.id);
  }
  return ids;
}

/** The New folder button; disabled while it cannot make one. */
export function makeFolderButton() {
  return $('makefolder');
}
