// Drawing the layout: the phone with its grid and dock, the all-pages
// overview, the page list, the tray of apps on no page, and search marks;
// the changes and result panels are changes.js.
//
// Drawing is a pure function of the client state: every region is rebuilt
// from `client.LISTS` on every redraw, which is cheap at Home Screen sizes,
// except the page list's rows whose list did not change, which are kept.
// Elements carry their list index and position in data attributes, so a
// delegated listener knows what was pressed even with several lists on
// screen.
import { $, el, glyph } from './dom.js';
import { client, listAt, placedBundles, SPANS, tileKey, widgetLabel } from './api.js';
import { iconEl, lazyIconEl, masterIcon } from './icons.js';
import { beginThumbRun, thumb } from './thumbs.js';
import { motionReduced, savePrefs } from './prefs.js';
import { countWords } from './words.js';
import { renderSelectionBar } from './selection.js';
import { renderSearchStatus, tileMatches, trayAppMatches, trayApps } from './search.js';
import { renderChanges } from './changes.js';
import { renderDrift } from './drift.js';

/* ---------- geometry and fitting ---------- */

/**
 * The phone in device points, from the metrics.
 * @typedef {Object} Geometry
 * @property {number} W @property {number} H
 * @property {number} top @property {number} bottom @property {number} side
 * @property {number} icon @property {number} radius
 * @property {number} cols @property {number} rows
 * @property {number} dockMax @property {number} maxPages
 * @property {number} folderCols @property {number} folderRows
 */

/** @type {Geometry|null} */
let GEO = null;

/** @returns {Geometry|null} the phone's geometry, once a layout is loaded */
export function geometry() {
  return GEO;
}

function metricOf(metrics, key, fallback) {
  const v = metrics && Number(metrics[key]);
  return Number.isFinite(v) && metrics[key] !== null ? Math.round(v) : fallback;
}

export function setGeometry(metrics) {
  const W = metricOf(metrics, 'homeScreenWidth', 396);
  const H = metricOf(metrics, 'homeScreenHeight', 812);
  GEO = {
    W, H,
    top: Math.round(H * 0.085),
    bottom: Math.round(H * 0.155),
    side: Math.round(W * 0.055),
    icon: metricOf(metrics, 'homeScreenIconWidth', 60),
    radius: Math.round(W * 0.125),
    cols: Math.max(1, metricOf(metrics, 'homeScreenIconColumns', 4)),
    rows: Math.max(1, metricOf(metrics, 'homeScreenIconRows', 6)),
    dockMax: metricOf(metrics, 'homeScreenIconDockMaxCount', 4),
    maxPages: metricOf(metrics, 'homeScreenIconMaxPages', 15),
    folderCols: Math.max(1, metricOf(metrics, 'homeScreenIconFolderColumns', 3)),
    folderRows: Math.max(1, metricOf(metrics, 'homeScreenIconFolderRows', 3)),
  };
  const s = $('phone').style;
  s.width = GEO.W + 'px';
  s.height = GEO.H + 'px';
  s.borderRadius = GEO.radius + 'px';
  s.setProperty('--icon', GEO.icon + 'px');
  s.setProperty('--icon-radius', (GEO.icon * 0.235) + 'px');
  s.setProperty('--cols', GEO.cols);
  const g = $('grid').style;
  g.top = GEO.top + 'px';
  g.bottom = GEO.bottom + 'px';
  g.left = g.right = GEO.side + 'px';
  const rowH = (GEO.H - GEO.top - GEO.bottom - 6 * (GEO.rows - 1)) / GEO.rows;
  g.gridTemplateColumns = 'repeat(' + GEO.cols + ', minmax(0, 1fr))';
  g.gridTemplateRows = 'repeat(' + GEO.rows + ', ' + rowH + 'px)';
  g.gridAutoRows = rowH + 'px';
  fitPhone();
}

// The smallest size, in screen pixels, of an app's name under its icon.
const MIN_LABEL_PX = 9.5;

