// The page's one client state and its one request client.
//
// The server owns the layout. The page keeps the last state view it was
// given (`client.STATE`), draws from its lists (`client.LISTS`) and sends
// every change as one request whose answer replaces both. Every other
// module, and every test, reads and writes the state through `client`;
// the page has no globals but the hooks the native window calls.

/**
 * One tile of a list, or a member of a folder or stack.
 * @typedef {Object} Tile
 * @property {string} id        per-revision identifier ("t1.4", "w2.0", "t1.4.0.2", a stack member's element id)
 * @property {'app'|'folder'|'widget'|'other'} kind
 * @property {string} name
 * @property {string} [bundle]  an app's bundle id; a widget's providing bundle
 * @property {'small'|'medium'|'large'} [size]  widgets only
 * @property {number} [stack]   widgets only: how many widgets the stack holds (1 for a single widget)
 * @property {boolean} [locked] widgets and other entries
 * @property {number} slot      widgets: the real position in the list; 0 for other tiles
 * @property {string} [selected] widgets only: the id of the stack member on top
 * @property {Tile[]} [members] folder members, or the widgets of a stack of two or more
 * @property {number} [uid]     folders and widgets: the server's identity for the item, kept while it lives
 */

/**
 * One list of the layout: the dock (index 0) or a page.
 * @typedef {Object} List
 * @property {number} index
 * @property {boolean} is_dock
 * @property {Tile[]} tiles
 */

/**
 * What changed on one page against the phone's layout. Pages are matched
 * by what they hold, so `was` is the phone's page this one is.
 * @typedef {Object} ChangeRecord
 * @property {number} [list]     the page in the editor; absent for a deleted page
 * @property {number} [was]      the phone's page; absent for a new page
 * @property {string[]} in       names of apps that arrived
 * @property {string[]} out      names of apps that left
 * @property {boolean} reordered the same apps in another order or grouping
 * @property {boolean} added_page
 * @property {boolean} removed_page
 * @property {boolean} moved     the page itself moved among the others
 * @property {string[]} folders  names of new or changed folders
 * @property {string[]} removed_folders  the phone's folders of this page that are nowhere now
 * @property {string[]} removed_widgets  the phone's widgets of this page that are nowhere now
 */

/**
 * The answer of /api/apply, also kept by the server as `last_verify`.
 * @typedef {Object} ApplyResult
 * @property {boolean} ok
 * @property {string} [error]
 * @property {boolean} [dry_run]
 * @property {string} [confidence]  "simulated", "visible", "partial", "no-op" or "rejected"
 * @property {string} [message]
 * @property {number[]} [pages]     dry run: the lists that would change (the view's `changed`)
 * @property {number[]} [removed_pages] dry run: the phone's pages that would be deleted
 * @property {string} [when]        real apply: when it began, ISO 8601 UTC
 * @property {number} [rev]
 * @property {string[]} [unplaced]  dry run: bundle ids iOS will place
 * @property {string[]|null} [warnings]
 * @property {string[]} [conscripted] names of apps the phone added on its own
 * @property {string} [backup]      path of the backup saved before writing
 * @property {boolean} [phone_changed] real apply: the read-back differs from that backup
 * @property {boolean} [put_back]   the apply wrote what a put-back staged
 * @property {number} [reads]       real apply: how many times the layout was read back
 * @property {string} [settling]    real apply: the sentence when the phone changed between reads
 * @property {string[]} [moved_back] bundle ids the phone moved after first matching the layout
 */

/**
 * The state view: everything the page draws from.
 * @typedef {Object} StateView
 * @property {number} rev
 * @property {number} undo
 * @property {number} redo
 * @property {boolean} dirty
 * @property {number[]} changed
 * @property {ChangeRecord[]} changes
 * @property {{name: string, ios: string}} device
 * @property {Object<string, number>} metrics
 * @property {List[]} lists
 * @property {{bundle: string, name: string}[]|null} unplaced
 * @property {string[]|null} pinned
 * @property {Object<string, string>} icons  bundle id to its icon's version
 * @property {string|null} icon_set          the version of all icons together
 * @property {string|null} wallpaper         the wallpaper's version
 * @property {{installed: number, placed: number, system: number, unplaced: number}} counts
 * @property {ApplyResult|null} last_verify
 */

