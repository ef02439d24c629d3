// The changes panel and the Result panel: what the editor will send to the
// phone, page by page, and what the last apply did.
//
// The server matches the editor's pages to the phone's by what they hold,
// so a change record names the page it is now (`list`) and the phone's page
// it was (`was`): a deleted page is headed by the number the user deleted,
// and the pages after it, unchanged, have no row.
import { $, el } from './dom.js';
import { client, listAt } from './api.js';
import { countWords, shortNames } from './words.js';

// The phone's limit, read as the server reads it: 15 unless the phone
// reports a usable number.
function maxPages(view) {
  const n = Number((view.metrics || {}).homeScreenIconMaxPages);
  return Number.isFinite(n) && n >= 1 ? Math.trunc(n) : 15;
}

// At the phone's page limit, Add page is off and its title says why.
function drawAddPage(view) {
  const max = maxPages(view);
  const pages = (view.lists || []).filter((l) => !l.is_dock).length;
  const button = $('addpage');
  button.disabled = pages >= max;
  if (button.disabled) {
    button.title = 'Your iPhone keeps at most ' + countWords(max, 'Home Screen page') + '. Delete a page to add another.';
  } else {
    button.removeAttribute('title');
  }
}

function heading(c) {
  if (c.list === 0) return 'Dock';
  return 'Page ' + (c.list ?? c.was);
}

function changeLines(c, list) {
  const lines = [];
  if (c.added_page) lines.push('This is a new page.');
  if (c.removed_page) lines.push('This page will be deleted.');
  if (c.moved) lines.push('Moved here from page ' + c.was + '.');
  const said = lines.length;
  const named = (label, names) => { if (names && names.length) lines.push(label + shortNames(names) + '.'); };
  named('Added: ', c.in);
  named('Moved away: ', c.out);
  named('Folders changed: ', c.folders);
  named('Folders removed: ', c.removed_folders);
  named('Widgets removed: ', c.removed_widgets);
  if (c.reordered && lines.length === said) lines.push('The same apps, in a new order.');
  if (!lines.length) lines.push(list ? countWords(list.tiles.length, 'item') : 'Deleted');
  return lines;
}

// Also sets the buttons that follow the view: undo, redo, apply, Add page.
export function renderChanges() {
  const view = client.STATE || {};
  $('undo').disabled = !(view.undo > 0);
  $('redo').disabled = !(view.redo > 0);
  if (!$('apply').classList.contains('applying')) $('apply').disabled = !view.dirty;
  drawAddPage(view);
  giveWay(view);
  $('warnings').replaceChildren();
  const box = $('changes');
  if (!view.dirty) {
    box.replaceChildren(el('p', 'muted', 'You have not made any changes yet. Drag an icon to get started.'));
    return;
  }
  const entries = Array.isArray(view.changes)
    ? view.changes
    : (view.changed || []).map((i) => ({ list: i }));
  if (!entries.length) {
    box.replaceChildren(el('p', 'muted',
      'The order or number of your pages has changed. Press Apply to iPhone to send this change to your iPhone.'));
    return;
  }
  const frag = document.createDocumentFragment();
  for (const c of entries) {
    const row = el('button', 'crow');
    const list = c.list == null ? null : listAt(c.list);
    if (list) row.dataset.list = c.list;
    else if (c.was != null) row.dataset.was = c.was;
    row.disabled = !list;
    row.append(el('div', 'chead', heading(c)));
    for (const line of changeLines(c, list)) row.append(el('div', 'cline', line));
    frag.append(row);
  }
  box.replaceChildren(frag);
}

/* ---------- result ---------- */

/** @type {import('./api.js').ApplyResult|null} the answer the Result panel shows */
let shown = null;

const twoDigits = (n) => String(n).padStart(2, '0');

