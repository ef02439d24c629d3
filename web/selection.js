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

// Making a folder from the selection belongs to the dragging module, which
// wires the New folder button. Until it does, the button only says the
// feature is not there yet, and the commands that would press it stay
// disabled rather than lead to that.
const FOLDER_FROM_SELECTION = false;

/** Whether New folder can make a folder of the selection now. */
export function canMakeFolder() {
  return FOLDER_FROM_SELECTION && !$('makefolder').disabled;
}

/** Presses New folder, the one path to a folder made from the selection. */
export function makeFolder() {
  if (canMakeFolder()) $('makefolder').click();
}
