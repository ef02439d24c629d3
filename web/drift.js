// The changes panel's first section after a read: what changed on the
// phone by itself since Corvane last knew its layout (installs, removals,
// apps and pages moved by hand, folders and widgets). Information only: it changes
// nothing, and the server drops it at the next edit. A row shows its page.
import { $, el } from './dom.js';
import { client, listAt } from './api.js';

const SHOWN = 8;

const twoDigits = (n) => String(n).padStart(2, '0');

// "14:32 today", or the day: "12 December", with the year when not this one.
function since(when) {
  const at = new Date(when);
  if (Number.isNaN(at.getTime())) return 'Corvane last read it';
  const now = new Date();
  if (at.toDateString() === now.toDateString()) return twoDigits(at.getHours()) + ':' + twoDigits(at.getMinutes()) + ' today';
  const opts = { day: 'numeric', month: 'long' };
  if (at.getFullYear() !== now.getFullYear()) opts.year = 'numeric';
  return at.toLocaleDateString(undefined, opts);
}

function place(list) {
  return list === 0 ? 'the dock' : 'page ' + list;
}

// One sentence per row; names come from the phone, so they go in as text.
function rowText(r) {
  const where = r.list == null ? '' : (r.list === 0 ? ', in the dock' : ', on page ' + r.list);
  switch (r.kind) {
    case 'installed': return 'Installed: ' + r.name + where + '.';
    case 'removed': return 'Removed: ' + r.name + '.';
    case 'moved':
      if (r.detail) return 'Moved: ' + r.name + (r.into ? ', into the folder ' : ', out of the folder ') + r.detail + '.';
      if (r.was != null && r.list != null && r.was !== r.list) return 'Moved: ' + r.name + ', from ' + place(r.was) + ' to ' + place(r.list) + '.';
      return 'Moved: ' + r.name + (r.list == null ? '' : ', within ' + place(r.list)) + '.';
    case 'page_moved': return 'Page ' + r.was + ' moved: it is now page ' + r.list + '.';
    case 'folder_made': return 'New folder: ' + r.name + where + '.';
    case 'folder_renamed': return 'Folder renamed: ' + r.name + ' is now ' + r.detail + '.';
    case 'folder_removed': return 'Folder removed: ' + r.name + '.';
    case 'widget_added': return 'Widget added: ' + r.name + where + '.';
    case 'widget_removed': return 'Widget removed: ' + r.name + '.';
    default: return r.name;
  }
}

export function renderDrift() {
  const drift = client.STATE && client.STATE.drift;
  const section = $('drift');
  const rows = drift && Array.isArray(drift.rows) ? drift.rows : [];
  section.hidden = !rows.length;
  if (!rows.length) { $('driftrows').replaceChildren(); return; }
  $('drifthead').textContent = 'Changed on your iPhone since ' + since(drift.since);
  const frag = document.createDocumentFragment();
  for (const r of rows.slice(0, SHOWN)) {
    const row = el('button', 'crow drow', rowText(r));
    row.dataset.kind = r.kind;
    if (r.list != null && listAt(r.list)) row.dataset.list = r.list;
    else row.disabled = true;
    frag.append(row);
  }
  if (rows.length > SHOWN) frag.append(el('p', 'muted', 'And ' + (rows.length - SHOWN) + ' more.'));
  $('driftrows').replaceChildren(frag);
}
