// Every move by keyboard alone, against the simulated iPhone's demo phone
// (the dock full, page 1 full, page 2 with two cells free): roving focus
// in the grid and the dock, an app moved one place, to another page, into
// the dock and out of a folder, a page row moved, the menu of the focused
// item, the selection, and what the live region says after each move.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fileSession, openEditor, inPage, screenshot, settled, toastSays } from './harness.mjs';

const shared = fileSession({ phone: true, onboard: true });

async function shots(page, name) {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await screenshot(page, name + '-' + scheme);
  }
  await page.emulateMedia({ colorScheme: 'light' });
}

// The focused element as the test reads it: its region and its name.
const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  const region = a.closest('#grid') ? 'grid' : a.closest('.dockbar') ? 'dock' : a.closest('#pagelist') ? 'rows' : a.id || a.tagName;
  const label = a.querySelector(':scope > .label');
  return region + ':' + (label ? label.textContent : a.dataset.list || a.className);
});
const announced = (page, text) => page.waitForFunction((t) => document.getElementById('announce').textContent === t, text);
const positionOf = (page, name) => inPage(page, (m, n) => {
  for (const l of m.client.LISTS) {
    const pos = l.tiles.findIndex((t) => t.kind !== 'widget' && t.name === n);
    if (pos >= 0) return [l.index, pos + 1];
  }
  return null;
}, name);

async function key(page, combo) {
  await page.keyboard.press(combo);
  await settled(page);
}

test('a keyboard-only run moves apps within a page, across pages, into the dock and out of a folder, and a page', async () => {
  const { context, page, errors } = await openEditor(shared);
  // The grid is one tab stop, on its first item.
  assert.equal(await page.$$eval('#grid .tile[tabindex="0"]', (t) => t.length), 1);
  assert.equal(await page.$$eval('.dockbar .tile[tabindex="0"]', (t) => t.length), 1);
  await page.focus('#grid .tile[tabindex="0"]');
  await key(page, 'ArrowRight');
  assert.equal(await focused(page), 'grid:Calendar');

  // One place along the page.
  await key(page, 'Control+ArrowRight');
  assert.deepEqual(await positionOf(page, 'Calendar'), [1, 3]);
  await announced(page, 'Moved Calendar to page 1, position 3.');
  assert.equal(await focused(page), 'grid:Calendar');
  await shots(page, 'keyboard-focus');

  // To the next page: it is shown, and the focus follows.
  await key(page, 'Control+Shift+ArrowRight');
  const [list, pos] = await positionOf(page, 'Calendar');
  assert.equal(list, 2);
  await announced(page, 'Moved Calendar to page 2, position ' + pos + '.');
  assert.equal(await inPage(page, (m) => m.client.SELECTED), 2);
  assert.equal(await focused(page), 'grid:Calendar');

  // The dock is the next tab stop; its first app goes to page 1, which
  // has room again, and back into the dock.
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'dock:Phone');
  await key(page, 'Control+Shift+ArrowRight');
  assert.equal((await positionOf(page, 'Phone'))[0], 1);
  assert.equal(await focused(page), 'grid:Phone');
  await key(page, 'Control+Shift+ArrowLeft');
  await announced(page, 'Moved Phone to the dock, position 4.');
  assert.equal(await focused(page), 'dock:Phone');

  // A folder opens with Return; an app is taken out of it by its button;
  // Escape closes the sheet and the focus is back on the folder.
  await page.keyboard.press('Shift+Tab');
  for (let i = 0; i < 30 && !(await focused(page)).startsWith('grid:Social'); i++) await key(page, 'ArrowRight');
  assert.equal(await focused(page), 'grid:Social');
  await key(page, 'Enter');
  await page.waitForSelector('#modal:not([hidden])');
  for (let i = 0; i < 6 && !(await page.evaluate(() => document.activeElement.classList.contains('takeout'))); i++) {
    await page.keyboard.press('Tab');
  }
  const member = await page.evaluate(() => document.activeElement.closest('.member').querySelector('.mname').textContent);
  await key(page, 'Enter');
  await toastSays(page, 'Moved ' + member + ' out of the Social folder.');
  await key(page, 'Escape');
  assert.equal(await page.isHidden('#modal'), true);
  assert.equal(await focused(page), 'grid:Social');

  // Space picks the focused item; Shift+F10 opens its menu, Escape gives
  // the focus back.
  await key(page, ' ');
  assert.equal(await page.$eval('#grid .tile.k-folder.selected .label', (l) => l.textContent), 'Social');
  await key(page, 'Shift+F10');
  assert.equal(await page.textContent('#ctxmenu .mhead'), 'Social');
  await shots(page, 'keyboard-menu');
  await key(page, 'Escape');
  assert.equal(await page.isHidden('#ctxmenu'), true);
  assert.equal(await focused(page), 'grid:Social');

  // A focused page row moves with Alt+Down.
  await page.focus('.prow[data-list="3"]');
  const third = await inPage(page, (m) => m.client.LISTS[3].tiles.map((t) => t.id).length);
  await key(page, 'Alt+ArrowDown');
  await announced(page, 'Moved page 3 to position 4.');
  assert.equal(await inPage(page, (m) => m.client.LISTS[4].tiles.length), third);
  assert.equal(await focused(page), 'rows:4');
  assert.deepEqual(errors, []);
  await context.close();
});
