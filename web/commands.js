// Editor commands: the header and toolbar buttons and what they run, and
// the hooks the native window calls. The context menu, the palette and the
// keyboard reach the same buttons, so there is one path per action and a
// disabled button is a disabled command.
import { $ } from './dom.js';
import { api, client } from './api.js';
import { anySheetOpen, ask, closeOnBackdrop, toast } from './dialogs.js';
import { change, settle, whileBusy } from './session.js';
import { setView } from './view.js';
import { addPage, archiveUnplaced } from './pages.js';
import { openLayouts, wireLayouts } from './layouts.js';
import { openSettings, setPref, wireSettings } from './settings.js';
import { startApply, wireReview } from './review.js';
import { wireFolder } from './folder.js';
import { wireWidgets } from './stack.js';
import { wireMenu } from './menu.js';
import { wirePalette } from './palette.js';
import { wireKeys } from './keys.js';
import { wireOrganise } from './organise.js';

export { deletePage } from './pages.js';

// A second press while a step is on its way is ignored: it would be sent
// with the revision the first one is about to replace.
function history(which) {
  if (client.BUSY) return Promise.resolve(null);
  return change('/api/' + which, {});
}

/* ---------- refresh and save ---------- */

async function refreshFromPhone() {
  if (client.STATE && client.STATE.dirty) {
    const sure = await ask({
      title: 'Refresh from your iPhone?',
      message: 'This reads the layout from your iPhone again. The changes you have made here and not applied yet will be lost, and this cannot be undone.',
      ok: 'Refresh', danger: true,
    });
    if (!sure) return;
  }
  toast('Reading the layout from your iPhone again…');
  // Refreshing discards the working layout on purpose, so it names no
  // revision. With no answer at all the state is read anyway: that read
  // says whether the editor is still there.
  const answer = await whileBusy(() => api('/api/refresh'));
  await settle(answer.unreachable ? { ok: true } : answer, {
    failed: 'Your iPhone could not be read. Check that it is connected and unlocked, then try again.',
    ms: 6000,
    clearSelection: true,
    done: 'The editor now shows what is on your iPhone.',
  });
}

const MAX_NAME = 200;

async function saveLayout() {
  const phone = (client.STATE && client.STATE.device && client.STATE.device.name) || '';
  const today = ' (' + new Date().toLocaleDateString(undefined, { day: 'numeric', month: 'short' }) + ')';
  // The phone names itself: its name is made fit for a layout name (no
  // control characters, at most 200 characters with the date), so the
  // offered name is always one the server takes.
  const fit = Array.from(phone.replace(/[\u0000-\u001f\u007f-\u009f]/g, '').trim())
    .slice(0, MAX_NAME - Array.from(today).length).join('').trim();
  const name = await ask({
    title: 'Save this layout',
    message: 'Saving keeps a copy of the layout as it is in the editor, so you can come back to it later. Nothing is sent to your iPhone.',
    field: (fit || 'Layout') + today, ok: 'Save',
  });
  if (!name) return;
  const answer = await api('/api/save', { name });
  toast(answer.ok ? answer.message : (answer.error || 'The layout could not be saved.'));
}

/* ---------- wiring ---------- */

export function wireCommands() {
  wireSettings();
  wireLayouts();
  wireReview();
  wireFolder();
  wireWidgets();
  wireMenu();
  wirePalette();
  wireKeys();
  wireOrganise();
  window.CV_settings = () => { if (!anySheetOpen()) openSettings(); };

  $('undo').addEventListener('click', () => history('undo'));
  $('redo').addEventListener('click', () => history('redo'));
  $('settingsbtn').addEventListener('click', openSettings);
  $('viewseg').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-view]');
    if (b) setView(b.dataset.view);
  });
  $('docktoggle').addEventListener('click', () => setPref('dock', client.SHOW_DOCK ? 'off' : 'on'));
  $('leftpanel').addEventListener('click', () => setPref('pages', client.PREFS.pages === 'off' ? 'on' : 'off'));
  $('rightpanel').addEventListener('click', () => setPref('side', client.PREFS.side === 'off' ? 'on' : 'off'));
  $('refresh').addEventListener('click', refreshFromPhone);
  $('save').addEventListener('click', saveLayout);
  $('saved').addEventListener('click', openLayouts);
  $('apply').addEventListener('click', startApply);
  $('addpage').addEventListener('click', addPage);
  $('archive').addEventListener('click', archiveUnplaced);
  closeOnBackdrop('setmodal');
}