/**
 * Every answer of the API. A changing route attaches `state` to ok, stale
 * and busy answers; `unreachable` marks that no answer came at all.
 * @typedef {Object} Answer
 * @property {boolean} ok
 * @property {string} [error]
 * @property {StateView} [state]
 * @property {number} [rev]
 * @property {boolean} [stale]
 * @property {boolean} [busy]
 * @property {boolean} [unreachable]
 * @property {number} [status]
 */

export const client = {
  /** @type {StateView|null} the last state view from the server */
  STATE: null,
  /** @type {List[]} STATE's lists, never edited in place: what is drawn and what drags address */
  LISTS: [],
  /** the revision LISTS was drawn from; sent with every change */
  REV: 0,
  /** list index of the current page (0 is the dock) */
  SELECTED: 1,
  /** @type {{list: number, pos: number, uid?: number}|null} the folder in the folder sheet, followed by `uid` */
  OPEN_FOLDER: null,
  /** @type {'single'|'all'} */
  VIEW: 'single',
  SHOW_DOCK: true,
  /** @type {Set<string>} selected tiles by identity (tileKey), in the order picked */
  SELECTED_TILES: new Set(),
  /** selection mode: a press picks a tile */
  SELECTING: false,
  /** the search text, trimmed and lower-cased; empty means no search */
  QUERY: '',
  /** the search text as typed, trimmed, for the status line */
  QUERY_TEXT: '',
  /** changing requests from their send until their answer is drawn */
  PENDING: 0,
  /** a change is under way: no drag, history step, menu command or key may start another */
  get BUSY() { return this.PENDING > 0; },
  /** the revision the open review was made from: the apply writes what was reviewed */
  REVIEW_REV: null,
  /** @type {Object<string, string>} window preferences, filled at start-up */
  PREFS: {},
};

/** @returns {List|null} */
export function listAt(index) {
  return client.LISTS.find((l) => l.index === index) || null;
}

/**
 * What a tile is across revisions, for the selection: an app by its
 * bundle id (an app appears once in a layout), a folder or widget by the
 * identity the server keeps on it, anything else by its place.
 * @param {Tile} t
 */
export function tileKey(t, list, pos) {
  if (t.kind === 'app' && t.bundle) return 'b:' + t.bundle;
  if (t.uid) return 'u:' + t.uid;
  return 'p:' + list + '.' + pos;
}

/**
 * Where the folder or widget with the server's identity `uid` is drawn now.
 * @returns {{list: number, pos: number, tile: Tile}|null}
 */
export function tileByUid(uid) {
  for (const l of client.LISTS) {
    const pos = l.tiles.findIndex((t) => t.uid === uid);
    if (pos >= 0) return { list: l.index, pos, tile: l.tiles[pos] };
  }
  return null;
}

/**
 * Where the tile with `key` is now.
 * @returns {Map<string, {list: number, pos: number, tile: Tile}>}
 */
export function tilesByKey() {
  const out = new Map();
  for (const l of client.LISTS) {
    l.tiles.forEach((tile, pos) => out.set(tileKey(tile, l.index, pos), { list: l.index, pos, tile }));
  }
  return out;
}

// The token arrives once, in the fragment of the address Corvane printed,
// which no request carries; it is kept in this origin's storage, which
// only pages served by this port can read, so a reload or a new tab still
// has it. What storage holds may be left from another program that had
// this port before: it is only ever sent back to this port, and the guard
// decides whether it is this run's.
const TOKEN_KEY = 'corvane-session';
const TOKEN_FORM = /^[0-9a-f]{64}$/;

function storage() {
  try { return window.localStorage; } catch (e) { return null; }
}

