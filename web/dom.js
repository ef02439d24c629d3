// Element helpers and the stroke glyphs that buttons carry. Every name from
// the phone or the user goes into the page through `el`'s text, never as
// markup.

export const $ = (id) => document.getElementById(id);

export function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

// Drawn in the button's own text colour, so a disabled button's glyph dims
// with it and the light theme darkens it.
const GLYPHS = {
  undo: 'M9 14 4 9l5-5M4 9h10.5a5.5 5.5 0 0 1 0 11H11',
  redo: 'm15 14 5-5-5-5M20 9H9.5a5.5 5.5 0 0 0 0 11H13',
  refresh: 'M20 11a8 8 0 0 0-14.8-3.5M4 4v4h4M4 13a8 8 0 0 0 14.8 3.5M20 20v-4h-4',
  save: 'M5 4h11l3 3v12a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1zM8 4v5h7V4M8 20v-6h8v6',
  layouts: 'M4 6h16M4 12h16M4 18h10',
  settings: 'M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z',
  phone: 'M8 3h8a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2zM11 18h2',
  add: 'M12 5v14M5 12h14',
  folder: 'M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z',
  panelLeft: 'M4 5h16v14H4zM9.5 5v14',
  panelRight: 'M4 5h16v14H4zM14.5 5v14',
  wand: 'm15 4 1 2 2 1-2 1-1 2-1-2-2-1 2-1zM4 20 14 10',
  ungroup: 'M4 4h6v6H4zM14 14h6v6h-6zM14 4h6v6h-6zM4 14h6v6H4z',
  pencil: 'M4 20h4L19 9l-4-4L4 16zM13.5 6.5l4 4',
  trash: 'M4 7h16M10 11v6M14 11v6M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4h6v3',
  check: 'm5 12 5 5 9-10',
  pin: 'M12 17v4M8 4h8l-1 6 3 3v2H6v-2l3-3z',
  arrow: 'M5 12h14M13 6l6 6-6 6',
  grid: 'M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z',
  dock: 'M4 15h16a1 1 0 0 1 1 1v2a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1v-2a1 1 0 0 1 1-1zM7 4h10v7H7z',
  select: 'M4 4h16v16H4zM8 12l3 3 5-6',
  command: 'M9 6a3 3 0 1 0-3 3h12a3 3 0 1 0-3-3v12a3 3 0 1 0 3-3H6a3 3 0 1 0 3 3z',
};

export function glyph(name) {
  const NS = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('class', 'glyph');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(NS, 'path');
  path.setAttribute('d', GLYPHS[name]);
  svg.append(path);
  return svg;
}

const BUTTON_GLYPHS = {
  undo: 'undo', redo: 'redo', refresh: 'refresh', save: 'save', saved: 'layouts', settingsbtn: 'settings',
  apply: 'phone', addpage: 'add', makefolder: 'folder', leftpanel: 'panelLeft', rightpanel: 'panelRight',
  organise: 'wand', ungroup: 'ungroup', saveRename: 'pencil',
};
// Glyphs shown only where a narrow window drops the buttons' labels.
const EXTRA_GLYPHS = { docktoggle: 'dock', selectmode: 'select' };
const VIEW_GLYPHS = { single: 'phone', all: 'grid' };

function extraGlyph(name) {
  const g = glyph(name);
  g.classList.add('extra');
  return g;
}

// Safe to run again: a button that already has its glyph keeps the one.
export function putGlyphs() {
  for (const [id, name] of Object.entries(BUTTON_GLYPHS)) {
    const b = $(id);
    if (b && !b.querySelector('svg.glyph')) b.prepend(glyph(name));
  }
  for (const [id, name] of Object.entries(EXTRA_GLYPHS)) {
    const b = $(id);
    if (b && !b.querySelector('svg.glyph')) b.prepend(extraGlyph(name));
  }
  for (const b of document.querySelectorAll('#viewseg [data-view]')) {
    if (!b.querySelector('svg.glyph')) b.prepend(extraGlyph(VIEW_GLYPHS[b.dataset.view]));
  }
}
