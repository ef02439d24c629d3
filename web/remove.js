// Taking apps off the Home Screen: the `remove` edit, sent from the tile
// menu or by a drop on the "Not on any page" list. Only apps go: a folder,
// a widget or a web clip has no App Library copy to fall back on.
import { client } from './api.js';
import { sendOp } from './session.js';
import { toast } from './dialogs.js';
import { renderAll } from './view.js';
import { selectedTiles } from './selection.js';

export const ONLY_APPS = 'Only apps can be removed from the Home Screen.';

const removedOne = (name) => 'Removed ' + name + ' from the Home Screen.';
const removedMany = (n) => 'Removed ' + n + ' apps from the Home Screen.';

/** The tiles of the selection, when every one of them is an app; else null. */
function selectedApps() {
  const tiles = selectedTiles().map((s) => s.tile);
  return tiles.length && tiles.every((t) => t.kind === 'app' && !t.locked) ? tiles : null;
}

/**
 * Removes one app tile, or with `all` the selection's apps. `rev` is the
 * revision the ids were read from.
 */
export function removeFromHome(t, { all = false, rev = client.REV } = {}) {
  if (all) {
    const apps = selectedApps();
    if (!apps) { toast(ONLY_APPS); return Promise.resolve(null); }
    return sendOp({ op: 'remove', many: apps.map((a) => a.id) },
      { rev, clearSelection: true, done: apps.length === 1 ? removedOne(apps[0].name || '') : removedMany(apps.length) });
  }
  if (t.kind !== 'app' || t.locked) { toast(ONLY_APPS); return Promise.resolve(null); }
  return sendOp({ op: 'remove', from: t.id }, { rev, done: removedOne(t.name || '') });
}

/** Whether the drag `d` carries only apps that could leave the Home Screen. */
export function carriesOnlyApps(d) {
  if (d.kind === 'tray') return false;
  if (d.kind === 'member') return !d.member.kind || d.member.kind === 'app';
  if (d.many) {
    // A drag lets go of its ids when another state is adopted, so the
    // drawn lists are the ones they were read from.
    const kinds = new Map(client.LISTS.flatMap((l) => l.tiles.map((t) => [t.id, t.kind])));
    return d.many.every((id) => kinds.get(id) === 'app');
  }
  return d.tile.kind === 'app' && !d.tile.locked;
}

/** The drop on the "Not on any page" list. */
export async function dropOnTray(d) {
  if (d.kind === 'tray') { renderAll(); return; }
  if (!carriesOnlyApps(d)) { renderAll(); toast(ONLY_APPS); return; }
  if (d.kind === 'member') {
    await sendOp({ op: 'remove', from: d.member.id }, { rev: d.rev, done: removedOne(d.member.name || '') });
    return;
  }
  if (d.many) {
    await sendOp({ op: 'remove', many: d.many }, { rev: d.rev, clearSelection: true, done: removedMany(d.many.length) });
    return;
  }
  await sendOp({ op: 'remove', from: d.tile.id }, { rev: d.rev, done: removedOne(d.tile.name || '') });
}
