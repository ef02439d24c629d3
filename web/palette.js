// The command palette: one field that finds commands, pages, apps and
// folders. Its commands press the page's own controls, so a disabled
// control is a disabled row; places reveal the tile on the phone.
import { $, el, glyph } from './dom.js';
import { client } from './api.js';
import { iconEl } from './icons.js';
import { toast } from './dialogs.js';
import { selectList, setView } from './view.js';
import { motionReduced } from './prefs.js';
import { selectionSize, clearSelection, canMakeFolder, makeFolder } from './selection.js';
import { openFolder } from './folder.js';
import { closeMenu } from './menu.js';
import { onAdopt } from './session.js';

const MAX_ROWS = 40;

/**
 * @typedef {Object} Row
 * @property {'Command'|'App'|'Folder'|'Go to'} kind
 * @property {string} label
 * @property {string} [bundle]
 * @property {string} [hint]
 * @property {() => void} run
 * @property {boolean} [disabled]
 */

function pressRow(label, id, hint = '') {
  const b = $(id);
  return { kind: 'Command', label, hint, run: () => b.click(), disabled: !b || b.disabled };
}

/** @returns {Row[]} the commands, in their fixed order */
export function commandRows() {
  const all = client.VIEW === 'all';
  const rows = [
    pressRow('Apply to iPhone…', 'apply'),
    pressRow('Undo', 'undo', '⌘Z'),
    pressRow('Redo', 'redo', '⇧⌘Z'),
    pressRow('Organize…', 'organise'),
    pressRow('Save this layout…', 'save', '⌘S'),
    pressRow('Layouts and backups', 'saved'),
    pressRow('Refresh from iPhone', 'refresh', '⌘R'),
    pressRow('Add a page', 'addpage'),
    { kind: 'Command', label: 'New folder from selection', run: makeFolder, disabled: !canMakeFolder() },
    { kind: 'Command', label: all ? 'Show one page' : 'Show all pages', run: () => setView(all ? 'single' : 'all') },
    pressRow('Show or hide the dock', 'docktoggle'),
    pressRow('Settings', 'settingsbtn'),
  ];
  if (selectionSize() > 0) rows.push({ kind: 'Command', label: 'Clear selection', run: clearSelection });
  if (!$('archive').hidden) rows.push(pressRow('Put unplaced apps in one folder', 'archive'));
  return rows;
}

const placeName = (i) => (i === 0 ? 'The dock' : 'Page ' + i);

/** @returns {Row[]} pages, then every app and folder with where it is */
export function placeRows() {
  const rows = [];
  for (const list of client.LISTS) {
    rows.push({ kind: 'Go to', label: placeName(list.index), hint: list.tiles.length + ' items',
      run: () => selectList(list.index, true) });
  }
  for (const list of client.LISTS) {
    const where = placeName(list.index);
    list.tiles.forEach((t, pos) => {
      if (t.kind === 'app') rows.push({ kind: 'App', label: t.name || '', bundle: t.bundle, hint: where, run: () => reveal(list.index, pos) });
      if (t.kind !== 'folder') return;
      rows.push({ kind: 'Folder', label: t.name || '', hint: where, run: () => reveal(list.index, pos) });
      for (const m of t.members || []) {
        rows.push({ kind: 'App', label: m.name || '', bundle: m.bundle, hint: where + ' › ' + (t.name || ''),
          run: () => { reveal(list.index, pos); openFolder(list.index, pos); } });
      }
    });
  }
  for (const a of (client.STATE && client.STATE.unplaced) || []) {
    const name = a.name || a.bundle;
    rows.push({ kind: 'App', label: name, bundle: a.bundle, hint: 'Not on any page',
      run: () => toast(name + ' is in the “Not on any page” list on the right. Drag it onto a page to place it.', 4000) });
  }
  return rows;
}

// 0 when the label starts with the text, 1 when a word of it does, else 2.
function score(label, text) {
  const at = label.toLowerCase().indexOf(text);
  if (at < 0) return -1;
  if (at === 0) return 0;
  return /[\s\-_.]/.test(label[at - 1]) ? 1 : 2;
}

