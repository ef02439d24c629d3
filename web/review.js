// The review before writing to the phone, and the apply itself. The review
// is a dry run: first without letting iOS place any app the layout leaves
// off every page; when the server refuses for that reason alone, the user
// may tick that iOS place them, and only then are the dry run and the
// apply sent allowing it. The apply names the revision the review was made
// from, so a layout changed since is refused rather than written.
import { $, el } from './dom.js';
import { client } from './api.js';
import { send, settle } from './session.js';
import { phoneFollowed, renderChanges, showResult } from './changes.js';

const LET_IOS = 'Let iOS put these apps at the end of my last page';

/** @type {{rev: number, allow: boolean, refusal: string|null, removed: Object[], putBack: boolean}|null} */
let review = null;

const PUT_BACK_NOTE = 'This puts back what your iPhone had before the last apply. ' +
  'These are the changes that will be written to bring it back.';

function row(label, value) {
  const r = el('div', 'revrow');
  r.append(el('span', 'muted', label), el('span', '', value));
  return r;
}

function nameOf(bundle) {
  const known = ((client.STATE && client.STATE.unplaced) || []).find((a) => a.bundle === bundle);
  return (known && known.name) || bundle;
}

function firstNames(names) {
  if (!names.length) return 'None';
  if (names.length <= 3) return names.join(', ');
  return names.slice(0, 3).join(', ') + ' and ' + (names.length - 3) + ' more';
}

function unplacedNote(names) {
  const one = names.length === 1;
  const lead = one ? names[0] + ' is not on any page in this layout. '
    : names.length + ' apps are not on any page in this layout. ';
  return lead + 'When a layout is written, iOS puts every installed app on a page, so ' + (one ? 'it' : 'they') +
    ' will appear at the end of your last page. If you want ' + (one ? 'it' : 'them') +
    ' only in your App Library, remove ' + (one ? 'it' : 'them') + ' from the Home Screen on your iPhone afterwards.';
}

// Apps removed on purpose are not the phone's to place: they are named
// apart, and the question about letting iOS place apps leaves them out.
function removedNote(answer) {
  const names = (answer.removed || []).map((a) => a.name || a.bundle);
  if (!names.length) return null;
  const them = names.length === 1 ? 'it' : 'them';
  return el('p', 'revnote', 'Removed from the Home Screen: ' + names.join(', ') + '. Your iPhone may keep ' + them +
    ' in the App Library or put ' + them + ' back on a page; Corvane reads it back and tells you.');
}

// The rows of a dry run that may be written.
function previewParts(answer) {
  const all = answer.pages || [];
  const pages = all.filter((p) => p !== 0);
  const parts = [row('Pages that will change', pages.length ? pages.join(', ') : 'None')];
  // Numbered as on the phone, as the changes panel heads them.
  const deleted = answer.removed_pages || [];
  if (deleted.length) parts.push(row('Pages that will be deleted', deleted.join(', ')));
  if (all.includes(0)) parts.push(row('The dock', 'Will also change'));
  const names = (answer.unplaced || []).map(nameOf);
  parts.push(row('Apps that iOS will place for you', firstNames(names)));
  if (names.length) parts.push(el('p', 'revnote', unplacedNote(names)));
  parts.push(row('Backup of your current layout', 'Saved before writing'));
  for (const w of answer.warnings || []) {
    if (!w.includes('iOS will choose where to put')) parts.push(el('p', 'revwarn', w));
  }
  return parts;
}

function letIosBox() {
  const label = el('label', 'revcheck');
  const box = el('input');
  box.type = 'checkbox';
  box.id = 'reviewallow';
  box.checked = review.allow;
  label.append(box, el('span', '', LET_IOS));
  return label;
}

function fill(answer) {
  const parts = [];
  if (review.putBack) parts.push(el('p', 'revnote', PUT_BACK_NOTE));
  const removed = removedNote(answer.removed ? answer : review);
  if (removed) parts.push(removed);
  if (review.refusal) parts.push(el('p', 'revwarn', review.refusal), letIosBox());
  const writable = answer.ok && (!review.refusal || review.allow);
  if (writable) parts.push(...previewParts(answer));
  else if (!review.refusal) parts.push(el('p', 'revwarn', answer.error || 'This layout cannot be written to your iPhone.'));
  $('reviewbody').replaceChildren(...parts);
  $('reviewgo').disabled = !writable;
}

// Stale and busy answers, and no answer, are not previews: they are taken
// as any other change's answer, and no review opens.
function notAPreview(answer) {
  return answer.stale || answer.busy || answer.unreachable;
}

// `putBack` is true only from the Result panel's button; as a click
// listener this receives the event, which is no put-back.
export async function startApply(putBack = false) {
  if (!client.STATE || !client.STATE.dirty) return;
  const rev = client.REV;
  const answer = await send('/api/apply', { dry_run: true, allow_unplaced: false }, rev);
  if (notAPreview(answer)) { await settle(answer); return; }
  review = { rev, allow: false, refusal: !answer.ok && answer.leaves_unplaced ? answer.error : null,
    removed: answer.removed || [], putBack: putBack === true };
  client.REVIEW_REV = rev;
  fill(answer);
  $('reviewmodal').hidden = false;
}

async function allowChanged(e) {
  if (!review || e.target.id !== 'reviewallow') return;
  review.allow = e.target.checked;
  $('reviewgo').disabled = true;
  const answer = review.allow
    ? await send('/api/apply', { dry_run: true, allow_unplaced: true }, review.rev)
    : { ok: false };
  if (notAPreview(answer)) { closeReview(); await settle(answer); return; }
  fill(answer);
}

export function closeReview() {
  $('reviewmodal').hidden = true;
}

// The state is read again after every answer, so the page never shows
// edits the session no longer holds.
async function applyNow() {
  if (!review || $('reviewgo').disabled) return;
  const { rev, allow } = review;
  review = null;
  closeReview();
  const button = $('apply');
  button.disabled = true;
  button.classList.add('applying');
  button.lastChild.textContent = 'Applying…';
  const answer = await send('/api/apply', { allow_unplaced: allow }, rev);
  client.REVIEW_REV = null;
  showResult(answer);
  // Offline, nothing reached a phone: say so rather than claim it applied;
  // and a phone that ignored the layout did not apply it either.
  const done = (a) => {
    const warnings = Array.isArray(a.warnings) ? a.warnings : [];
    if (a.dry_run) return warnings[0] || a.message;
    return phoneFollowed(a) ? 'Your changes have been applied to your iPhone.' : a.message;
  };
  await settle(answer, { reload: true, quiet: true, done });
  button.classList.remove('applying');
  button.lastChild.textContent = 'Apply to iPhone';
  renderChanges();
}

// Stages what the phone had before the last apply (one undo step, like
// opening a backup), then reviews and applies it as any other change.
async function putBack() {
  if (client.BUSY) return;
  const answer = await send('/api/putback', {});
  await settle(answer, { failed: 'What your iPhone had could not be opened.' });
  if (answer.ok) await startApply(true);
}

export function wireReview() {
  $('result').addEventListener('click', (e) => { if (e.target.closest('#putback')) putBack(); });
  $('closereview').addEventListener('click', closeReview);
  $('reviewgo').addEventListener('click', applyNow);
  $('reviewbody').addEventListener('change', allowChanged);
}
