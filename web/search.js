// The search's status line: how many apps match across every place
// searched (the pages, the dock and the apps on no page), where they are,
// and a link to each place, so a match off screen is one press away.
import { $, el } from './dom.js';
import { client, placedBundles } from './api.js';
import { joinItems } from './words.js';

/** Whether a tile's name, or a member's, holds the search text. */
export function tileMatches(t) {
  const query = client.QUERY;
  if (!query) return false;
  if ((t.name || '').toLowerCase().includes(query)) return true;
  return (t.members || []).some((m) => (m.name || '').toLowerCase().includes(query));
}

/** Whether an app on no page matches the search. */
export function trayAppMatches(a) {
  return !!client.QUERY && (a.name || '').toLowerCase().includes(client.QUERY);
}

/** The apps the tray shows: those on no page and on no drawn list either. */
export function trayApps() {
  const placed = placedBundles();
  return ((client.STATE && client.STATE.unplaced) || []).filter((a) => !placed.has(a.bundle));
}

const TRAY = 'tray';

/**
 * The places that hold a match, in the order of the lists, the tray last,
 * and the number of matching tiles and tray apps.
 * @returns {{count: number, places: (number|string)[]}}
 */
export function searchHits() {
  let count = 0;
  const places = [];
  for (const list of client.LISTS) {
    const n = list.tiles.filter(tileMatches).length;
    if (n) places.push(list.index);
    count += n;
  }
  const inTray = trayApps().filter(trayAppMatches).length;
  if (inTray) places.push(TRAY);
  return { count: count + inTray, places };
}

const placeName = (p) => (p === TRAY ? 'the apps on no page' : p === 0 ? 'the dock' : 'page ' + p);

// Each place is a link, the links joined as names are everywhere else.
function placeLinks(places) {
  return joinItems(places.map((p) => {
    const link = el('button', 'link searchplace', placeName(p));
    link.dataset.place = String(p);
    link.title = p === TRAY ? 'Show the apps that are on no page' : 'Show ' + placeName(p);
    return link;
  }));
}

/** Writes the status line for the current search into `selinfo`. */
export function renderSearchStatus() {
  const info = $('selinfo');
  const { count, places } = searchHits();
  const typed = client.QUERY_TEXT;
  if (!count) {
    info.textContent = 'No apps match “' + typed + '”.';
    return;
  }
  info.replaceChildren(count + (count === 1 ? ' app matches “' : ' apps match “') + typed + '”: ',
    ...placeLinks(places), '.');
}

/**
 * A press on a place in the status line shows it: a list becomes the
 * current one; the tray's panel is shown and its first match brought into
 * view. `showList` and `showPanel` are the drawing's and the preferences'.
 */
export function wireSearchStatus(showList, showPanel) {
  $('selinfo').addEventListener('click', (e) => {
    const link = e.target.closest('[data-place]');
    if (!link) return;
    const place = link.dataset.place;
    if (place !== TRAY) { showList(Number(place)); return; }
    showPanel();
    const hit = $('tray').querySelector('.titem.hit') || $('tray');
    hit.scrollIntoView({ block: 'nearest' });
  });
}
