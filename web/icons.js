// The icon cache: one decoded image per icon address for the life of the
// page, cloned for every use, so a redraw paints from memory in the same
// frame instead of decoding again. An address whose image failed draws a
// monogram from then on.
//
// The address carries the icon's version from the state view, so the
// browser may keep the image across reloads, and an icon that changes (or
// arrives after a monogram was drawn) has a new address that is fetched.
// A bundle the view names no version for has no cached image at all: it is
// drawn as its monogram without asking, so no load or reload of the page
// sends a request that can only fail.
//
// Each request costs the browser a few milliseconds however small the
// image, so the icons come all together: the view names the version of
// the whole set, and one answer under that version holds every icon's
// bytes, which the images take as data addresses. An icon the set does not
// hold (it changed since) is fetched at its own address.
//
// Images hold the phone's data, so the server hands them only to requests
// that carry the session token: each is fetched with it and shown from a
// blob: address. Such a fetch still takes the browser's cache, so a reload
// asks for no icon it already holds.
import { client, tokenHeaders } from './api.js';

const ICONS = new Map();     // address -> the one decoded image
const MISSING = new Set();   // addresses whose image failed
const FROM_SET = new Map();  // address -> its bytes in base64, until an image takes them
const WAITING = new Map();   // address -> clones made while its bytes are fetched
const MISSING_IMAGES = new WeakSet();  // masters whose image failed
let setVersion = null;       // the set asked for last
let setArrival = Promise.resolve();

// The address of a bundle's image; null when the view knows of no image.
// A view without the versions (never sent by this server) asks anyway.
function iconPath(bundle) {
  const versions = client.STATE && client.STATE.icons;
  if (!versions) return '/icon/' + encodeURIComponent(bundle || '_') + '.png';
  const version = bundle && Object.hasOwn(versions, bundle) ? versions[bundle] : '';
  return version ? iconAddress(bundle, version) : null;
}

function iconAddress(bundle, version) {
  return '/icon/' + encodeURIComponent(bundle) + '.png?v=' + encodeURIComponent(version);
}

/**
 * Fetches the icon set the view names, unless it is the one asked for
 * last; resolves once it is held, or has failed (then each icon is
 * fetched at its own address). Never rejects.
 * @param {{icon_set?: string|null}} view
 * @returns {Promise<void>}
 */
export function fetchIconSet(view) {
  const version = view && view.icon_set;
  if (!version || version === setVersion) return setArrival;
  setVersion = version;
  setArrival = fetch('/icons?v=' + encodeURIComponent(version), { headers: tokenHeaders() })
    .then((r) => (r.ok ? r.json() : {}))
    .then((icons) => {
      if (version !== setVersion) return;
      FROM_SET.clear();
      for (const [bundle, entry] of Object.entries(icons)) {
        const key = iconAddress(bundle, entry[0]);
        if (!ICONS.has(key)) FROM_SET.set(key, entry[1]);
      }
    })
    .catch(() => {});
  return setArrival;
}

const MONO_COLOURS = new Map();
export function monogramColour(name) {
  let colour = MONO_COLOURS.get(name);
  if (colour) return colour;
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  colour = 'hsl(' + (h % 360) + ', 58%, 42%)';
  MONO_COLOURS.set(name, colour);
  return colour;
}

function monogramLetter(name) {
  const rest = name.replace(/^com\.([^.]*\.)?/, '');
  const first = Array.from(rest.trim())[0];
  return first ? first.toUpperCase() : '?';
}

function monogram(name, size) {
  const m = document.createElement('span');
  m.className = 'mono';
  const text = name || '';
  m.style.backgroundColor = monogramColour(text);
  // A letter below 12 px is unreadable and costs a text layout per cell.
  if (size >= 12) {
    m.style.fontSize = Math.round(0.4 * size) + 'px';
    m.textContent = monogramLetter(text);
  }
  return m;
}

/**
 * A blob: address for the image at `path`, fetched with the token;
 * null when it could not be had. Never rejects.
 * @returns {Promise<string|null>}
 */
export async function fetchImage(path) {
  try {
    const res = await fetch(path, { headers: tokenHeaders() });
    if (!res.ok) return null;
    return URL.createObjectURL(await res.blob());
  } catch (e) {
    return null;
  }
}

// Gives `master`, and every clone made of it meanwhile, the image at `key`
// once it has been fetched; or their error event when it cannot be.
function fetchInto(master, key) {
  WAITING.set(key, []);
  fetchImage(key).then((url) => {
    const clones = WAITING.get(key) || [];
    WAITING.delete(key);
    for (const img of [master, ...clones]) {
      if (url) img.src = url;
      else img.dispatchEvent(new Event('error'));
    }
  });
}

/**
 * Whether the image has its pixels: complete alone is also true of one
 * whose bytes are still being fetched, since it has no address yet.
 * @param {HTMLImageElement|null} img
 */
export function iconReady(img) {
  return !!img && !!img.src && img.complete && img.naturalWidth > 0;
}

