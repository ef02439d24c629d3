// The Organize sheet (`sugmodal`): a short guided sheet, one question per
// step, that sorts apps by colour or name or makes folders by category or
// from a request in words. It shows its work before changing anything,
// and every change it makes is an ordinary edit, so Undo takes it back and
// nothing reaches the phone until Apply.
import { $, el } from './dom.js';
import { api, client } from './api.js';
import { closeOnBackdrop, closeSheet, onSheetClose, toast } from './dialogs.js';
import { savePrefs } from './prefs.js';
import { send, sendOp, settle } from './session.js';
import { countWords } from './words.js';
import {
  ORG, METHODS, PRESETS, STEP_TITLES, stepsOf, stepName, storedBands, organiseTargets, targetApps,
  selectedCount, pageLimitNote, categoryPlan, plannedGroups, chosenProposals,
} from './orgplan.js';
import { drawPlanner, drawStep } from './orgsteps.js';

// Bumped whenever the step changes or the sheet closes: an answer that
// arrives for an older visit is not drawn.
let visit = 0;
/** @type {{kind?: string, label?: string, examples?: string[], words?: string}|null} */
let planner = null;
// A request in words is with the planner.
let thinking = false;

/* ---------- opening and closing ---------- */

/**
 * Opens the sheet, on the first step or, with a method, on the scope step.
 * @param {string} [method] 'colour', 'az', 'category' or 'ai'
 * @param {'all'|'page'|'selected'} [scope]
 */
export function openOrganise(method, scope) {
  ORG.plan = [];
  ORG.note = '';
  ORG.error = '';
  ORG.method = Object.hasOwn(METHODS, method || '') ? method : null;
  if (scope) ORG.scope = scope;
  if (ORG.scope === 'selected' && selectedCount() < 2) ORG.scope = 'all';
  if (!ORG.bands) ORG.bands = storedBands(client.PREFS.colorOrder);
  $('sugmodal').hidden = false;
  goTo(ORG.method ? 1 : 0);
}

function closeOrganise() {
  visit++;
  $('sugmodal').hidden = true;
  if ($('sugmodal').contains(document.activeElement)) document.activeElement.blur();
}

function goTo(step) {
  ORG.step = step;
  visit++;
  draw();
  focusStep();
  if (stepName() === 'folders' && ORG.method === 'category' && !ORG.plan.length) buildCategoryPlan();
  if (stepName() === 'describe') askPlanner();
}

// The first card or field of the step, so the keyboard starts there.
function focusStep() {
  const first = $('aiprompt') || $('sugbody').querySelector('button:not(:disabled), input:not(:disabled)');
  if (first) first.focus();
  else if (!$('sugapply').hidden && !$('sugapply').disabled) $('sugapply').focus();
}

/* ---------- drawing ---------- */

function draw() {
  const name = stepName();
  const steps = stepsOf(ORG.method);
  $('sugtitle').textContent = STEP_TITLES[name];
  $('sugstepno').textContent = ORG.method ? 'Step ' + (ORG.step + 1) + ' of ' + steps.length : '';
  if (name === 'folders' && ORG.method === 'category' && !ORG.plan.length && !ORG.error) {
    $('sugbody').replaceChildren(el('p', 'muted', 'Looking up categories…'));
  } else {
    $('sugbody').replaceChildren(...drawStep(name, planner));
  }
  $('sugbody').scrollTop = 0;
  $('orgback').hidden = ORG.step === 0;
  updateFooter();
}

/** What the folders step's footer says about the chosen proposals. */
function folderCountLine(chosen) {
  if (!chosen.length) return '';
  const added = chosen.filter((p) => p.existing).length;
  const made = chosen.length - added;
  const parts = [];
  if (made) parts.push(countWords(made, 'new folder'));
  if (added) parts.push('additions to ' + countWords(added, 'existing folder'));
  const apps = chosen.reduce((n, p) => n + p.apps.length, 0);
  return parts.join(' and ') + ', moving ' + apps + ' apps. You can undo this.';
}

function folderButton(chosen) {
  if (chosen.length && chosen.every((p) => p.existing)) return 'Add the apps';
  return chosen.length > 1 ? 'Make these changes' : 'Make the folder';
}

