// The update check as the editor shows it: a quiet banner under the
// header at launch and after the first load, the answered check behind
// Settings' button and the native menu, and the Settings line that says
// whether updates are checked at all.
//
// The server asks the maker's service at most once per six hours and
// answers /api/update from that; the page only decides what to show. The
// version a user chose to skip is kept in prefs.json (`ui.skipVersion`),
// because local storage is kept per port and the editor gets a new port at
// every launch.
import { $, el } from './dom.js';
import { api, client } from './api.js';
import { ask } from './dialogs.js';
import { savePrefs } from './prefs.js';
import { fitPhone } from './view.js';

const COULD_NOT_CHECK = 'Could not check for updates';
const NO_SERVER = 'Corvane could not reach its update server. Check your internet connection and try again.';

// The answer of /api/update, or null when the editor's server gave none.
async function updateInfo() {
  const info = await api('/api/update', undefined, 'GET');
  return info && typeof info.current === 'string' ? info : null;
}

// The skipped version as prefs.json holds it; read from the server, since
// the launch check may run before the page has read its preferences.
async function skippedVersion() {
  if (typeof client.PREFS.skipVersion === 'string') return client.PREFS.skipVersion;
  const prefs = await api('/api/prefs', undefined, 'GET');
  return prefs && prefs.ui && typeof prefs.ui.skipVersion === 'string' ? prefs.ui.skipVersion : '';
}

function hideBanner() {
  $('notice').hidden = true;
  fitPhone();
}

function link(text, url) {
  const a = el('a', '', text);
  a.href = url;
  a.target = '_blank';
  a.rel = 'noopener noreferrer';
  return a;
}

function button(text, onClick) {
  const b = el('button', 'ghost tiny', text);
  b.addEventListener('click', onClick);
  return b;
}

// The banner's height is part of the phone's fit.
function showBanner(parts, urgent) {
  const box = $('notice');
  box.replaceChildren(el('span', 'noticetext', parts.text), ...parts.rest);
  box.classList.toggle('urgent', urgent);
  box.hidden = false;
  fitPhone();
}

/** Once, when the page's scripts load, whether or not a phone is connected. */
export async function checkForNotice() {
  const info = await updateInfo();
  if (!info) return;
  const offered = info.newer === true && !!info.latest && info.latest !== (await skippedVersion());
  if (!info.notice && !offered) return;
  const text = info.notice || 'Corvane ' + info.latest + ' is now available.' + (info.notes ? ' ' + info.notes : '');
  const rest = [];
  if (info.url && info.newer === true) rest.push(link('Get the update', info.url));
  if (info.notice) {
    rest.push(button('Hide', hideBanner));
  } else {
    rest.push(button('Skip this version', () => {
      client.PREFS.skipVersion = info.latest;
      savePrefs();
      hideBanner();
    }));
  }
  showBanner({ text, rest }, !!info.notice);
}

/** After the layout has first loaded; replaces what the launch check showed. */
export async function checkUpdatesQuietly() {
  const info = await updateInfo();
  if (!info) return;
  const dismiss = button('Dismiss', hideBanner);
  // A version the user chose to skip stays quiet here too: otherwise it
  // would come back moments after every launch.
  const skipped = await skippedVersion();
  if (info.newer === true && info.url && !window.CV_nativeUpdates && info.latest !== skipped) {
    // A safety notice is never pushed aside by the offer of a version.
    const rest = [link('Download it', info.url), dismiss];
    if (info.notice) rest.unshift(el('span', 'noticetext', info.notice));
    showBanner({
      text: 'Corvane ' + info.latest + ' is available. You have version ' + info.current + '.',
      rest,
    }, !!info.notice);
  } else if (info.notice) {
    showBanner({ text: info.notice, rest: [dismiss] }, true);
  }
}

/** The check the user asked for: always answers with a dialog. */
export async function answeredCheck() {
  const info = await updateInfo();
  if (!info) {
    await ask({ title: COULD_NOT_CHECK, message: NO_SERVER, ok: 'OK', cancel: null });
    return;
  }
  if (info.no_service) {
    await ask({ title: 'Updates are not checked',
      message: 'This copy of Corvane has no update service set, so it cannot look for a newer version.',
      ok: 'OK', cancel: null });
    return;
  }
  if (info.newer === true && info.url) {
    const message = 'You have version ' + info.current + '.' + (info.notes ? '\n\n' + info.notes : '');
    const download = await ask({ title: 'Corvane ' + info.latest + ' is available', message,
      ok: 'Download', cancel: 'Not Now' });
    if (download === true) window.open(info.url, '_blank', 'noopener,noreferrer');
    return;
  }
  await ask({ title: 'You are up to date', message: 'Corvane ' + info.current + ' is the newest version.',
    ok: 'OK', cancel: null });
}

// Settings' button: the native window's own updater when it has one.
function settingsCheck() {
  if (window.CV_nativeUpdates) {
    try {
      window.webkit.messageHandlers.updates.postMessage('');
      return;
    } catch (e) { /* no native handler after all: the page's own check */ }
  }
  answeredCheck();
}

/**
 * Settings' About rows, from one answer: the version line, and under it
 * the update button or why there is none.
 */
export async function fillSettingsAbout() {
  const info = await updateInfo();
  $('setversion').textContent = info && info.current ? 'Corvane version ' + info.current : 'Corvane';
  const box = $('setupdates');
  if (info && info.no_service) {
    box.replaceChildren(el('span', 'muted', 'Updates are not checked: this copy of Corvane has no update service set.'));
    return;
  }
  box.replaceChildren(button('Check for Updates', settingsCheck));
}

/** The hook the native window's menu calls. */
export function wireUpdates() {
  window.CV_checkUpdates = answeredCheck;
}