function adoptToken() {
  const given = new URLSearchParams(location.hash.slice(1)).get('token');
  if (given !== null) {
    // Out of the address bar, the history and any bookmark at once.
    history.replaceState(history.state, '', location.pathname + location.search);
    if (TOKEN_FORM.test(given)) {
      try { storage()?.setItem(TOKEN_KEY, given); } catch (e) { /* kept for this page only */ }
      return given;
    }
  }
  const kept = storage()?.getItem(TOKEN_KEY) || '';
  return TOKEN_FORM.test(kept) ? kept : '';
}

const TOKEN = adoptToken();

// The printed address opened again in a tab already on this page changes
// only the fragment, which loads nothing: start again so it is taken.
window.addEventListener('hashchange', () => {
  if (new URLSearchParams(location.hash.slice(1)).has('token')) location.reload();
});

export function sessionToken() {
  return TOKEN;
}

/** The sentence for a page that has no token, or not this run's. */
export const CLOSED = 'To open the editor, open the address that Corvane printed when it started.';

/**
 * Forgets the token this page holds once the server has refused it, unless
 * another page has meanwhile stored a newer one.
 */
export function forgetToken() {
  const store = storage();
  if (store && store.getItem(TOKEN_KEY) === TOKEN) store.removeItem(TOKEN_KEY);
}

/** The headers every request for the phone's data carries. */
export function tokenHeaders() {
  return { 'X-Corvane-Session': TOKEN };
}

// The server is the same process as the native window: when it does not
// answer, it is gone.
export const STOPPED = 'The editor stopped responding. Quit Corvane and open it again.';
const REFUSED = 'Corvane could not do that. Reload the editor and try again.';
export const NOT_AVAILABLE = 'That is not available in this version of Corvane yet.';

/**
 * Every /api/ call goes through here, so none can leave out the session
 * header. Without a method it posts. Never rejects: an answer that is not
 * JSON (a refusal by the guard, a route this build does not have) becomes
 * a refusal with a sentence, and no answer at all one marked `unreachable`.
 * @returns {Promise<Answer>}
 */
export async function api(path, body, method) {
  const init = { method: method || 'POST', headers: tokenHeaders() };
  if (body !== undefined && init.method !== 'GET') {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let res;
  let text;
  try {
    res = await fetch(path, init);
    text = await res.text();
  } catch (e) {
    return { ok: false, error: STOPPED, unreachable: true };
  }
  const type = res.headers.get('Content-Type') || '';
  if (type.startsWith('application/json')) {
    try {
      const answer = JSON.parse(text);
      if (answer && typeof answer === 'object') return answer;
    } catch (e) { /* answered below */ }
    return { ok: false, error: REFUSED, status: res.status };
  }
  return { ok: false, error: res.status === 404 ? NOT_AVAILABLE : REFUSED, status: res.status };
}

/* ---------- reading the state view's records ---------- */

/** A widget's footprint in cells, [columns, rows], by its size. */
export const SPANS = { small: [2, 2], medium: [4, 2], large: [4, 4] };

function stackTop(t) {
  const members = t.members || [];
  return members.find((m) => m.id === t.selected) || members[0] || null;
}

/**
 * What a widget shows: the member on top of a stack, or the widget itself
 * with a trailing count ("Weather 2", "Notes +1") taken off its name.
 * @param {Tile} t
 * @returns {{bundle: string|undefined, name: string}}
 */
export function widgetLabel(t) {
  const top = t.stack > 1 ? stackTop(t) : null;
  if (top) return { bundle: top.bundle, name: top.name || t.name || '' };
  const trimmed = (t.name || '').replace(/[\s+\d]+$/, '');
  return { bundle: t.bundle, name: trimmed || t.name || '' };
}

/** Every bundle id on a drawn list, as a tile or a folder member. */
export function placedBundles() {
  const seen = new Set();
  for (const list of client.LISTS) {
    for (const t of list.tiles) {
      if (t.bundle) seen.add(t.bundle);
      for (const m of t.members || []) if (m.bundle) seen.add(m.bundle);
    }
  }
  return seen;
}
