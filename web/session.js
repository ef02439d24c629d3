// The page's side of the editing session: loading the state view, adopting
// the views the server sends, and the one path every changing request
// takes. `client.STATE`, `LISTS` and `REV` change only together, here.
//
// Ids in a state view are positions, good for that revision alone. So a
// request carries the revision its ids were read from, and whatever holds
// ids across an adoption (an open menu, a drag) is told, through the hooks
// registered with `onAdopt`, to let go or to look its item up again.
import { $ } from './dom.js';
import { api, client, listAt, STOPPED, tilesByKey } from './api.js';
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
  const moved = client.REV !== view.rev;
  client.REV = view.rev;
  if (!listAt(client.SELECTED)) client.SELECTED = client.LISTS.length > 1 ? 1 : 0;
  resolveSelection();
  if (moved) for (const hook of adoptHooks) hook();
}

const adoptHooks = [];

/**
 * Runs `hook` whenever a state of another revision is adopted, before it
 * is drawn: what captured ids from the old one must let them go.
 * @param {() => void} hook
 */
export function onAdopt(hook) {
  adoptHooks.push(hook);
}

// The selection is kept by identity: what is gone leaves it, so the
// count shown is what New folder and Move would take.
function resolveSelection() {
  if (!client.SELECTED_TILES.size) return;
  const here = tilesByKey();
  for (const key of [...client.SELECTED_TILES]) if (!here.has(key)) client.SELECTED_TILES.delete(key);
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
    await whileBusy(() => load());
    return true;
  } catch (e) {
    if (!quiet) toast(STOPPED);
    return false;
  }
}

/**
 * Counts `work` as a change under way until it settles: the page stays
 * busy from a change's send until its answer is drawn.
 * @template T
 * @param {() => Promise<T>} work
 * @returns {Promise<T>}
 */
export async function whileBusy(work) {
  client.PENDING++;
  try {
    return await work();
  } finally {
    client.PENDING--;
  }
}

function clearSelection() {
  client.SELECTED_TILES.clear();
}

/**
 * Posts a changing request with `rev`, the revision its ids were read
 * from (by default the one drawn now); the server refuses it as stale when
 * the layout moved on since.
 * @returns {Promise<import('./api.js').Answer>}
 */
export function send(path, body, rev = client.REV) {
  return whileBusy(() => api(path, Object.assign({}, body, { rev })));
}

/**
 * @typedef {Object} SettleOptions
 * @property {string|((a: import('./api.js').Answer) => string)} [done] toast on success
 * @property {string} [failed]  toast on a refusal without a sentence of its own
 * @property {number} [ms]      how long the refusal's toast stays
 * @property {(a: import('./api.js').Answer) => number} [select] the list to make current on success
 * @property {boolean} [clearSelection] the request used the selection up: clear it on success
 * @property {boolean} [reload] read /api/state whatever the answer carries
 * @property {boolean} [quiet]  the caller shows a refusal itself
 * @property {number} [rev]     the revision the request's ids were read from, when not the one drawn now
 */

/**
 * Takes the answer of a changing request. The answer's `state` is adopted
 * when it has one; an ok answer without one reloads /api/state; a refusal
 * without one redraws from LISTS, which takes back what a drop had already
 * shown. Then one toast: `done` on success, the server's sentence (or
 * `failed`) on a refusal.
 * @param {import('./api.js').Answer} answer
 * @param {SettleOptions} [opts]
 * @returns {Promise<import('./api.js').Answer>}
 */
export async function settle(answer, opts = {}) {
  if (answer.ok && opts.clearSelection) clearSelection();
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
export function change(path, body, opts = {}) {
  return whileBusy(async () => settle(await send(path, body, opts.rev === undefined ? client.REV : opts.rev), opts));
}

/**
 * Every edit operation goes through here.
 * @param {Object} op  the operation's name in `op` and its fields
 * @param {SettleOptions} [opts]
 */
export function sendOp(op, opts) {
  return change('/api/edit', op, opts);
}