/** Whether the image will still load or fail. */
export function iconPending(img) {
  return !!img && (!img.src || !img.complete) && !MISSING_IMAGES.has(img);
}

/**
 * The one image of a bundle, created and started the first time it is
 * asked for; null once it has failed.
 * @returns {HTMLImageElement|null}
 */
export function masterIcon(bundle) {
  const key = iconPath(bundle);
  if (!key || MISSING.has(key)) return null;
  let master = ICONS.get(key);
  if (!master) {
    master = new Image();
    master.decoding = 'sync';
    master.draggable = false;
    master.alt = '';
    master.addEventListener('error', () => { MISSING.add(key); MISSING_IMAGES.add(master); });
    const bytes = FROM_SET.get(key);
    FROM_SET.delete(key);
    if (bytes) master.src = 'data:image/png;base64,' + bytes;
    else fetchInto(master, key);
    ICONS.set(key, master);
  }
  return master;
}

// True when drawing the bundle's icon starts no load: its image is in
// memory, failed, or does not exist.
export function iconSettled(bundle) {
  const key = iconPath(bundle);
  if (!key || MISSING.has(key)) return true;
  const master = ICONS.get(key);
  return !!master && !WAITING.has(key) && master.complete;
}

// Regions out of sight (the page list's lower rows, the tray) draw their
// icons once they come near the window, so at start the phone's own icons
// are not queued behind hundreds of others. One observer for all of them.
const VISIBLE_SOON = new Map();  // element -> what to do when seen
let watcher = null;
let sweepAt = 256;

// What came into sight is drawn a few milliseconds at a time: hundreds of
// thumbnails and tray icons at once would hold back, for a fifth of a
// second, the phone's own icons finishing and anything the user does.
const SEEN = [];
let draining = false;
function drainSeen() {
  const until = performance.now() + 8;
  while (SEEN.length && performance.now() < until) SEEN.shift()();
  if (SEEN.length) setTimeout(drainSeen, 0);
  else draining = false;
}

// A redraw replaces elements that were never seen; they are let go here
// rather than watched for good.
function forgetDetached() {
  if (VISIBLE_SOON.size < sweepAt) return;
  for (const node of VISIBLE_SOON.keys()) {
    if (node.isConnected) continue;
    watcher.unobserve(node);
    VISIBLE_SOON.delete(node);
  }
  sweepAt = Math.max(256, 2 * VISIBLE_SOON.size);
}

/**
 * Calls `fn` once `node` comes within a screen of sight; at once when the
 * browser cannot tell.
 * @param {Element} node
 * @param {() => void} fn
 */
export function whenVisible(node, fn) {
  if (typeof IntersectionObserver !== 'function') { fn(); return; }
  watcher ||= new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (!e.isIntersecting) continue;
      watcher.unobserve(e.target);
      const run = VISIBLE_SOON.get(e.target);
      VISIBLE_SOON.delete(e.target);
      if (run) SEEN.push(run);
    }
    if (SEEN.length && !draining) { draining = true; setTimeout(drainSeen, 0); }
  }, { rootMargin: '200px' });
  forgetDetached();
  VISIBLE_SOON.set(node, fn);
  watcher.observe(node);
}

// An icon that loads its image only once it comes into sight; until then
// it is the monogram. One already in memory is drawn at once, so a redraw
// looks the same from its first frame.
export function lazyIconEl(bundle, name, size) {
  if (iconSettled(bundle)) return iconEl(bundle, name, size);
  const stand = monogram(name, size);
  whenVisible(stand, () => { if (stand.isConnected) stand.replaceWith(iconEl(bundle, name, size)); });
  return stand;
}

// An icon of `size` px: a clone of the bundle's one decoded image, or the
// monogram once the image has failed.
export function iconEl(bundle, name, size) {
  const key = iconPath(bundle);
  const master = masterIcon(bundle);
  if (!master) return monogram(name, size);
  const img = master.cloneNode(false);
  img.className = 'ic';
  if (iconReady(master)) return img;
  WAITING.get(key)?.push(img);
  img.addEventListener('error', () => {
    MISSING.add(key);
    img.replaceWith(monogram(name, size));
  }, { once: true });
  return img;
}

// The wallpaper shown, by its version; fetched like an icon, and shown
// only if no newer one was asked for meanwhile.
let wallpaperShown = { version: null, url: null };

/**
 * Shows the wallpaper of `version` behind the phone through `show(url)`,
 * fetching it unless it is the one already shown.
 * @param {string|null} version
 * @param {(url: string|null) => void} show
 */
export async function showWallpaper(version, show) {
  if (!version) { show(null); return; }
  if (wallpaperShown.version === version) { show(wallpaperShown.url); return; }
  wallpaperShown = { version, url: null };
  const url = await fetchImage('/wallpaper?v=' + encodeURIComponent(version));
  if (wallpaperShown.version !== version) { if (url) URL.revokeObjectURL(url); return; }
  wallpaperShown.url = url;
  show(url);
}