// The phone is drawn in device points and scaled as a whole, so a resize
// changes one number.
export function fitPhone() {
  if (!GEO || client.VIEW !== 'single') return;
  const canvas = $('canvas');
  const cs = getComputedStyle(canvas);
  // Where the columns stop scrolling on their own (narrow windows), the
  // phone fits the window below the header rather than its column, which
  // grows with the phone.
  const ownScroll = cs.overflowY !== 'visible';
  const height = ownScroll ? canvas.clientHeight : window.innerHeight - canvas.offsetTop - 12;
  const innerH = height - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
  const innerW = canvas.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  const free = innerH - $('arrangebar').offsetHeight - $('pagemeta').offsetHeight - 30;
  // Also by width, so a narrow column shows the whole phone rather than a
  // cropped one.
  let scale = Math.min(free / GEO.H, (innerW - 24) / GEO.W);
  scale = Math.round(Math.min(1, Math.max(0.4, scale)) * 1000) / 1000;
  $('phone').style.transform = 'scale(' + scale + ')';
  // Names stay readable on screen however small the phone is drawn; a
  // name cut short is whole in its tile's title.
  $('phone').style.setProperty('--label', Math.max(12, Math.ceil(MIN_LABEL_PX / scale)) + 'px');
  const wrap = $('phonewrap').style;
  wrap.width = GEO.W * scale + 'px';
  wrap.height = GEO.H * scale + 'px';
}

let resizeTimer = 0;
// A window resize refits once it has settled.
export function refitSoon() {
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(fitPhone, 60);
}

// Starts the icons of the page on the phone and of the dock before the
// page list asks for hundreds of others, so the phone is complete first.
export function primeIcons() {
  for (const list of [listAt(client.SELECTED), listAt(0)]) {
    for (const t of (list && list.tiles) || []) {
      const shown = t.kind === 'widget' ? widgetLabel(t) : t;
      if (t.kind !== 'folder' && t.kind !== 'other') masterIcon(shown.bundle);
      for (const m of (t.kind === 'folder' ? t.members || [] : []).slice(0, 9)) masterIcon(m.bundle);
    }
  }
}

/* ---------- tiles ---------- */

function isPinned(bundle) {
  const pinned = client.STATE && client.STATE.pinned;
  return !!bundle && Array.isArray(pinned) && pinned.includes(bundle);
}

/**
 * One tile element; `sizes` are the icon sizes of the phone or of a card.
 * @param {number} listIndex
 * @param {import('./api.js').Tile} t
 * @param {number} pos
 * @param {{icon: number, mini: number, widgetIcon: number, cols: number}} sizes
 */
function makeTile(listIndex, t, pos, sizes) {
  const tile = el('div', 'tile k-' + (t.kind || 'other'));
  tile.dataset.list = listIndex;
  tile.dataset.pos = pos;
  tile.dataset.id = t.id || '';
  // The keyboard module makes one item of each region the tab stop.
  tile.tabIndex = -1;
  let art;
  if (t.kind === 'app') {
    art = el('div', 'art');
    art.append(iconEl(t.bundle, t.name, sizes.icon));
    if (isPinned(t.bundle)) {
      art.append(el('span', 'pinbadge'));
      tile.title = (t.name || '') + ' always stays on a page. Organize will not put it in a folder.';
    }
  } else if (t.kind === 'folder') {
    art = el('div', 'art folder');
    const mini = el('div', 'mini');
    for (const m of (t.members || []).slice(0, 9)) mini.append(iconEl(m.bundle, m.name, sizes.mini));
    art.append(mini);
    tile.title = 'Open ' + (t.name || '');
  } else if (t.kind === 'widget') {
    const [c, r] = SPANS[t.size] || SPANS.small;
    tile.style.gridColumn = 'span ' + Math.min(c, sizes.cols);
    tile.style.gridRow = 'span ' + r;
    tile.classList.add('w-' + (SPANS[t.size] ? t.size : 'small'));
    art = el('div', 'art widget');
    const shown = widgetLabel(t);
    const icon = el('div', 'wicon');
    icon.append(iconEl(shown.bundle, shown.name, sizes.widgetIcon));
    art.append(icon, el('div', 'wname', shown.name));
    if (t.stack > 1) art.append(el('div', 'wstack', 'Stack of ' + t.stack));
  } else {
    art = el('div', 'art other');
    art.append(el('span', 'oname', t.name || ''));
    if (t.locked) tile.title = 'Corvane does not know this kind of item, so it keeps it where it is.';
  }
  tile.append(art);
  if (t.kind === 'widget') tile.append(widgetTools(t, widgetLabel(t).name, sizes.icon < 58 || t.size === 'small'));
  if (t.kind !== 'widget') tile.append(el('div', 'label', t.name || ''));
  // A name cut short under a small icon can always be read in full.
  if (!tile.title) tile.title = (t.kind === 'widget' ? widgetLabel(t).name : t.name) || '';
  if (t.locked) tile.classList.add('locked');
  if (client.SELECTED_TILES.size && client.SELECTED_TILES.has(tileKey(t, listIndex, pos))) tile.classList.add('selected');
  if (client.QUERY) tile.classList.add(tileMatches(t) ? 'hit' : 'dim');
  return tile;
}