// "Applied at 14:32" in the user's own time; the day too when it was not today.
function appliedAt(when) {
  const at = new Date(when);
  if (Number.isNaN(at.getTime())) return '';
  const time = twoDigits(at.getHours()) + ':' + twoDigits(at.getMinutes());
  if (at.toDateString() === new Date().toDateString()) return 'Applied at ' + time;
  return 'Applied on ' + at.toLocaleDateString(undefined, { day: 'numeric', month: 'long' }) + ' at ' + time;
}

/**
 * Whether the phone took the layout: only then is it "applied".
 * @param {import('./api.js').ApplyResult} a
 */
export function phoneFollowed(a) {
  return !!a && a.ok && !a.dry_run && (a.confidence === 'visible' || a.confidence === 'partial');
}

// After a visible apply, putting it back is offered this long: later the
// user has moved on, and an old layout coming back would be a surprise.
const PUT_BACK_MS = 10 * 60 * 1000;
let putBackTimer = 0;

/**
 * Whether the panel offers to put the phone back as it was before this
 * apply: the apply saved a backup and the phone's layout changed, and it
 * did not follow (`partial`, or refused after all), or it did but only
 * just now. A put-back's own result offers nothing.
 * @param {import('./api.js').ApplyResult} a
 */
export function offersPutBack(a) {
  if (!a || !a.backup || !a.phone_changed || a.put_back || a.dry_run) return false;
  if (a.confidence === 'partial' || a.confidence === 'rejected') return true;
  if (a.confidence !== 'visible') return false;
  const age = Date.now() - new Date(a.when).getTime();
  return age >= 0 && age < PUT_BACK_MS;
}

function putBackButton(a) {
  const button = el('button', 'ghost tiny', 'Put back what the phone had.');
  button.id = 'putback';
  clearTimeout(putBackTimer);
  if (a.confidence === 'visible') {
    const left = PUT_BACK_MS - (Date.now() - new Date(a.when).getTime());
    putBackTimer = setTimeout(() => { if (shown === a) showResult(a); }, Math.max(0, left) + 50);
  }
  return button;
}

/** @param {import('./api.js').ApplyResult} answer */
export function showResult(answer) {
  const parts = [];
  const a = answer || {};
  shown = a;
  if (!a.ok) {
    parts.push(el('div', 'rbox bad', a.error || 'Something went wrong. Please try again.'));
  } else {
    const confidence = String(a.confidence || 'visible').replace(/-/g, '');
    const tone = confidence === 'visible' ? 'good'
      : (confidence === 'partial' || confidence === 'simulated') ? 'amber' : 'bad';
    const box = el('div', 'rbox ' + tone);
    box.append(el('div', 'rtext', a.message || 'Your changes have been applied.'));
    if (a.settling) box.append(el('div', 'rnote', a.settling));
    const when = a.when && phoneFollowed(a) ? appliedAt(a.when) : '';
    if (when) box.append(el('div', 'rwhen', when));
    parts.push(box);
  }
  if (offersPutBack(a)) parts.push(putBackButton(a));
  const extra = Array.isArray(a.conscripted) ? a.conscripted : [];
  if (extra.length) {
    let text = 'iOS added ' + countWords(extra.length, 'app') + ' to your Home Screen that ' +
      (extra.length === 1 ? 'was' : 'were') + ' not in your layout: ' + extra.slice(0, 4).join(', ');
    text += extra.length > 4 ? ', and ' + (extra.length - 4) + ' more.' : '.';
    parts.push(el('div', 'rbox amber', text));
  }
  if (a.put_back_message) parts.push(el('div', 'rbox amber putback', a.put_back_message));
  if (a.backup) parts.push(el('p', 'muted', 'A backup of your previous layout was saved before applying.'));
  $('result').replaceChildren(...parts);
}

// An answer describes the revision it came with; once the layout has moved
// on, it no longer says what is on the phone, and the panel empties.
function giveWay(view) {
  if (!shown || typeof shown.rev !== 'number' || shown.rev === view.rev) return;
  shown = null;
  $('result').replaceChildren();
}
