// Widgets: the small tool bar on a widget tile, and the stack sheet. The
// sheet remembers its stack by the identity the server keeps on it (by
// list and slot for one drawn without) and looks it up again after every
// change, closing when it is gone or holds fewer than two widgets,
// so it never shows an order the server has not agreed to. Reordering by
// dragging attaches to `#stackgrid` from the dragging module; each member
// element carries its id and index for it.
import { $, el } from './dom.js';
import { listAt, tileByUid, widgetLabel } from './api.js';
import { onSheetClose } from './dialogs.js';
import { iconEl } from './icons.js';
import { change } from './session.js';

/** @type {{list: number, slot: number, uid?: number}|null} the stack sheet's widget */
let OPEN_STACK = null;

export function openStackRef() {
  return OPEN_STACK;
}

// Follows the stack to where it is now, keeping OPEN_STACK's place in step.
function stackTile() {
  if (!OPEN_STACK) return null;
  let t = null;
  if (OPEN_STACK.uid) {
    const at = tileByUid(OPEN_STACK.uid);
    t = at && at.tile.kind === 'widget' ? at.tile : null;
    if (t) { OPEN_STACK.list = at.list; OPEN_STACK.slot = t.slot; }
  } else {
    const list = listAt(OPEN_STACK.list);
    t = (list && list.tiles.find((x) => x.kind === 'widget' && x.slot === OPEN_STACK.slot)) || null;
  }
  return t && (t.members || []).length >= 2 ? t : null;
}

export function openStack(listIndex, slot) {
  const list = listAt(listIndex);
  const t = list && list.tiles.find((x) => x.kind === 'widget' && x.slot === slot);
  OPEN_STACK = { list: listIndex, slot, uid: t ? t.uid : undefined };
  redrawStack();
}

export function closeStack() {
  OPEN_STACK = null;
  $('stackmodal').hidden = true;
}

function memberEl(m, index, onTop) {
  const item = el('div', onTop ? 'member ontop' : 'member');
  item.dataset.id = m.id || '';
  item.dataset.index = index;
  const art = el('div', 'mart');
  art.append(iconEl(m.bundle, m.name, 44));
  item.append(art, el('div', 'mname', m.name || ''));
  const tools = el('div', 'mtools');
  if (onTop) {
    tools.append(el('span', 'ontag', 'On screen'));
  } else {
    const show = el('button', 'tiny', 'Show');
    show.dataset.stackact = 'select';
    tools.append(show);
  }
  const remove = el('button', 'ghost tiny', 'Remove');
  remove.dataset.stackact = 'remove';
  tools.append(remove);
  item.append(tools);
  return item;
}

export function redrawStack() {
  if (!OPEN_STACK) return;
  const t = stackTile();
  if (!t) { closeStack(); return; }
  const members = t.members;
  const top = members.find((m) => m.id === t.selected) || members[0];
  $('stacktitle').textContent = widgetLabel(t).name + ': a stack of ' + members.length + ' widgets';
  const grid = $('stackgrid');
  grid.dataset.list = OPEN_STACK.list;
  grid.dataset.slot = OPEN_STACK.slot;
  grid.replaceChildren(...members.map((m, i) => memberEl(m, i, m === top)));
  $('stackmodal').hidden = false;
}

async function stackAction(action, id) {
  const t = stackTile();
  const m = t && t.members.find((x) => x.id === id);
  if (!m) return;
  const body = { list: OPEN_STACK.list, slot: OPEN_STACK.slot, id };
  if (action === 'select') {
    await change('/api/widgets/stack/select', body, { done: m.name + ' is now the widget shown on the Home Screen.' });
  } else {
    await change('/api/widgets/stack/remove', body, { done: 'Removed ' + m.name + ' from the stack.' });
  }
}

/* ---------- whole widgets ---------- */

export function duplicateWidget(listIndex, t) {
  return change('/api/widgets/duplicate', { list: listIndex, slot: t.slot },
    { done: 'Added a copy of ' + widgetLabel(t).name + '.' });
}

export function removeWidget(listIndex, t) {
  return change('/api/widgets/remove', { list: listIndex, slot: t.slot },
    { done: 'Removed ' + widgetLabel(t).name + '.' });
}

function tileOf(button) {
  const tile = button.closest('.tile');
  const listIndex = tile && Number(tile.dataset.list);
  const t = tile && listAt(listIndex) && listAt(listIndex).tiles[Number(tile.dataset.pos)];
  return t && t.kind === 'widget' ? { listIndex, t } : null;
}

function toolClick(e) {
  const b = e.target.closest('[data-wtool]');
  if (!b) return;
  e.stopPropagation();
  const found = tileOf(b);
  if (!found) return;
  const { listIndex, t } = found;
  if (b.dataset.wtool === 'open') openStack(listIndex, t.slot);
  else if (b.dataset.wtool === 'duplicate') duplicateWidget(listIndex, t);
  else if (b.dataset.wtool === 'remove') removeWidget(listIndex, t);
}

export function wireWidgets() {
  onSheetClose('stackmodal', closeStack);
  $('closestack').addEventListener('click', closeStack);
  $('stackgrid').addEventListener('click', (e) => {
    const b = e.target.closest('[data-stackact]');
    const member = b && b.closest('.member');
    if (member) stackAction(b.dataset.stackact, member.dataset.id);
  });
  for (const region of [$('phone'), $('overview')]) {
    // The tools are pressed, never dragged: the press stops here, before
    // any drag listener further up sees it.
    region.addEventListener('pointerdown', (e) => {
      if (e.target.closest('[data-wtool]')) e.stopPropagation();
    }, true);
    region.addEventListener('click', toolClick, true);
  }
  document.addEventListener('cv-drawn', redrawStack);
  // A reorder that was dropped where it started, cancelled or refused puts the order back.
  $('stackgrid').addEventListener('cv-sheet-redraw', redrawStack);
}