// Shown on hover, focus or selection; the widgets module handles presses.
// Where the row of tools would not fit (a small widget, a page card), one
// "⋯" opens the same actions as a menu.
function widgetTools(t, name, compact) {
  const bar = el('div', compact ? 'wtools compact' : 'wtools');
  if (compact) {
    const b = el('button', 'tiny', '⋯');
    // The keyboard reaches these through the widget's own menu, so the
    // grid stays one tab stop.
    b.tabIndex = -1;
    b.dataset.wtool = 'more';
    b.title = 'Open, duplicate, remove or resize this widget';
    b.setAttribute('aria-label', 'Actions for ' + name);
    bar.append(b);
    return bar;
  }
  const tools = [['open', 'Open', 'Edit the widgets in this stack'],
    ['duplicate', 'Duplicate', 'Put a second copy of this widget on the page'],
    ['remove', 'Remove', 'Take this widget off the page'],
    ['size', 'Size', 'Make this widget small, medium or large']];
  for (const [action, label, title] of tools) {
    if (action === 'open' && !(t.stack > 1)) continue;
    const b = el('button', 'tiny', label);
    b.tabIndex = -1;
    b.dataset.wtool = action;
    b.title = title;
    b.setAttribute('aria-label', title + ': ' + name);
    bar.append(b);
  }
  return bar;
}

/* ---------- the single view ---------- */

function renderGrid() {
  const { LISTS, SELECTED, SHOW_DOCK } = client;
  const grid = $('grid');
  const phone = $('phone');
  const list = listAt(SELECTED);
  const tiles = list ? list.tiles : [];
  const sizes = { icon: 58, mini: 16, widgetIcon: 40, cols: GEO ? GEO.cols : 4 };
  const frag = document.createDocumentFragment();
  tiles.forEach((t, pos) => frag.append(makeTile(SELECTED, t, pos, sizes)));
  grid.replaceChildren(frag);
  grid.dataset.list = SELECTED;
  grid.classList.toggle('isdock', SELECTED === 0);
  for (const old of phone.querySelectorAll('.dockbar, .dots')) old.remove();
  const pages = LISTS.filter((l) => !l.is_dock);
  if (SELECTED !== 0 && pages.length > 1) {
    const dots = el('div', 'dots');
    for (const p of pages) dots.append(el('i', p.index === SELECTED ? 'on' : ''));
    phone.append(dots);
  }
  const dock = listAt(0);
  if (SHOW_DOCK && SELECTED !== 0 && dock) {
    const bar = el('div', 'dockbar');
    bar.dataset.list = 0;
    dock.tiles.forEach((t, pos) => bar.append(makeTile(0, t, pos, sizes)));
    phone.append(bar);
  }
  phone.classList.toggle('withdock', SHOW_DOCK && SELECTED !== 0 && !!dock);
  const meta = $('pagemeta');
  if (SELECTED === 0) meta.textContent = 'The dock';
  else meta.textContent = 'Page ' + SELECTED + ' of ' + (LISTS.length - 1) + ' · ' + countWords(tiles.length, 'item');
}

/* ---------- the all-pages view ---------- */

