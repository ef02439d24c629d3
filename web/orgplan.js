// The Organize sheet's state and what it works out from the layout before
// anything is sent: which pages and apps a scope covers, how many pages an
// unfolded sort would need, and the folders proposed by category or by a
// planner, grouped by page. Nothing here draws or changes the layout.
import { client, listAt } from './api.js';
import { geometry } from './view.js';
import { selectedTiles } from './selection.js';
import { isPinned } from './pages.js';

/**
 * @typedef {Object} Proposal
 * @property {string} name
 * @property {boolean} chosen
 * @property {number} list      the page the folder goes on
 * @property {{bundle: string, name: string}[]} apps
 * @property {boolean} existing an existing folder to add the apps to
 * @property {string} [anchor]  for an existing folder: a bundle id already in it
 */

/** @typedef {{list: number, folders: Proposal[]}} PlanGroup */

/**
 * The sheet's state, kept for the life of the page. The choices outlive
 * closing; the plan, its note and the error are cleared at every opening.
 */
export const ORG = {
  step: 0,
  /** @type {'colour'|'az'|'category'|'ai'|null} */
  method: null,
  /** @type {'all'|'page'|'selected'} */
  scope: 'all',
  unfold: false,
  /** @type {string[]|null} the colour order, read from the preference the first time */
  bands: null,
  /** @type {Object<string, string[]>|null} App Store category to bundle ids, fetched once */
  groups: null,
  known: 0,
  /** @type {PlanGroup[]} */
  plan: [],
  prompt: '',
  note: '',
  error: '',
};

export const METHODS = {
  colour: { title: 'Arrange by color', text: 'Line your apps up as a rainbow, or in any color order you choose.',
    steps: ['what', 'which', 'colors', 'confirm'], mode: 'colour' },
  az: { title: 'Arrange from A to Z', text: 'Put your apps in alphabetical order by name.',
    steps: ['what', 'which', 'confirm'], mode: 'alphabetical' },
  category: { title: 'Make folders by category', text: 'Group apps into folders using the category each app has in the App Store.',
    steps: ['what', 'which', 'folders'] },
  ai: { title: 'Describe it in your own words', text: 'Say how you would like things grouped, and get folders to match.',
    steps: ['what', 'which', 'describe', 'folders'] },
};

export const STEP_TITLES = {
  what: 'What would you like to do?',
  which: 'Which apps should this include?',
  colors: 'Choose the color order',
  confirm: 'Review and sort',
  folders: 'Check the folders',
  describe: 'Describe what you would like',
};

export const BANDS = [
  { id: 'red', name: 'Red', swatch: '#e5484d' },
  { id: 'orange', name: 'Orange', swatch: '#f08c2b' },
  { id: 'yellow', name: 'Yellow', swatch: '#f2c94c' },
  { id: 'green', name: 'Green', swatch: '#33b864' },
  { id: 'blue', name: 'Blue', swatch: '#3b82f6' },
  { id: 'purple', name: 'Purple', swatch: '#8b5cf6' },
  { id: 'pink', name: 'Pink', swatch: '#ec4899' },
  { id: 'gray', name: 'Black, gray and white',
    swatch: 'linear-gradient(135deg, #f4f4f6 0 33.34%, #8a8a96 33.34% 66.67%, #1c1c22 66.67%)' },
];
export const bandOf = (id) => BANDS.find((b) => b.id === id);

const RAINBOW = BANDS.map((b) => b.id);
export const PRESETS = [
  ['Rainbow', RAINBOW],
  ['Reverse rainbow', ['pink', 'purple', 'blue', 'green', 'yellow', 'orange', 'red', 'gray']],
  ['Grays first', ['gray', 'red', 'orange', 'yellow', 'green', 'blue', 'purple', 'pink']],
  ['Cool colors first', ['blue', 'purple', 'pink', 'green', 'yellow', 'orange', 'red', 'gray']],
];

/** The stored colour order, or the rainbow when it does not name all eight bands. */
export function storedBands(pref) {
  const ids = [...new Set(String(pref || '').split(',').map((s) => s.trim()).filter((id) => bandOf(id)))];
  return ids.length === RAINBOW.length ? ids : RAINBOW.slice();
}