function updateFooter() {
  const b = $('sugapply');
  const name = stepName();
  let label = 'Next';
  let off = false;
  let count = '';
  if (name === 'which' || name === 'colors') {
    off = !organiseTargets().length || !!pageLimitNote();
  } else if (name === 'confirm') {
    label = { all: 'Sort all pages', selected: 'Sort the selected apps', page: 'Sort this page' }[ORG.scope];
    off = targetApps(organiseTargets()).length < 2 || !!pageLimitNote();
  } else if (name === 'describe') {
    label = thinking ? 'Thinking…' : 'Suggest folders';
    off = thinking || !ORG.prompt.trim();
  } else if (name === 'folders') {
    const chosen = chosenProposals();
    label = folderButton(chosen);
    off = !chosen.length;
    count = folderCountLine(chosen);
  }
  b.hidden = name === 'what';
  b.textContent = label;
  b.disabled = off;
  $('sugcount').textContent = count;
}

/* ---------- the server's side ---------- */

/** Fills the plan from the App Store categories, fetched once per page. */
export async function buildCategoryPlan() {
  const at = visit;
  let error = '';
  if (!ORG.groups) {
    const answer = await api('/api/suggest', {});
    if (answer.ok) {
      ORG.groups = answer.groups || {};
      ORG.known = answer.known || 0;
    } else {
      error = answer.error || 'The App Store categories could not be looked up. Please try again.';
    }
  }
  if (at !== visit) return;
  if (!error) {
    ORG.plan = categoryPlan(ORG.groups, organiseTargets());
    if (!ORG.plan.length) error = 'None of these apps share an App Store category with another app here, so there are no folders to suggest.';
  }
  ORG.error = error;
  draw();
  if (!$('sugmodal').contains(document.activeElement)) focusStep();
}

/** Asks the planner for folders matching the prompt; true when it proposed some. */
export async function askAI() {
  const targets = organiseTargets();
  const answer = await api('/api/ai/plan', {
    prompt: ORG.prompt.trim(),
    scope: ORG.scope,
    list: targets.length ? targets[0].list : 0,
    bundles: ORG.scope === 'selected' ? targetApps(targets).map((a) => a.bundle) : [],
  });
  if (answer.unreachable) {
    ORG.error = 'The organizer could not be reached. Please check your internet connection.';
    return false;
  }
  if (!answer.ok) {
    ORG.error = answer.error || 'That did not work. Please try again.';
    return false;
  }
  ORG.plan = plannedGroups(answer.folders);
  ORG.note = String(answer.note || '');
  if (!ORG.plan.length) {
    ORG.error = ORG.note || 'Nothing here matched that description. Try saying it another way.';
    return false;
  }
  return true;
}

// Which planner is in use and what it offers; without an answer the
// built-in examples stand.
async function askPlanner() {
  const at = visit;
  const answer = await api('/api/ai/planner', {});
  planner = answer.ok ? answer : null;
  if (at !== visit || !$('orgplanner')) return;
  drawPlanner(planner, $('orgplanner'), $('orgexamples'));
}

/* ---------- the footer's button ---------- */

async function sortNow() {
  const at = visit;
  const targets = organiseTargets();
  const selected = ORG.scope === 'selected';
  const answer = await send('/api/edit', {
    op: 'sort',
    mode: METHODS[ORG.method].mode,
    lists: targets.map((t) => t.list),
    apps: selected ? targetApps(targets).map((a) => a.bundle) : [],
    unfold: !selected && ORG.unfold,
    bands: ORG.method === 'colour' ? ORG.bands : [],
  });
  if (!answer.ok) {
    await settle(answer, { quiet: true });
    ORG.error = answer.error || 'That could not be done.';
    if (at === visit) draw();
    return;
  }
  closeOrganise();
  await settle(answer, {
    clearSelection: true,
    done: (a) => a.sorted + ' apps sorted. Press Apply to iPhone when you are ready to send the new order to your phone.',
  });
}

// One edit per folder, by bundle id, so each folder made leaves the next
// one's apps where the server will find them; the first refusal stops.
async function makeFolders() {
  let took = 0;
  for (const p of chosenProposals()) {
    const apps = p.apps.map((a) => a.bundle);
    const op = p.existing ? { op: 'gather_into', app: p.anchor, apps }
      : { op: 'gather', name: p.name.trim(), list: p.list, apps };
    const answer = await sendOp(op);
    if (!answer.ok) break;
    took++;
  }
  closeOrganise();
  toast(took ? 'Done. Press Apply to iPhone when you are ready to send the changes to your phone.' : 'Nothing was changed.');
}

