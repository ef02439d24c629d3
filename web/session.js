// The page's side of the editing session: loading the state view, adopting
// the views the server sends, and the one path every changing request
// takes. `client.STATE`, `LISTS` and `REV` change only together, here.
import { $ } from './dom.js';
import { api, client, listAt, STOPPED } from './api.js';
import { toast } from './dialogs.js';
import { drawHeader, primeIcons, renderAll, setGeometry } from './view.js';
import { fetchIconSet, showWallpaper } from './icons.js';
import { showResult } from './changes.js';

// Throws when the view has no lists: there is nothing to draw from.
function takeView(view) {
  if (!view || !Array.isArray(view.lists)) throw new Error('the state view has no lists');
  client.STATE = view;
  // The lists are treated as immutable rather than copied: nothing edits
  // them in place, and a large layout's copy would cost a frame.
  client.LISTS = view.lists.map((l) => ({
    index: l.index, is_dock: !!l.is_dock, tiles: Array.isArray(l.tiles) ? l.tiles : [],
  }));
  client.REV = view.rev;
  if (!listAt(client.SELECTED)) client.SELECTED = client.LISTS.length > 1 ? 1 : 0;
}

/**
 * Reads /api/state (or takes the answer of one already sent, `asked`) and
 * draws everything from it, geometry and header included. Rejects when
 * the state cannot be read or drawn.
 * @param {Promise<Object>} [asked]
 */
export async function load(asked) {
  const view = await (asked || api('/api/state'));
  performance.mark('cv-state');
  // One request for every icon before the drawing, so the phone is drawn
  // with its icons rather than with hundreds of requests behind it.
  await fetchIconSet(view);
  takeView(view);
  setGeometry(view.metrics);
  drawHeader();
  document.querySelector('.dot').classList.add('live');
  // Versioned like the icons, so the browser may keep it across reloads;
  // without a version there is no wallpaper cached, and nothing to ask for.
  showWallpaper(view.wallpaper, (url) => {
    if (url) $('phone').style.setProperty('--wallpaper', 'url("' + url + '")');
    $('phone').classList.toggle('wallpaper', !!url);
  });
  primeIcons();
  // Before the redraw, which empties the panel when the layout has moved
  // on since that apply.
  if (view.last_verify) showResult(view.last_verify);
  renderAll();
}

/** @param {import('./api.js').StateView} view */
export function adopt(view) {
  fetchIconSet(view);
  takeView(view);
  drawHeader();
  renderAll();
}

// A reload after a change: true when the state was drawn. When it was not,
// the editor is gone or its layout cannot be shown; `quiet` leaves saying
// so to the caller.
async function reload(quiet) {
  try {
    await load();
    return true;
  } catch (e) {
    if (!quiet) toast(STOPPED);
    return false;
  }
}

function clearSelection() {
  client.SELECTED_TILES.clear();
}

/**
 * Posts a changing request with the revision the page's lists came from;
 * the server refuses it as stale when the layout moved on meanwhile.
 * @returns {Promise<import('./api.js').Answer>}
 */
export async function send(path, body, rev = client.REV) {
  client.BUSY = true;
  try {
    return await api(path, Object.assign({}, body, { rev }));
  } finally {
    client.BUSY = false;
  }
}

/**
 * @typedef {Object} SettleOptions
 * @property {string|((a: import('./api.js').Answer) => string)} [done] toast on success
 * @property {string} [failed]  toast on a refusal without a sentence of its own
 * @property {number} [ms]      how long the refusal's toast stays
 * @property {(a: import('./api.js').Answer) => number} [select] the list to make current on success
 * @property {boolean} [clearSelection] positions changed as a whole on success
 * @property {boolean} [reload] read /api/state whatever the answer carries
 * @property {boolean} [quiet]  the caller shows a refusal itself
 */

/**
 * Takes the answer of a changing request. The answer's `state` is adopted
 * when it has one; an ok answer without one reloads /api/state; a refusal
 * without one redraws from LISTS, which takes back what a drop had already
 * shown. A stale answer clears the selection too, since its keys are
 * positions in a layout that moved. Then one toast: `done` on success, the
 * server's sentence (or `failed`) on a refusal.
 * @param {import('./api.js').Answer} answer
 * @param {SettleOptions} [opts]
 * @returns {Promise<import('./api.js').Answer>}
 */
export async function settle(answer, opts = {}) {
  if (answer.stale || (answer.ok && opts.clearSelection)) clearSelection();
  if (answer.ok && opts.select) client.SELECTED = opts.select(answer);
  if (opts.reload || (answer.ok && !answer.state)) {
    if (!(await reload(opts.quiet))) return answer;
  } else if (answer.state) {
    adopt(answer.state);
  } else {
    renderAll();
  }
  if (!answer.ok) {
    if (!opts.quiet) toast(answer.error || opts.failed || 'That change could not be made.', opts.ms);
  } else if (opts.done) {
    toast(typeof opts.done === 'function' ? opts.done(answer) : opts.done);
  }
  return answer;
}

/**
 * A changing request and the taking of its answer, in one.
 * @param {string} path
 * @param {Object} [body]
 * @param {SettleOptions} [opts]
 */
export async function change(path, body, opts) {
  return settle(await send(path, body), opts);
}

/**
 * Every edit operation goes through here.
 * @param {Object} op  the operation's name in `op` and its fields
 * @param {SettleOptions} [opts]
 */
export function sendOp(op, opts) {
  return change('/api/edit', op, opts);
}
