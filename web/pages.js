// Whole-page and whole-layout commands: adding and deleting pages, sorting
// one page, putting every unplaced app into one folder, and keeping an app
// out of folders. Deleting asks the server first what would be lost and
// asks the user with that account before anything is removed.
import { api, client } from './api.js';
import { ask, toast } from './dialogs.js';
import { change, send, settle, sendOp } from './session.js';
import { renderAll } from './view.js';
import { countWords } from './words.js';

export function addPage() {
  return change('/api/pages/add', {}, {
    failed: 'A new page could not be added.',
    select: (a) => a.index,
    done: (a) => 'Added page ' + a.index + '. Drag icons onto it, and then press Apply to iPhone.',
  });
}

/** The question's paragraphs, from the server's account of the page. */
export function deleteMessage(a) {
  const paragraphs = [];
  const dup = a.duplicates || 0;
  if (dup) {
    paragraphs.push(countWords(dup, 'app') + ' on this page also ' + (dup === 1 ? 'appears' : 'appear') +
      ' on other pages, so ' + (dup === 1 ? 'it is' : 'they are') + ' safe.');
  }
  const orphans = Array.isArray(a.orphans) ? a.orphans : [];
  if (orphans.length) {
    const one = orphans.length === 1;
    const names = orphans.slice(0, 12).map((o) => o.name).join(', ') + (orphans.length > 12 ? '…' : '');
    paragraphs.push(countWords(orphans.length, 'app') + ' on this page ' + (one ? 'does' : 'do') +
      ' not appear anywhere else, so ' + (one ? 'it' : 'they') + ' will move to the “Not on any page” list: ' + names + '.');
    paragraphs.push('You can drag ' + (one ? 'it' : 'them') + ' back onto a page before you apply.');
  } else {
    paragraphs.push('No apps will be lost.');
  }
  if (a.widgets) {
    paragraphs.push(countWords(a.widgets, 'widget or web clip', 'widgets and web clips') + ' on this page will be deleted.');
  }
  paragraphs.push('You can undo this.');
  return paragraphs.join('\n\n');
}

export async function deletePage(index) {
  if (index === 0) { toast('The dock cannot be deleted.'); return; }
  let answer = await send('/api/pages/remove', { index });
  if (!answer.ok && answer.needs_confirm) {
    const sure = await ask({ title: 'Delete page ' + index + '?', message: deleteMessage(answer), ok: 'Delete Page', danger: true });
    if (!sure) return;
    answer = await send('/api/pages/remove', { index, force: true });
  }
  await settle(answer, {
    select: () => 1,
    done: 'Deleted the page. Press Apply to iPhone to send this change to your iPhone.',
  });
}

export function sortPage(index, mode) {
  return change('/api/arrange', { list: index, mode }, {
    done: 'Sorted page ' + index + (mode === 'alphabetical' ? ' from A to Z.' : ' by color.'),
  });
}

export function archiveUnplaced() {
  return sendOp({ op: 'archive', name: 'Archive' }, {
    select: (a) => a.page,
    done: (a) => countWords(a.apps, 'app') + ' are now in a folder called “' + a.name + '” on page ' + a.page + '.',
  });
}

export function isPinned(bundle) {
  const pinned = client.STATE && client.STATE.pinned;
  return Array.isArray(pinned) && pinned.includes(bundle);
}

// The pinned list is a preference, not part of the layout: no revision.
export async function setPinned(bundle, name, on) {
  const answer = await api('/api/pinned', { bundle, on });
  if (!answer.ok) { toast(answer.error || 'That could not be saved.'); return; }
  client.STATE.pinned = answer.pinned;
  renderAll();
  toast(name + (on ? ' will always stay on a page. Organize will never put it in a folder.'
    : ' can be put in folders again.'));
}