async function suggest() {
  thinking = true;
  ORG.error = '';
  updateFooter();
  const at = visit;
  const ok = await askAI();
  thinking = false;
  if (at !== visit) return;
  if (ok) goTo(ORG.step + 1); else draw();
}

function pressFooter() {
  const b = $('sugapply');
  if (b.disabled || b.hidden) return;
  const name = stepName();
  if (name === 'colors') storeBands();
  if (name === 'which' || name === 'colors') goTo(ORG.step + 1);
  else if (name === 'describe') suggest();
  else if (name === 'confirm') { b.disabled = true; sortNow(); }
  else if (name === 'folders') { b.disabled = true; makeFolders(); }
}

function storeBands() {
  client.PREFS.colorOrder = ORG.bands.join(',');
  savePrefs();
}

/* ---------- the body's controls ---------- */

function proposalAt(key) {
  const [g, i] = key.split(':').map(Number);
  return ORG.plan[g] && ORG.plan[g].folders[i];
}

function onBodyClick(e) {
  const b = e.target.closest('button');
  if (!b || b.disabled) return;
  const d = b.dataset;
  if (d.method) {
    ORG.method = d.method;
    ORG.plan = [];
    ORG.note = '';
    ORG.error = '';
    goTo(1);
  } else if (d.scope) {
    ORG.scope = d.scope;
    if (d.scope === 'selected') ORG.unfold = false;
    redraw();
  } else if (d.preset !== undefined) {
    ORG.bands = PRESETS[Number(d.preset)][1].slice();
    redraw();
  } else if (d.move) {
    const [i, step] = d.move.split(':').map(Number);
    [ORG.bands[i], ORG.bands[i + step]] = [ORG.bands[i + step], ORG.bands[i]];
    redraw(`[data-move="${i + step}:${step}"]`);
  } else if (d.example) {
    ORG.prompt = d.example;
    $('aiprompt').value = d.example;
    $('aiprompt').focus();
    updateFooter();
  }
}

// Redraws the step in place, keeping the focus on the control that was
// pressed (or `follow`, where the pressed control moved to).
function redraw(follow) {
  const active = document.activeElement;
  const key = follow || (active && active.dataset && Object.keys(active.dataset).length
    ? '[data-' + Object.keys(active.dataset)[0] + '="' + Object.values(active.dataset)[0] + '"]' : '');
  draw();
  const again = key && $('sugbody').querySelector(key);
  if (again && !again.disabled) again.focus();
}

function onBodyChange(e) {
  const t = e.target;
  if (t.dataset.unfold !== undefined) {
    ORG.unfold = t.checked;
    redraw();
  } else if (t.dataset.tick) {
    const p = proposalAt(t.dataset.tick);
    p.chosen = t.checked;
    t.closest('.orgfolder').classList.toggle('dim', !p.chosen);
    updateFooter();
  }
}

function onBodyInput(e) {
  const t = e.target;
  if (t.id === 'aiprompt') {
    ORG.prompt = t.value;
    updateFooter();
  } else if (t.dataset.rename) {
    const p = proposalAt(t.dataset.rename);
    p.name = t.value;
    t.closest('.orgfolder').querySelector('[data-tick]').setAttribute('aria-label', 'Make a folder called ' + p.name);
    updateFooter();
  }
}

function onBodyKey(e) {
  if (e.target.id === 'aiprompt' && e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
    e.preventDefault();
    pressFooter();
  }
}

export function wireOrganise() {
  onSheetClose('sugmodal', closeOrganise);
  closeOnBackdrop('sugmodal');
  $('organise').addEventListener('click', () => openOrganise());
  $('closesug').addEventListener('click', () => closeSheet('sugmodal'));
  $('orgback').addEventListener('click', () => {
    ORG.error = '';
    goTo(Math.max(0, ORG.step - 1));
  });
  $('sugapply').addEventListener('click', pressFooter);
  const body = $('sugbody');
  body.addEventListener('click', onBodyClick);
  body.addEventListener('change', onBodyChange);
  body.addEventListener('input', onBodyInput);
  body.addEventListener('keydown', onBodyKey);
}