export const isSort = (method) => method === 'colour' || method === 'az';
export const stepsOf = (method) => (method ? METHODS[method].steps : ['what', 'which', 'confirm']);
export const stepName = () => stepsOf(ORG.method)[ORG.step];

/** Whether apps come out of their folders for this sort: never in the `selected` scope. */
export const unfolding = () => isSort(ORG.method) && ORG.unfold && ORG.scope !== 'selected';

/* ---------- targets ---------- */

/**
 * @typedef {Object} Target
 * @property {number} list
 * @property {{bundle: string, name: string}[]} apps
 */

function currentPage() {
  const list = listAt(client.SELECTED);
  return list && !list.is_dock ? list : null;
}

const pages = () => client.LISTS.filter((l) => !l.is_dock);

/**
 * The pages and apps `scope` covers for `method`, each app once by bundle
 * id across all targets. Apps in folders count only when a sort takes them
 * out; pinned apps are left out of folder methods.
 * @returns {Target[]}
 */
export function organiseTargets(scope = ORG.scope, method = ORG.method) {
  const folders = !isSort(method);
  const unfold = isSort(method) && ORG.unfold && scope !== 'selected';
  const seen = new Set();
  const take = (t) => {
    if (!t.bundle || seen.has(t.bundle) || (folders && isPinned(t.bundle))) return null;
    seen.add(t.bundle);
    return { bundle: t.bundle, name: t.name || '' };
  };
  if (scope === 'selected') {
    const byList = new Map();
    for (const { list, tile } of selectedTiles()) {
      if (tile.kind !== 'app' || list === 0) continue;
      const app = take(tile);
      if (!app) continue;
      if (!byList.has(list)) byList.set(list, []);
      byList.get(list).push(app);
    }
    return [...byList].map(([list, apps]) => ({ list, apps }));
  }
  const lists = scope === 'page' ? [currentPage()].filter(Boolean) : pages();
  return lists.map((l) => {
    const apps = [];
    for (const t of l.tiles) {
      const inside = t.kind === 'folder' && unfold ? (t.members || []).filter((m) => m.kind !== 'widget') : [];
      for (const m of t.kind === 'app' ? [t] : inside) {
        const app = take(m);
        if (app) apps.push(app);
      }
    }
    return { list: l.index, apps };
  });
}

export const targetApps = (targets) => targets.flatMap((t) => t.apps);

/** How many selected tiles there are, for the `selected` scope's card. */
export const selectedCount = () => selectedTiles().length;

/**
 * Distinct apps of a set of pages: app tiles (loose) and folder members
 * that are not also loose (in folders).
 */
export function pageCounts(lists) {
  const loose = new Set();
  const inside = new Set();
  for (const l of lists) {
    for (const t of l.tiles) {
      if (t.kind === 'app' && t.bundle) loose.add(t.bundle);
      if (t.kind === 'folder') for (const m of t.members || []) if (m.bundle) inside.add(m.bundle);
    }
  }
  for (const b of loose) inside.delete(b);
  return { loose: loose.size, inFolders: inside.size };
}

/** How many distinct apps of the current scope are kept out of folders. */
export function pinnedInScope() {
  const tiles = ORG.scope === 'selected'
    ? selectedTiles().filter((s) => s.list !== 0).map((s) => s.tile)
    : scopePages(ORG.scope).flatMap((l) => l.tiles);
  return new Set(tiles.filter((t) => t.kind === 'app' && t.bundle && isPinned(t.bundle)).map((t) => t.bundle)).size;
}

/** The pages `scope` names, for its description. */
export const scopePages = (scope) => (scope === 'page' ? [currentPage()].filter(Boolean) : pages());

/* ---------- an unfolded sort's pages ---------- */

function entryCells(t, cols) {
  if (t.kind === 'widget') return t.size === 'medium' ? cols * 2 : t.size === 'large' ? cols * 4 : 4;
  return t.kind === 'other' ? 1 : 0;
}