function renderOverview() {
  const frag = document.createDocumentFragment();
  const cols = GEO ? GEO.cols : 4;
  const sizes = { icon: 38, mini: 10, widgetIcon: 26, cols };
  const dockSizes = { icon: 26, mini: 7, widgetIcon: 18, cols };
  const dock = listAt(0);
  for (const list of client.LISTS) {
    const card = el('div', 'pcard');
    card.dataset.list = list.index;
    card.title = 'Click to choose this page. Double-click to open it.';
    if (list.index === client.SELECTED) card.classList.add('current');
    const head = el('div', 'pchead');
    head.append(el('span', 'pcname', list.is_dock ? 'Dock' : 'Page ' + list.index),
      el('span', 'pccount', countWords(list.tiles.length, 'item')));
    const open = el('button', 'ghost tiny pcopen', 'Open');
    open.dataset.open = list.index;
    head.append(open);
    const grid = el('div', list.is_dock ? 'pcgrid isdock' : 'pcgrid');
    grid.dataset.list = list.index;
    if (!list.is_dock) grid.style.gridTemplateColumns = 'repeat(' + cols + ', minmax(0, 1fr))';
    list.tiles.forEach((t, pos) => grid.append(makeTile(list.index, t, pos, sizes)));
    card.append(head, grid);
    if (client.SHOW_DOCK && !list.is_dock && dock) {
      const bar = el('div', 'pcdock');
      bar.dataset.list = 0;
      dock.tiles.forEach((t, pos) => bar.append(makeTile(0, t, pos, dockSizes)));
      card.append(bar);
    }
    frag.append(card);
  }
  $('overview').replaceChildren(frag);
}

// Shows the chosen view's regions without drawing them; start-up calls it
// before the first drawing, so the view does not switch after it.
export function showView(view) {
  client.VIEW = view === 'all' ? 'all' : 'single';
  const all = client.VIEW === 'all';
  $('overview').hidden = !all;
  $('phonewrap').hidden = all;
  $('pagemeta').hidden = all;
  document.body.classList.toggle('wide', all);
  for (const b of $('viewseg').querySelectorAll('button')) {
    const on = b.dataset.view === client.VIEW;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', String(on));
  }
}

export function setView(view) {
  showView(view);
  if (client.PREFS.view !== client.VIEW) {
    client.PREFS.view = client.VIEW;
    savePrefs();
  }
  renderAll();
}

/* ---------- page list ---------- */

// The rows last drawn, by list index: a row whose every input is the same
// (its thumbnail canvas included, which thumbs.js keeps while the list is
// the same) is put back as it is rather than built again, so an edit
// rebuilds only the rows of the lists it changed.
let ROWS = new Map();

function renderPages() {
  beginThumbRun();
  const grid = { cols: GEO ? GEO.cols : 4, rows: GEO ? GEO.rows : 6 };
  const changed = new Set((client.STATE && client.STATE.changed) || []);
  // A row that had the focus keeps it across the redraw (moving a kept row
  // into the fragment drops its focus).
  const focused = document.activeElement;
  const had = focused && focused.classList.contains('prow') && $('pagelist').contains(focused) ? focused.dataset.list : null;
  const rows = new Map();
  const frag = document.createDocumentFragment();
  for (const list of client.LISTS) {
    const t = thumb(list, grid);
    const current = list.index === client.SELECTED;
    const hit = !!client.QUERY && list.tiles.some(tileMatches);
    const sig = [list.is_dock, changed.has(list.index), list.tiles.length].join();
    const kept = ROWS.get(list.index);
    const row = kept && kept.thumb === t && kept.sig === sig ? kept.row : pageRow(list, t, changed.has(list.index));
    // Also on a kept row: a drag may have marked it or left it mid-slide.
    row.className = 'prow' + (current ? ' current' : '') + (hit ? ' hit' : '');
    row.removeAttribute('style');
    t.classList.toggle('changed', changed.has(list.index));
    rows.set(list.index, { row, thumb: t, sig });
    frag.append(row);
  }
  ROWS = rows;
  $('pagelist').replaceChildren(frag);
  if (had !== null) {
    const again = $('pagelist').querySelector('.prow[data-list="' + had + '"]');
    if (again) again.focus({ preventScroll: true });
  }
}

