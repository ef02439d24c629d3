// What a drop sends: exactly one request through the session's one path
// (it carries the revision the drawn lists came from), or none where the
// drop changes nothing or is known to be refused. The drop has already
// shown its result; the answer's state is drawn over it, and a refusal
// takes it back.
import { client, listAt, SPANS, widgetLabel } from './api.js';
import { geometry, renderAll } from './view.js';
import { change } from './session.js';
import { toast } from './dialogs.js';
import { reopenFolder } from './folder.js';
import { cellsOf, freeCells, fullMessage, slotOf } from './capacity.js';

/** Gives the landing slot the carried tile's footprint. */
export function slotFootprint(slot, t) {
  if (t.kind !== 'widget') return;
  const [c, r] = SPANS[t.size] || SPANS.small;
  slot.style.gridColumn = 'span ' + Math.min(c, (geometry() || { cols: 4 }).cols);
  slot.style.gridRow = 'span ' + r;
  slot.classList.add('wide');
}

/* ---------- wording and addresses ---------- */

const where = (index) => (index === 0 ? 'the dock' : 'page ' + index);

function idAt(list, pos) {
  const l = listAt(list);
  const t = l && l.tiles[pos];
  return t ? t.id : null;
}

// `to` is the tile the carried thing goes before; without one, the end.
function landingAt(list, to) {
  return to ? { to, list, at: -1 } : { list, at: -1 };
}

const edit = (op, opts) => change('/api/edit', op, opts);

// Reloads the whole state after routes whose positions change as a whole.
const staged = (path, body, done, extra) => change(path, body, Object.assign({ reload: true, done }, extra));

/* ---------- the drop ---------- */

/**
 * Sends what the drop `d` means. `target` is where the slot stood (list
 * and position counted with the carried tile lifted out), or null;
 * `pageRow` is the list of a page row the pointer was on.
 * @returns {Promise<void>}
 */
export async function sendDrop(d, target, pageRow) {
  const name = d.tile.name || '';
  if (d.intent && d.intent.kind === 'into') {
    const from = d.kind === 'tray' ? { app: d.tile.bundle } : { from: d.tile.id };
    const folder = d.intent.tile;
    await edit(Object.assign({ op: 'into_folder', into: folder.id }, from),
      { rev: d.rev, done: 'Put ' + name + ' into the ' + (folder.name || '') + ' folder.' });
    return;
  }
  if (d.intent && d.intent.kind === 'newfolder') {
    const from = d.kind === 'tray' ? { app: d.tile.bundle } : { from: d.tile.id };
    const other = d.intent.tile;
    await edit(Object.assign({ op: 'new_folder', into: other.id }, from),
      { rev: d.rev, done: (a) => 'Made a folder called “' + (a.name || '') + '” from ' + name + ' and ' + (other.name || '') + '.' });
    return;
  }
  const row = pageRow === undefined ? null : pageRow;
  if (d.tile.kind === 'widget') return dropWidget(d, target, row);
  if (d.kind === 'member') return dropMember(d, target, row);
  if (d.many) {
    if (row !== null) {
      await edit({ op: 'move_many', many: d.many, list: row, at: -1 },
        { rev: d.rev, clearSelection: true, done: 'Moved ' + d.many.length + ' icons to ' + where(row) + '.' });
    } else if (!target) {
      renderAll();
    } else {
      const step = target.list === d.list && target.pos >= d.pos ? 1 : 0;
      await edit(Object.assign({ op: 'move_many', many: d.many }, landingAt(target.list, idAt(target.list, target.pos + step))),
        { rev: d.rev, clearSelection: true, done: 'Moved ' + d.many.length + ' icons to ' + where(target.list) + '.' });
    }
    return;
  }
  if (row !== null) {
    if (d.kind === 'tray') {
      await edit({ op: 'place', app: d.tile.bundle, list: row, at: -1 }, { rev: d.rev, done: 'Placed ' + name + ' on ' + where(row) + '.' });
    } else if (row === d.list) {
      // The slot may have wandered on the way to the row.
      renderAll();
    } else {
      await edit({ op: 'move', from: d.tile.id, list: row, at: -1 }, { rev: d.rev, done: 'Moved ' + name + ' to ' + where(row) + '.' });
    }
    return;
  }
  if (!target) { renderAll(); return; }
  if (d.kind === 'tray') {
    await edit(Object.assign({ op: 'place', app: d.tile.bundle }, landingAt(target.list, idAt(target.list, target.pos))),
      { rev: d.rev, done: 'Placed ' + name + ' on ' + where(target.list) + '.' });
    return;
  }
  if (target.list === d.list) {
    if (target.pos === d.pos) { renderAll(); return; }
    // The slot's position counts the list with the tile lifted out; ids
    // address the list as it still is, one further on after the tile.
    const to = idAt(d.list, target.pos > d.pos ? target.pos + 1 : target.pos);
    await edit(Object.assign({ op: 'move', from: d.tile.id }, landingAt(d.list, to)), { rev: d.rev, done: 'Moved ' + name + '.' });
    return;
  }
  await edit(Object.assign({ op: 'move', from: d.tile.id }, landingAt(target.list, idAt(target.list, target.pos))),
    { rev: d.rev, done: 'Moved ' + name + ' to ' + where(target.list) + '.' });
}