/**
 * The pages an unfolded sort of the current scope would need, and the
 * most iOS allows. Widgets and other entries stay, so their cells count.
 * @returns {{apps: number, pages: number, max: number}}
 */
export function unfoldPages(targets = organiseTargets()) {
  const g = geometry() || { cols: 4, rows: 6, maxPages: 15 };
  const perPage = g.cols * g.rows;
  const apps = targetApps(targets).length;
  let widgetCells = 0;
  for (const { list } of targets) {
    for (const t of listAt(list).tiles) widgetCells += entryCells(t, g.cols);
  }
  const outside = pages().length - targets.length;
  return { apps, pages: outside + Math.ceil((apps + widgetCells) / perPage), max: g.maxPages >= 1 ? g.maxPages : 15 };
}

/** The refusal of an unfolded sort that needs too many pages, or empty. */
export function pageLimitNote(targets = organiseTargets()) {
  if (!unfolding()) return '';
  const need = unfoldPages(targets);
  if (need.pages <= need.max) return '';
  return 'Taking these ' + need.apps + ' apps out of their folders would need about ' + need.pages +
    ' Home Screen pages, but iOS allows at most ' + need.max +
    '. Try a page with fewer folders on it, or leave the folders as they are.';
}

/* ---------- plans ---------- */

/** The page holding most of `apps` (by `pageOf`), the lower index on a tie. */
function busiestPage(apps, pageOf) {
  const counts = new Map();
  for (const a of apps) counts.set(pageOf(a), (counts.get(pageOf(a)) || 0) + 1);
  let best = null;
  for (const [list, n] of counts) {
    if (best === null || n > counts.get(best) || (n === counts.get(best) && list < best)) best = list;
  }
  return best;
}

/**
 * Proposals grouped by page, pages ascending; pages that no longer exist
 * are dropped.
 * @param {Proposal[]} folders
 * @returns {PlanGroup[]}
 */
export function groupByPage(folders) {
  const groups = new Map();
  for (const f of folders) {
    const list = listAt(f.list);
    if (!list || list.is_dock) continue;
    if (!groups.has(f.list)) groups.set(f.list, []);
    groups.get(f.list).push(f);
  }
  return [...groups].sort((a, b) => a[0] - b[0]).map(([list, group]) => ({ list, folders: group }));
}

/**
 * One folder per App Store category that has at least two of the target
 * apps, on the page holding most of them; bigger folders first on a page.
 * @param {Object<string, string[]>} categories
 * @param {Target[]} targets
 * @returns {PlanGroup[]}
 */
export function categoryPlan(categories, targets) {
  const where = new Map();
  for (const { list, apps } of targets) for (const a of apps) where.set(a.bundle, { list, app: a });
  const folders = [];
  for (const [name, bundles] of Object.entries(categories || {})) {
    const apps = [...new Set(bundles)].filter((b) => where.has(b)).map((b) => where.get(b).app);
    if (apps.length < 2) continue;
    const list = busiestPage(apps, (a) => where.get(a.bundle).list);
    folders.push({ name, chosen: true, list, apps, existing: false });
  }
  // Array sort is stable, so equal folders keep the order received.
  folders.sort((a, b) => a.list - b.list || b.apps.length - a.apps.length);
  return groupByPage(folders);
}

/**
 * The planner's proposals as the sheet keeps them.
 * @param {Object[]} folders the answer's `folders`
 * @returns {PlanGroup[]}
 */
export function plannedGroups(folders) {
  return groupByPage((Array.isArray(folders) ? folders : []).map((f) => ({
    name: String(f.name || ''),
    chosen: true,
    list: Number(f.list),
    apps: (Array.isArray(f.apps) ? f.apps : []).map((a) => ({ bundle: String(a.bundle || ''), name: String(a.name || '') })),
    existing: !!f.existing,
    anchor: f.existing ? String(f.anchor || '') : undefined,
  })));
}

export const allProposals = () => ORG.plan.flatMap((g) => g.folders);

/** The ticked proposals that can be made: existing folders, or new ones with a name. */
export const chosenProposals = () => allProposals().filter((p) => p.chosen && (p.existing || p.name.trim()));