function pageRow(list, t, changed) {
  const row = el('div', 'prow');
  row.dataset.list = list.index;
  row.tabIndex = 0;
  const grip = el('span', 'grip');
  if (list.is_dock) grip.classList.add('none');
  const text = el('div', 'ptext');
  text.append(el('div', 'pname', list.is_dock ? 'Dock' : 'Page ' + list.index));
  const count = el('div', 'pcount', countWords(list.tiles.length, 'item'));
  // The separator goes with the mark, so a narrow row breaks before it.
  if (changed) {
    const mark = el('span', 'pmark', '· ');
    mark.append(el('span', 'warn', 'Changed'));
    count.append(' ', mark);
  }
  text.append(count);
  row.append(grip, t, text);
  if (!list.is_dock) {
    row.title = 'Click to show this page. Drag it up or down to change the order of your pages.';
    const del = el('button', 'pdel');
    del.title = 'Delete page ' + list.index;
    del.setAttribute('aria-label', del.title);
    del.dataset.del = list.index;
    del.append(glyph('trash'));
    row.append(del);
  }
  return row;
}

// Makes a list current; `open` also shows it in the single view.
export function selectList(index, open) {
  client.SELECTED = index;
  if (open && client.VIEW !== 'single') { setView('single'); return; }
  renderAll();
  if (client.VIEW === 'all') {
    const card = $('overview').querySelector('.pcard[data-list="' + index + '"]');
    if (card) card.scrollIntoView({ behavior: motionReduced() ? 'auto' : 'smooth', block: 'nearest' });
  }
}

/* ---------- tray ---------- */

// Hides every bundle found anywhere in the drawn lists, so an app dragged
// onto a page leaves the tray before the server's `unplaced` changes.
function renderTray() {
  const apps = trayApps();
  $('unplacedcount').textContent = apps.length ? '(' + apps.length + ')' : '';
  $('unplacedhelp').hidden = apps.length === 0;
  const archive = $('archive');
  archive.hidden = apps.length < 2;
  if (apps.length >= 2) archive.textContent = 'Put all ' + apps.length + ' in one folder';
  const tray = $('tray');
  if (!apps.length) {
    tray.replaceChildren(el('p', 'muted', 'Every installed app is on a page.'));
    tray.classList.add('empty');
    return;
  }
  tray.classList.remove('empty');
  const frag = document.createDocumentFragment();
  for (const a of apps) {
    const item = el('div', 'titem');
    item.tabIndex = -1;
    item.dataset.bundle = a.bundle;
    item.title = a.name || a.bundle;
    const art = el('div', 'tart');
    art.append(lazyIconEl(a.bundle, a.name, 38));
    item.append(art, el('div', 'tname', a.name || a.bundle));
    if (client.QUERY) item.classList.add(trayAppMatches(a) ? 'hit' : 'dim');
    frag.append(item);
  }
  tray.replaceChildren(frag);
}

/* ---------- header, selection controls and search ---------- */

export function drawHeader() {
  const device = client.STATE.device || {};
  const counts = client.STATE.counts || {};
  showCut($('devname'), device.name || 'iPhone');
  const pages = client.LISTS.filter((l) => !l.is_dock).length;
  let sub = 'iOS ' + (device.ios || '') + ', ' + countWords(pages, 'page');
  if (counts.placed) sub += ', ' + counts.placed + ' of ' + counts.installed + ' apps placed';
  if (counts.system) sub += ', ' + countWords(counts.system, 'system app');
  if (counts.unplaced) sub += ', ' + counts.unplaced + ' not on any page';
  showCut($('devsub'), sub);
}

// The header cuts its lines short in a narrow window; the whole text stays
// a hover away.
function showCut(line, text) {
  line.textContent = text;
  line.title = text;
}

function renderBar() {
  renderSelectionBar();
  if (client.QUERY) renderSearchStatus();
}

/* ---------- redrawing ---------- */

export function renderAll() {
  if (!client.STATE) return;
  renderBar();
  renderPages();
  // The hidden region is emptied so nothing stale stays in the page.
  if (client.VIEW === 'all') {
    renderOverview();
    $('grid').replaceChildren();
  } else {
    renderGrid();
    $('overview').replaceChildren();
  }
  renderTray();
  renderDrift();
  renderChanges();
  // The bar and the page meta settle one frame after a render, and their
  // heights are part of the fit.
  fitPhone();
  requestAnimationFrame(fitPhone);
  // The sheets that show part of the layout look their part up again.
  document.dispatchEvent(new Event('cv-drawn'));
}