/** @returns {Row[]} what the palette lists for `query` */
export function paletteRows(query) {
  const text = query.trim().toLowerCase();
  if (!text) return commandRows().filter((r) => !r.disabled).slice(0, MAX_ROWS);
  const found = [];
  for (const r of commandRows().concat(placeRows())) {
    const s = score(r.label, text);
    if (s >= 0) found.push({ r, s });
  }
  found.sort((a, b) => a.s - b.s || a.r.label.length - b.r.label.length);
  return found.slice(0, MAX_ROWS).map((f) => f.r);
}

/** Shows a tile on the phone and marks it for a moment. */
export function reveal(listIndex, pos) {
  selectList(listIndex, true);
  const tile = $('grid').querySelector('.tile[data-pos="' + pos + '"]');
  if (!tile) return;
  tile.classList.add('reveal');
  if (!motionReduced()) tile.classList.add('grow');
  setTimeout(() => tile.classList.remove('reveal', 'grow'), 1600);
}

/* ---------- the overlay ---------- */

let rows = [];
let at = -1;

export function paletteOpen() {
  return !$('palette').hidden;
}

function rowEl(r, i) {
  const row = el('div', 'palrow');
  row.dataset.row = i;
  row.dataset.kind = r.kind;
  row.setAttribute('role', 'option');
  if (r.disabled) row.classList.add('disabled');
  const sign = el('span', 'palsign');
  if (r.kind === 'App') sign.append(iconEl(r.bundle, r.label, 22));
  else sign.append(glyph(r.kind === 'Go to' ? 'arrow' : r.kind === 'Folder' ? 'grid' : 'command'));
  row.append(sign, el('span', 'pallabel', r.label), el('span', 'palhint', r.hint || ''));
  return row;
}

function highlight(i) {
  at = i;
  for (const row of $('pallist').children) row.classList.toggle('on', Number(row.dataset.row) === i);
  const on = $('pallist').querySelector('.palrow.on');
  if (on) on.scrollIntoView({ block: 'nearest' });
}

function fillList() {
  rows = paletteRows($('palinput').value);
  if (!rows.length) {
    $('pallist').replaceChildren(el('div', 'palempty', 'Nothing on this iPhone matches that name.'));
    at = -1;
    return;
  }
  $('pallist').replaceChildren(...rows.map(rowEl));
  highlight(rows.findIndex((r) => !r.disabled));
}

// The next enabled row in `step`'s direction, wrapping.
function move(step) {
  const n = rows.length;
  let i = at;
  for (let k = 0; k < n; k++) {
    i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
    if (!rows[i].disabled) { highlight(i); return; }
  }
}

export function openPalette() {
  if (!client.STATE) return;
  closeMenu(true);
  $('palinput').value = '';
  $('palette').hidden = false;
  fillList();
  $('palinput').focus();
}

// The field would otherwise keep the focus while hidden, and take the
// next Escape meant for the sheet below.
export function closePalette() {
  $('palette').hidden = true;
  if ($('palette').contains(document.activeElement)) document.activeElement.blur();
}

export function togglePalette() {
  if (paletteOpen()) closePalette(); else openPalette();
}

function runAt(i) {
  const r = rows[i];
  // A command waits for the change under way; the rows are made again
  // from the state it brings.
  if (!r || r.disabled || client.BUSY) return;
  closePalette();
  r.run();
}

function onKey(e) {
  if (!paletteOpen()) return;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') { e.preventDefault(); move(e.key === 'ArrowDown' ? 1 : -1); }
  else if (e.key === 'Enter') { e.preventDefault(); runAt(at); }
  else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); closePalette(); }
}

export function wirePalette() {
  // Rows name pages and apps of the state they were made from.
  onAdopt(() => { if (paletteOpen()) fillList(); });
  $('palinput').addEventListener('input', fillList);
  $('palette').addEventListener('keydown', onKey);
  $('palette').addEventListener('click', (e) => {
    if (e.target === $('palette')) { closePalette(); return; }
    const row = e.target.closest('.palrow');
    if (row) runAt(Number(row.dataset.row));
  });
  $('pallist').addEventListener('pointermove', (e) => {
    const row = e.target.closest('.palrow');
    if (row && !row.classList.contains('disabled') && Number(row.dataset.row) !== at) highlight(Number(row.dataset.row));
  });
}
