// The Organize sheet's steps, drawn from its state. Every control carries
// what it does in `data-*` attributes; the sheet's one delegated listener
// acts on them, so drawing never wires anything.
import { el, glyph } from './dom.js';
import { client } from './api.js';
import { iconEl } from './icons.js';
import {
  ORG, METHODS, BANDS, PRESETS, bandOf, isSort, organiseTargets, targetApps, pageCounts, scopePages,
  selectedCount, pageLimitNote, unfolding, pinnedInScope,
} from './orgplan.js';

/* ---------- pieces ---------- */

function picture(method) {
  const pic = el('span', 'orgpic');
  if (method === 'colour') pic.append(el('span', 'wheel'));
  else if (method === 'az') pic.append(el('span', 'az', 'A–Z'));
  else pic.append(glyph(method === 'category' ? 'folder' : 'wand'));
  return pic;
}

/** A choice drawn as a card: a button outlined when chosen. */
function card(data, on, title, text, pic) {
  const b = el('button', 'orgcard' + (on ? ' on' : ''));
  Object.assign(b.dataset, data);
  b.setAttribute('aria-pressed', String(on));
  if (pic) b.append(pic);
  const words = el('span', 'orgwords');
  words.append(el('span', 'orgtitle', title), el('span', 'muted', text));
  b.append(words);
  return b;
}

function swatch(id) {
  const s = el('span', 'swatch');
  s.style.background = bandOf(id).swatch;
  return s;
}

function swatchStrip() {
  const strip = el('div', 'orgstrip');
  strip.setAttribute('aria-hidden', 'true');
  strip.append(...ORG.bands.map(swatch));
  return strip;
}

const errorBox = (text) => el('div', 'rbox bad orgerror', text);
const appWords = (n) => n + ' apps';

/* ---------- what ---------- */

function drawWhat() {
  const grid = el('div', 'orgcards two');
  for (const [id, m] of Object.entries(METHODS)) {
    grid.append(card({ method: id }, ORG.method === id, m.title, m.text, picture(id)));
  }
  return [grid];
}

/* ---------- which ---------- */

/** "12 apps across your 4 pages, plus 30 more inside folders, which …" */
function pagesText(lists, place) {
  const { loose, inFolders } = pageCounts(lists);
  // "including the 0 inside folders" would read as a fault, so no folders wins.
  if (!inFolders) return appWords(loose) + ' ' + place + '.';
  if (unfolding()) return 'All ' + appWords(loose + inFolders) + ' ' + place + ', including the ' + inFolders + ' inside folders.';
  return appWords(loose) + ' ' + place + ', plus ' + inFolders + ' more inside folders, which ' +
    (isSort(ORG.method) ? 'stay in their folders unless you choose to take them out below.' : 'stay where they are.');
}

function pinnedLine() {
  const n = pinnedInScope();
  if (!n) return null;
  const one = n === 1;
  return el('p', 'muted orghelp', n + (one ? ' app is' : ' apps are') + ' set to stay out of folders, so ' +
    (one ? 'it is' : 'they are') + ' left where ' + (one ? 'it is' : 'they are') + '. Right-click an app to change this.');
}

function unfoldCard() {
  const selected = ORG.scope === 'selected';
  const box = el('label', 'orgcheck' + (selected ? ' dim' : ''));
  const tick = el('input');
  tick.type = 'checkbox';
  tick.dataset.unfold = '';
  tick.checked = unfolding();
  tick.disabled = selected;
  const words = el('span', 'orgwords');
  words.append(el('span', 'orgtitle', 'Take apps out of their folders first'), el('span', 'muted', selected
    ? 'This is not available when you sort only the apps you selected.'
    : 'Apps inside folders are included in the sort, and those folders are removed. Your pages are refilled in the new order, and pages are added if more are needed. Widgets and the dock stay where they are.'));
  box.append(tick, words);
  return box;
}

