// Icons the browser keeps: the state view names every cached icon by its
// version and the whole set by one version, so the page fetches all icons
// in one request, a reload draws them (and the page's own files) from the
// browser's cache without asking the server, and a changed icon makes a
// new set that is fetched and shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { openPage, waitForEditor, inPage, pageApi, fileSession } from './harness.mjs';
import { solidPng } from './png.mjs';

const shared = fileSession({ phone: true });

// Every icon on the phone has loaded.
async function iconsLoaded(page) {
  await page.waitForFunction(() => {
    const imgs = [...document.querySelectorAll('#grid img.ic')];
    return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0);
  });
}

// Addresses this document loaded over the network rather than from the
// browser's cache (a cached load transfers nothing), by kind.
function fetched(page) {
  return page.evaluate(() => {
    const out = { icon: [], set: [], files: [] };
    for (const e of performance.getEntriesByType('resource')) {
      if (e.transferSize === 0) continue;
      const u = new URL(e.name);
      if (u.pathname.startsWith('/icon/')) out.icon.push(u.pathname + u.search);
      else if (u.pathname === '/icons') out.set.push(u.pathname + u.search);
      else if (u.pathname.startsWith('/v/')) out.files.push(u.pathname);
    }
    return out;
  });
}

// The colour of the middle of the icon of the tile at `pos` on the phone.
function iconColour(page, pos) {
  return page.evaluate((p) => {
    const img = document.querySelector('#grid .tile[data-pos="' + p + '"] img.ic');
    const c = document.createElement('canvas');
    c.width = c.height = 8;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0, 8, 8);
    return [...ctx.getImageData(4, 4, 1, 1).data.slice(0, 3)];
  }, pos);
}

test('all icons come in one request, a reload asks the server for no icon or page file, and a changed icon is shown', async () => {
  const { context, page, errors } = await openPage(shared.browser);
  await page.goto(shared.server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);
  await iconsLoaded(page);
  const set = await inPage(page, (m) => m.client.STATE.icon_set);
  assert.ok(set, 'the view names the icon set');
  const first = await fetched(page);
  assert.deepEqual(first.set, ['/icons?v=' + encodeURIComponent(set)]);
  assert.deepEqual(first.icon, [], 'no icon is fetched on its own');
  assert.ok(first.files.length > 0, 'the first visit fetches the page files');

  await page.reload();
  await waitForEditor(page);
  await iconsLoaded(page);
  assert.deepEqual(await fetched(page), { icon: [], set: [], files: [] });

  // A new image for the first app on the page, then a read of the phone,
  // which looks at the cache again.
  const pos = await inPage(page, (m) => m.client.LISTS[m.client.SELECTED].tiles.findIndex((t) => t.kind === 'app'));
  const bundle = await inPage(page, (m, p) => m.client.LISTS[m.client.SELECTED].tiles[p].bundle, pos);
  const before = await inPage(page, (m, b) => m.client.STATE.icons[b], bundle);
  writeFileSync(path.join(shared.server.home, '.corvane', 'cache', 'icons', bundle + '.png'), solidPng(60, [250, 10, 10]));
  const refreshed = await pageApi(page, '/api/refresh');
  assert.equal(refreshed.ok, true, refreshed.error);
  await inPage(page, (m) => m.load());
  const [after, newSet] = await inPage(page, (m, b) => [m.client.STATE.icons[b], m.client.STATE.icon_set], bundle);
  assert.ok(after && after !== before, 'the version changed: ' + before + ' -> ' + after);
  assert.ok(newSet && newSet !== set, 'the set changed: ' + set + ' -> ' + newSet);
  await iconsLoaded(page);
  const later = await fetched(page);
  assert.deepEqual(later.set, ['/icons?v=' + encodeURIComponent(newSet)]);
  assert.deepEqual(later.icon, []);
  assert.deepEqual(await iconColour(page, pos), [250, 10, 10]);
  assert.deepEqual(errors, []);
  await context.close();
});
