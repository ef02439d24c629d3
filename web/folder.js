// The folder sheet: renaming, taking apps out, and taking the folder
// apart. It remembers its folder by the identity the server keeps on it
// (its place too, for a folder drawn without one) and looks it up again at
// every redraw, closing when the folder is gone, so it never shows
// controls that address a missing tile. Reordering members
// by dragging attaches to `#foldergrid` from the dragging module; every
// member element carries its id and index for it.
import { $, el } from './dom.js';
import { client, listAt, tileByUid } from './api.js';
import { ask, onSheetClose, toast } from './dialogs.js';
import { iconEl } from './icons.js';
import { change, sendOp } from './session.js';
import { freeCells, nearestPageWithRoom, realSlot } from './capacity.js';

// Where the folder with `uid` is drawn now, or null.
function folderByUid(uid) {
  const at = tileByUid(uid);
  return at && at.tile.kind === 'folder' ? at : null;
}

/**
 * The open folder, looked up again; its place in OPEN_FOLDER follows it.
 * @returns {import('./api.js').Tile|null}
 */
export function openFolderTile() {
  const ref = client.OPEN_FOLDER;
  if (!ref) return null;
  if (ref.uid) {
    const at = folderByUid(ref.uid);
    if (!at) return null;
    ref.list = at.list;
    ref.pos = at.pos;
  }
  const list = listAt(ref.list);
  const t = list && list.tiles[ref.pos];
  return t && t.kind === 'folder' ? t : null;
}

export function openFolder(listIndex, pos) {
  const list = listAt(listIndex);
  const t = list && list.tiles[pos];
  client.OPEN_FOLDER = { list: listIndex, pos, uid: t && t.kind === 'folder' ? t.uid : undefined };
  shownName = null;
  redrawFolder();
  if (client.OPEN_FOLDER) $('foldername').focus();
}

/**
 * Opens again the folder `ref` named when it was read: by its identity
 * when it has one, wherever it is now; closed when it is gone.
 * @param {{list: number, pos: number, uid?: number, tile?: Object}} ref
 */
export function reopenFolder(ref) {
  const uid = ref.uid || (ref.tile && ref.tile.uid);
  if (!uid) { openFolder(ref.list, ref.pos); return; }
  const at = folderByUid(uid);
  if (at) openFolder(at.list, at.pos);
  else closeFolder();
}

export function closeFolder() {
  client.OPEN_FOLDER = null;
  $('modal').hidden = true;
}

// The name last put into the field: a redraw while the user types keeps
// the typing unless the folder's own name changed meanwhile.
let shownName = null;

function memberEl(m, index) {
  const item = el('div', 'member');
  item.dataset.id = m.id || '';
  item.dataset.index = index;
  item.title = 'Drag to change the order.';
  const art = el('div', 'mart');
  art.append(iconEl(m.bundle, m.name, 44));
  const out = el('button', 'ghost tiny takeout', 'Take out');
  out.dataset.takeout = index;
  out.title = 'Move ' + (m.name || '') + ' out of the folder and onto this page';
  item.append(art, el('div', 'mname', m.name || ''), out);
  return item;
}

export function redrawFolder() {
  if (!client.OPEN_FOLDER) return;
  const folder = openFolderTile();
  if (!folder) { closeFolder(); return; }
  if (shownName !== folder.name) {
    shownName = folder.name || '';
    $('foldername').value = shownName;
  }
  renameState();
  $('foldergrid').replaceChildren(...(folder.members || []).map(memberEl));
  $('modal').hidden = false;
}

function renameState() {
  const folder = openFolderTile();
  const name = $('foldername').value.trim();
  $('saveRename').disabled = !folder || !name || name === folder.name;
}

async function rename() {
  const folder = openFolderTile();
  if (!folder) return;
  const name = $('foldername').value.trim();
  if (!name) { toast('Please give the folder a name.'); return; }
  const { list, pos } = client.OPEN_FOLDER;
  const answer = await change('/api/folders/rename', { list, slot: realSlot(folder, pos), name });
  if (!answer.ok) return;
  closeFolder();
  toast('Renamed the folder to “' + name + '”.');
}

// The folder's own page unless it is full and this is not the last member
// (the last one out takes the folder's cell); else the nearest page with room.
async function takeOut(index) {
  const folder = openFolderTile();
  const m = folder && (folder.members || [])[index];
  if (!m) return;
  const page = client.OPEN_FOLDER.list;
  const last = folder.members.length === 1;
  let dest = page;
  if (!last && freeCells(page) < 1) dest = nearestPageWithRoom(1, page);
  if (dest === null) {
    toast('Page ' + page + ' is full, and so is every other page. Add a new page, and then try again.');
    return;
  }
  const done = dest === page
    ? 'Moved ' + m.name + ' out of the ' + folder.name + ' folder.'
    : 'Page ' + page + ' was full, so ' + m.name + ' was moved to page ' + dest + ' instead.';
  await sendOp({ op: 'eject', from: m.id, list: dest, at: -1 }, { done });
}

function spilledWords(spilled) {
  const entries = Object.entries(spilled || {}).map(([p, n]) => [Number(p), n]).sort((a, b) => a[0] - b[0]);
  if (!entries.length) return '';
  const parts = entries.map(([p, n]) => n + ' went to page ' + p);
  const joined = parts.length === 1 ? parts[0] : parts.slice(0, -1).join(', ') + ' and ' + parts[parts.length - 1];
  return ' Not every app fit on this page, so ' + joined + '.';
}

export async function takeApart() {
  const folder = openFolderTile();
  if (!folder) return;
  // Its id is of this revision, whatever lands while the question is open.
  const rev = client.REV;
  const count = (folder.members || []).length;
  if (count > 1) {
    const sure = await ask({
      title: 'Take “' + folder.name + '” apart?',
      message: 'Its ' + count + ' apps will go back onto your pages, and the folder will be removed. You can undo this.',
      ok: 'Take Folder Apart',
    });
    if (!sure) return;
  }
  const answer = await sendOp({ op: 'ungroup', from: folder.id },
    { rev, done: (a) => 'Took the “' + folder.name + '” folder apart.' + spilledWords(a.spilled) });
  if (answer.ok) closeFolder();
}

export function wireFolder() {
  onSheetClose('modal', closeFolder);
  $('closemodal').addEventListener('click', closeFolder);
  $('modal').addEventListener('click', (e) => { if (e.target === $('modal')) closeFolder(); });
  $('foldername').addEventListener('input', renameState);
  $('foldername').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !$('saveRename').disabled) { e.preventDefault(); $('saveRename').click(); }
  });
  $('saveRename').addEventListener('click', rename);
  $('ungroup').addEventListener('click', takeApart);
  $('foldergrid').addEventListener('click', (e) => {
    const b = e.target.closest('[data-takeout]');
    if (b) takeOut(Number(b.dataset.takeout));
  });
  document.addEventListener('cv-drawn', redrawFolder);
}