function drawWhich() {
  const cards = el('div', 'orgcards');
  const all = scopePages('all');
  cards.append(card({ scope: 'all' }, ORG.scope === 'all', 'All of my pages',
    pagesText(all, 'across your ' + all.length + ' pages')));
  const page = scopePages('page')[0];
  const pageCard = page
    ? card({ scope: 'page' }, ORG.scope === 'page', 'Just page ' + page.index, pagesText([page], 'on page ' + page.index))
    : card({ scope: 'page' }, false, 'Just one page', 'Open a page in the editor first to choose this.');
  pageCard.disabled = !page;
  const enough = selectedCount() >= 2;
  const selectedCard = card({ scope: 'selected' }, ORG.scope === 'selected', 'Only the apps I selected', enough
    ? 'The ' + targetApps(organiseTargets('selected')).length + ' apps you selected.'
    : 'Close this window, press Select apps, and click the apps you want first.');
  selectedCard.disabled = !enough;
  cards.append(pageCard, selectedCard);
  const out = [cards];
  if (!isSort(ORG.method)) {
    const line = pinnedLine();
    if (line) out.push(line);
    return out;
  }
  out.push(unfoldCard());
  const note = pageLimitNote();
  if (note) out.push(errorBox(note));
  return out;
}

/* ---------- colors ---------- */

function drawColors() {
  const presets = el('div', 'orgpresets');
  PRESETS.forEach(([name, order], i) => {
    const on = order.join() === ORG.bands.join();
    const b = el('button', 'ghost tiny' + (on ? ' on' : ''), name);
    b.dataset.preset = i;
    b.setAttribute('aria-pressed', String(on));
    presets.append(b);
  });
  const list = el('ol', 'orgbands');
  ORG.bands.forEach((id, i) => {
    const row = el('li', 'orgband');
    const name = bandOf(id).name;
    row.append(el('span', 'bandno', String(i + 1)), swatch(id), el('span', 'bandname', name));
    for (const [arrow, step, when] of [['↑', -1, 'earlier'], ['↓', 1, 'later']]) {
      const b = el('button', 'ghost tiny', arrow);
      b.dataset.move = i + ':' + step;
      b.setAttribute('aria-label', 'Move ' + name + ' ' + when);
      b.disabled = i + step < 0 || i + step >= ORG.bands.length;
      row.append(b);
    }
    list.append(row);
  });
  return [el('p', 'muted orghelp', 'Apps are arranged in the order of the colors below, starting on your first page. Use the arrows to move a color earlier or later, or start from one of these:'),
    presets, swatchStrip(), list];
}

/* ---------- confirm ---------- */

function scopeWords(targets, apps) {
  if (ORG.scope === 'selected') return 'The ' + apps + ' apps you selected';
  if (ORG.scope === 'page') return 'The ' + apps + ' apps on page ' + (targets[0] ? targets[0].list : client.SELECTED);
  return 'All ' + apps + ' apps across your ' + targets.length + ' pages';
}

function drawConfirm() {
  const targets = organiseTargets();
  const apps = targetApps(targets).length;
  if (apps < 2) {
    return [el('p', '', 'There are not enough apps here to sort. Go back and choose more pages, or include the apps in folders.')];
  }
  const note = pageLimitNote(targets);
  if (note) return [errorBox(note)];
  const out = [];
  let what = 'will be put in alphabetical order.';
  if (ORG.method === 'colour') {
    out.push(swatchStrip());
    what = 'will be arranged by color, in this order: ' + ORG.bands.map((id) => bandOf(id).name.toLowerCase()).join(', ') + '.';
  }
  out.push(el('p', '', scopeWords(targets, apps) + ' ' + what));
  if (ORG.scope === 'all' && targets.length > 1) {
    out.push(el('p', '', 'The order starts on page 1 and carries on from one page to the next.'));
  }
  let how = 'Folders, widgets and the dock stay exactly where they are, and each page keeps the same number of apps.';
  if (unfolding()) how = 'Apps will be taken out of their folders, and the folders will be removed. Widgets stay on their pages, and new pages are added at the end if they are needed.';
  else if (ORG.scope === 'selected') how = 'Only the apps you selected move. They swap places with each other, so every other app stays where it is.';
  out.push(el('p', '', how), el('p', 'muted', 'You can undo this, and nothing is sent to your iPhone until you press Apply to iPhone.'));
  return out;
}

/* ---------- describe ---------- */

/** The requests offered as examples when the planner names none of its own. */
export const EXAMPLES = [
  'Games in one folder',
  'Work, Money, Travel and Kids folders; leave the rest',
  "Anything I'd use on vacation",
  'Group by what I do with them, six folders at most',
  'Keep my folders, put stray apps into them, and make new folders for the rest',
];

