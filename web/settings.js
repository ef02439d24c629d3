// Settings: every window preference as a segmented control, the welcome
// screen, the version, the organizer in use, and the phone with its
// geometry. The device, geometry, organizer and version are read anew each
// time it opens. The update check
// fills `#setupdates` from its own module.
import { $, el } from './dom.js';
import { api, client } from './api.js';
import { onSheetClose, toast } from './dialogs.js';
import { applyPrefs, savePrefs } from './prefs.js';
import { fitPhone, geometry, renderAll } from './view.js';
import { fillSettingsAbout } from './update.js';

const SHOW_HIDE = [['Show', 'on'], ['Hide', 'off']];
const SETTING_ROWS = [
  ['Appearance'],
  ['Theme', 'Choose System to match the light or dark appearance of your Mac.', 'theme',
    [['System', ''], ['Light', 'light'], ['Dark', 'dark']]],
  ['App names under icons', 'Choose Hide to show only the icons, without their names underneath.', 'labels', SHOW_HIDE],
  ['Dock under every page', 'Show the dock at the bottom of each page. The dock is the same on every page.', 'dock', SHOW_HIDE],
  ['Page list', 'Show the list of pages on the left side of the window.', 'pages', SHOW_HIDE],
  ['Changes panel', 'Show the panel on the right side of the window. It lists your pending changes, the result of your last apply, and apps that are not on any page.',
    'side', SHOW_HIDE],
  ['Dragging'],
  ['Hold to make a folder', 'Choose how long you need to hold one app over another before the two combine into a folder.',
    'dwell', [['Fast', 'fast'], ['Normal', 'normal'], ['Slow', 'slow']]],
  ['Animation', 'When animation is off, icons jump straight to their new place instead of sliding there. System follows the Reduce Motion setting on your Mac.',
    'motion', [['System', ''], ['On', 'on'], ['Off', 'off']]],
];

/** Writes one preference, the same way from Settings and from the toolbar. */
export function setPref(key, value) {
  client.PREFS[key] = value;
  savePrefs();
  if (key === 'dock' || key === 'labels') renderAll();
  if (key === 'pages' || key === 'side') fitPhone();
}

function settingRow(title, text, control) {
  const row = el('div', 'setrow');
  const words = el('div', 'setwords');
  words.append(el('div', 'settitle', title), el('div', 'muted', text));
  row.append(words);
  if (control) row.append(control);
  return row;
}

function segment(key, values) {
  const seg = el('div', 'seg');
  for (const [label, value] of values) {
    const b = el('button', '', label);
    b.dataset.pref = key;
    b.dataset.value = value;
    seg.append(b);
  }
  return seg;
}

export function buildSettings() {
  const frag = document.createDocumentFragment();
  for (const [title, text, key, values] of SETTING_ROWS) {
    frag.append(key ? settingRow(title, text, segment(key, values)) : el('h2', '', title));
  }
  frag.append(el('h2', '', 'Help'));
  const again = el('button', 'ghost tiny', 'Show again');
  again.id = 'welcomeagain';
  frag.append(settingRow('Welcome screen', 'Show the welcome screen again the next time you open Corvane.', again));
  frag.append(el('h2', '', 'About'));
  const about = settingRow('Corvane', 'See whether a newer version is available.');
  about.querySelector('.settitle').id = 'setversion';
  const updates = el('div');
  updates.id = 'setupdates';
  frag.append(about, updates);
  frag.append(el('h2', '', 'Organizing'));
  const planner = settingRow('Folders from your own words', '');
  planner.querySelector('.muted').id = 'setplanner';
  frag.append(planner);
  frag.append(el('h2', '', 'This phone'));
  const phone = settingRow('', '');
  phone.querySelector('.settitle').id = 'setdevice';
  phone.querySelector('.muted').id = 'setgeometry';
  frag.append(phone);
  $('setbody').replaceChildren(frag);
}

export async function openSettings() {
  const device = client.STATE && client.STATE.device;
  $('setdevice').textContent = device
    ? (device.name || 'iPhone') + ', running iOS ' + (device.ios || '?')
    : 'No iPhone is connected.';
  const g = geometry() || { cols: 4, rows: 6, dockMax: 4, folderCols: 3, folderRows: 3 };
  $('setgeometry').textContent = 'Each page holds ' + g.cols + ' × ' + g.rows + ' icons, the dock holds ' +
    g.dockMax + ', and each page of a folder holds ' + g.folderCols * g.folderRows + '.';
  applyPrefs();
  $('setmodal').hidden = false;
  await Promise.all([fillSettingsAbout(), fillPlanner()]);
}

/** Names the planner that suggests folders from a request in words. */
async function fillPlanner() {
  const info = await api('/api/ai/planner', {});
  $('setplanner').textContent = info.ok && info.label
    ? 'Suggested by ' + info.label + '.'
    : 'The organizer could not be asked which planner is in use.';
}

export function closeSettings() {
  $('setmodal').hidden = true;
}

export function wireSettings() {
  buildSettings();
  onSheetClose('setmodal', closeSettings);
  $('closeset').addEventListener('click', closeSettings);
  $('setmodal').addEventListener('click', (e) => {
    const b = e.target.closest('[data-pref]');
    if (b) setPref(b.dataset.pref, b.dataset.value);
  });
  $('welcomeagain').addEventListener('click', () => {
    api('/api/onboarded', { seen: false });
    toast('The welcome screen will appear the next time you open Corvane.');
  });
}
