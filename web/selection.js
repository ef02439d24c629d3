// Selection mode: presses pick tiles instead of lifting them, a selection
// may span pages, and the New folder button makes a folder of it. The
// selection is kept by identity (tileKey), so it follows its apps and
// folders through every change; the session drops what disappears.
import { $ } from './dom.js';
import { client, listAt, tileKey, tilesByKey } from './api.js';
import { ask, toast } from './dialogs.js';
import { send, settle } from './session.js';
import { renderAll, selectList } from './view.js';
import { setPref } from './settings.js';
import { wireSearchStatus } from './search.js';
import { slotOf } from './capacity.js';

/**
 * The selected tiles that still exist, in the order they were picked.
 * @returns {{key: string, list: number, pos: number, tile: import('./api.js').Tile}[]}
 */
export function selectedTiles() {
  if (!client.SELECTED_TILES.size) return [];
  const here = tilesByKey();
  const out = [];
  for (const key of client.SELECTED_TILES) {
    const at = here.get(key);
    if (at) out.push(Object.assign({ key }, at));
  }
  return out;
}

/** The selection key of the tile drawn at `list.pos`, or null when there is none. */
export function keyAt(list, pos) {
  const l = listAt(list);
  const t = l && l.tiles[pos];
  return t ? tileKey(t, list, pos) : null;
}

/** Switches selection mode; leaving it clears the selection. */
export function setSelecting(on) {
  client.SELECTING = !!on;
  if (!client.SELECTING) client.SELECTED_TILES.clear();
  renderAll();
}

export function leaveSelection() {
  setSelecting(false);
}

export function toggleSelecting() {
  setSelecting(!client.SELECTING);
}

/**
 * Adds a tile to the selection or takes it out, marking it where it is
 * drawn (the dock can be drawn in several places) rather than redrawing
 * every region.
 */
export function toggleTile(list, pos) {
  const key = keyAt(list, pos);
  if (!key) return;
  const on = !client.SELECTED_TILES.has(key);
  if (on) client.SELECTED_TILES.add(key); else client.SELECTED_TILES.delete(key);
  for (const t of document.querySelectorAll('.tile[data-list="' + list + '"][data-pos="' + pos + '"]')) {
    t.classList.toggle('selected', on);
  }
  renderSelectionBar();
}

/** The menus' Select and Deselect: selection mode comes on with the first pick. */
export function pickTile(list, pos) {
  if (!client.SELECTING) setSelecting(true);
  toggleTile(list, pos);
}

export function selectionSize() {
  return client.SELECTED_TILES.size;
}

export function isSelected(list, pos) {
  const key = keyAt(list, pos);
  return !!key && client.SELECTED_TILES.has(key);
}

/** The ids of the selected tiles that still exist. */
export function selectedIds() {
  return selectedTiles().map((s) => s.tile.id);
}

export function clearSelection() {
  client.SELECTED_TILES.clear();
  renderAll();
}

/** Whether New folder can make a folder of the selection now. */
export function canMakeFolder() {
  return !$('makefolder').disabled;
}

/**
 * The ids a drag started on tile `list.pos` carries along: every selected
 * tile that still exists and is neither a widget nor locked, when the
 * pressed tile is one of two or more selected and more than one remains.
 * @returns {string[]|null}
 */
export function selectionToCarry(list, pos) {
  if (client.SELECTED_TILES.size < 2 || !isSelected(list, pos)) return null;
  const ids = selectedTiles().filter((s) => s.tile.kind !== 'widget' && !s.tile.locked).map((s) => s.tile.id);
  return ids.length > 1 ? ids : null;
}

/**
 * The arrange bar's selection controls; the drawing calls it on every
 * redraw. A search writes its own status over `selinfo` afterwards.
 */
export function renderSelectionBar() {
  const { SELECTING, SELECTED_TILES } = client;
  const n = SELECTED_TILES.size;
  const mode = $('selectmode');
  const modeLabel = SELECTING ? 'Done selecting' : 'Select apps';
  mode.querySelector('.blabel').textContent = modeLabel;
  mode.title = modeLabel;
  mode.setAttribute('aria-label', modeLabel);
  mode.classList.toggle('filled', SELECTING);
  mode.setAttribute('aria-pressed', String(SELECTING));
  document.body.classList.toggle('selecting', SELECTING);
  const make = $('makefolder');
  make.disabled = n < 2;
  make.title = n < 2
    ? 'Select two or more apps to put them in a new folder. You can also drag one app onto another and hold it there.'
    : 'Put the ' + n + ' selected apps in a new folder.';
  let info;
  if (SELECTING) {
    info = n ? n + ' selected. Click more apps to add them, or click a selected app to remove it.'
      : 'Click any apps you want to select. They can be on different pages.';
  } else {
    info = n ? n + ' selected.' : 'Drag icons to move them, or right-click an icon for more options.';
  }
  $('selinfo').textContent = info;
}

/* ---------- New folder ---------- */

function leaveAfterFolder(answer) {
  if (!answer.ok) return;
  client.SELECTING = false;
  client.SELECTED_TILES.clear();
}

export async function makeFolder() {
  const picked = selectedTiles();
  // The places below are those of this revision, whatever lands while the
  // name is asked for.
  const rev = client.REV;
  if (picked.length < 2) return;
  const name = await ask({
    title: 'New folder', message: 'What would you like to call it?', field: 'New Folder', ok: 'Make Folder',
  });
  if (!name) return;
  const list = picked[0].list;
  if (picked.some((p) => p.list !== list)) {
    const apps = picked.filter((p) => p.tile.kind === 'app').map((p) => p.tile.bundle);
    if (apps.length < 2) {
      toast('Select at least two apps to make a folder. Folders cannot go inside other folders.');
      return;
    }
    const answer = await send('/api/edit', { op: 'gather', name, list, apps }, rev);
    leaveAfterFolder(answer);
    await settle(answer, { done: 'Made a folder called “' + name + '” on page ' + list + '.' });
    return;
  }
  const answer = await send('/api/folders/create', { list, slots: picked.map((p) => slotOf(p.tile.id)), name }, rev);
  leaveAfterFolder(answer);
  await settle(answer, { reload: answer.ok, clearSelection: answer.ok, done: 'Made a folder called “' + name + '”.' });
}

export function wireSelection() {
  $('selectmode').addEventListener('click', toggleSelecting);
  $('makefolder').addEventListener('click', makeFolder);
  wireSearchStatus((index) => selectList(index, false), () => {
    if (client.PREFS.side === 'off') setPref('side', 'on');
  });
}