// Widgets move as whole entries by their real slot: a page can hold
// entries the editor does not draw, so grid positions and slots coincide
// only by accident.
async function dropWidget(d, target, row) {
  const dest = row !== null ? row : target ? target.list : null;
  if (dest === null) { renderAll(); return; }
  if (dest === 0) {
    renderAll();
    toast('Widgets cannot go in the dock.');
    return;
  }
  if (dest !== d.list && freeCells(dest) < cellsOf(d.tile)) {
    renderAll();
    toast(fullMessage(dest));
    return;
  }
  const own = slotOf(d.tile.id);
  let at = -1;
  if (row === null) {
    const index = target.pos + (dest === d.list && target.pos > d.pos ? 1 : 0);
    const id = idAt(dest, index);
    at = id ? slotOf(id) : -1;
    // The widget is lifted before it goes in again.
    if (dest === d.list && at > own) at -= 1;
    if (dest === d.list && at === own) { renderAll(); return; }
  }
  await staged('/api/widgets/move', { list: d.list, slot: own, to: dest, at },
    'Moved ' + (widgetLabel(d.tile).name || d.tile.name || '') + ' to page ' + dest + '.', { rev: d.rev });
}

// The last member out dissolves the folder and takes its cell, so it
// always fits; any other member needs a free cell where it lands.
async function dropMember(d, target, row) {
  const ref = d.folder;
  const folderName = (ref.tile && ref.tile.name) || '';
  const dest = row !== null ? row : target ? target.list : null;
  if (dest === null) { reopenFolder(ref); return; }
  const at = row !== null ? -1 : target.pos;
  const last = ((ref.tile && ref.tile.members) || []).length === 1;
  if (!last && freeCells(dest) <= 0) {
    reopenFolder(ref);
    toast(fullMessage(dest));
    return;
  }
  const answer = await edit({ op: 'eject', from: d.member.id, list: dest, at },
    { rev: d.rev, done: 'Moved ' + (d.member.name || '') + ' out of the ' + folderName + ' folder.' });
  // The sheet follows its folder wherever the answer put it, and closes
  // when the last member out dissolved it.
  if (client.OPEN_FOLDER || !answer.ok) reopenFolder(ref);
}

/* ---------- the sheets' members and page rows ---------- */

/**
 * Commits a member moved within the folder sheet; redraws the sheet.
 * @param {{list: number, pos: number}} ref  the folder
 */
export async function commitFolderMember(ref, member, at) {
  const l = listAt(ref.list);
  const folder = l && l.tiles[ref.pos];
  const answer = await edit({ op: 'member_move', from: member.id, at },
    { done: 'Moved ' + (member.name || '') + ' within the ' + ((folder && folder.name) || '') + ' folder.' });
  if (client.OPEN_FOLDER) reopenFolder(Object.assign({ tile: folder }, ref));
  return answer;
}

/** Commits a stack's new member order; the sheet refreshes itself on the answer. */
export function commitStackOrder(list, slot, order) {
  return staged('/api/widgets/stack/reorder', { list, slot, order }, 'Changed the order of the stack.');
}

/** Posts a page row's move; the moved page becomes the current one only when it took. */
export function commitPageMove(from, to) {
  return staged('/api/pages/move', { from, to }, 'Moved the page to position ' + to + '.', { select: () => to });
}
