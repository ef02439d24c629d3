// The icon cache: one decoded image per icon address for the life of the
// page, cloned for every use, so a redraw paints from memory in the same
// frame instead of decoding again. An address whose image failed draws a
// monogram from then on.
//
// The address carries the icon's version from the state view, so the
// browser may keep the image across reloads, and an icon that changes (or
// arrives after a monogram was drawn) has a new address that is fetched.
import { client } from './api.js';

const ICONS = new Map();     // address -> the one decoded image
const MISSING = new Set();   // addresses whose image failed
let generation = 0;          // bumped whenever an image settles

// Changes whenever an icon arrives or fails, so a drawing that depends on
// which icons are ready (a thumbnail) knows when it is out of date.
export function iconGeneration() {
  return generation;
}

function iconPath(bundle) {
  const versions = client.STATE && client.STATE.icons;
  const version = bundle && versions && Object.hasOwn(versions, bundle) ? versions[bundle] : '';
  return '/icon/' + encodeURIComponent(bundle || '_') + '.png' + (version ? '?v=' + encodeURIComponent(version) : '');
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
 * The one image of a bundle, created and started the first time it is
 * asked for; null once it has failed.
 * @returns {HTMLImageElement|null}
 */
export function masterIcon(bundle) {
  const key = iconPath(bundle);
  if (MISSING.has(key)) return null;
  let master = ICONS.get(key);
  if (!master) {
    master = new Image();
    master.decoding = 'sync';
    master.draggable = false;
    master.alt = '';
    master.addEventListener('error', () => { MISSING.add(key); generation++; });
    master.addEventListener('load', () => { generation++; });
    master.src = key;
    ICONS.set(key, master);
  }
  return master;
}

// An icon of `size` px: a clone of the bundle's one decoded image, or the
// monogram once the image has failed.
export function iconEl(bundle, name, size) {
  const key = iconPath(bundle);
  const master = masterIcon(bundle);
  if (!master) return monogram(name, size);
  const img = master.cloneNode(false);
  img.className = 'ic';
  if (master.complete && master.naturalWidth > 0) return img;
  img.addEventListener('error', () => {
    MISSING.add(key);
    img.replaceWith(monogram(name, size));
  }, { once: true });
  return img;
}