/**
 * The planner in use and the requests it can carry out, into the describe
 * step's places for them.
 * @param {{label?: string, examples?: string[], words?: string}|null} planner
 */
export function drawPlanner(planner, where, examples) {
  const lines = [];
  if (planner && planner.label) lines.push(el('p', 'muted', 'Suggestions come from ' + planner.label + '.'));
  if (planner && planner.words) lines.push(el('p', 'muted', planner.words));
  where.replaceChildren(...lines);
  const offered = planner && Array.isArray(planner.examples) && planner.examples.length ? planner.examples : EXAMPLES;
  examples.replaceChildren(...offered.map((text) => {
    const b = el('button', 'ghost tiny', text);
    b.dataset.example = text;
    return b;
  }));
}

function drawDescribe(planner) {
  const box = el('textarea');
  box.id = 'aiprompt';
  box.rows = 3;
  box.maxLength = 600;
  box.placeholder = 'Games in one folder, anything to do with money in another, and leave the rest alone';
  box.value = ORG.prompt;
  box.setAttribute('aria-label', 'Describe what you would like');
  const where = el('div', 'orgplanner');
  where.id = 'orgplanner';
  const examples = el('div', 'orgexamples');
  examples.id = 'orgexamples';
  drawPlanner(planner, where, examples);
  return [el('p', 'muted orghelp', 'Write a sentence or two about how you would like these apps grouped. It can make new folders, or add apps to the folders you already have. You will see every change before anything happens.'),
    box, where, el('p', 'orgfor', 'For example:'), examples];
}

/* ---------- folders ---------- */

function proposalEl(p, group, index) {
  const row = el('div', 'orgfolder' + (p.chosen ? '' : ' dim'));
  const head = el('div', 'orgfhead');
  const tick = el('input');
  tick.type = 'checkbox';
  tick.checked = p.chosen;
  tick.dataset.tick = group + ':' + index;
  tick.setAttribute('aria-label', 'Make a folder called ' + p.name);
  head.append(tick);
  if (p.existing) {
    const tag = el('span', 'orgtag');
    tag.append(el('span', 'muted', 'Add to '), el('b', '', p.name));
    head.append(tag, el('span', 'muted orgcount', p.apps.length + (p.apps.length === 1 ? ' app to add' : ' apps to add')));
  } else {
    const name = el('input');
    name.type = 'text';
    name.value = p.name;
    name.dataset.rename = group + ':' + index;
    name.setAttribute('aria-label', 'Folder name');
    name.autocomplete = 'off';
    name.spellcheck = false;
    head.append(name, el('span', 'muted orgcount', p.apps.length + ' apps'));
  }
  const chips = el('div', 'orgchips');
  for (const a of p.apps) {
    const chip = el('span', 'orgchip');
    chip.append(iconEl(a.bundle, a.name, 20), el('span', 'chipname', a.name));
    chips.append(chip);
  }
  row.append(head, chips);
  return row;
}

/** The folders step once a plan (or the reason there is none) is known. */
export function drawFolders() {
  if (!ORG.plan.length) return ORG.error ? [] : [el('p', '', 'There are no folders to suggest for these apps.')];
  const out = [el('p', 'muted orghelp', 'Uncheck any folder you do not want, and click a name to change it. Apps that are already in folders are not moved.')];
  if (ORG.method === 'ai' && ORG.note) out.push(el('p', 'orgnote', ORG.note));
  ORG.plan.forEach((g, gi) => {
    const section = el('div', 'orggroup');
    if (ORG.plan.length > 1) section.append(el('h2', '', 'Page ' + g.list));
    g.folders.forEach((p, i) => section.append(proposalEl(p, gi, i)));
    out.push(section);
  });
  return out;
}

/**
 * The content of step `name`; the folders step draws through
 * `drawFolders` once its plan is ready.
 */
export function drawStep(name, planner) {
  const out = [];
  if (ORG.error) out.push(errorBox(ORG.error));
  const body = { what: drawWhat, which: drawWhich, colors: drawColors, confirm: drawConfirm,
    describe: () => drawDescribe(planner), folders: drawFolders }[name]();
  return out.concat(body);
}
