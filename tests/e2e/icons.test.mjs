// Icons the browser keeps: the state view names every cached icon by its
// version, so a reload draws them from the browser's cache without asking
// the server, and an icon that changes gets a new address that is fetched.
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

// Icon addresses this document loaded over the network rather than from
// the browser's cache (a cached load transfers nothing).
function fetchedIcons(page) {
  return page.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => new URL(e.name).pathname.startsWith('/icon/') && e.transferSize > 0)
    .map((e) => new URL(e.name).pathname + new URL(e.name).search));
}

test('a reload draws every icon from the browser cache, and a changed icon is fetched under its new address', async () => {
  const { context, page, errors } = await openPage(shared.browser);
  await page.goto(shared.server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);
  await iconsLoaded(page);
  const first = await fetchedIcons(page);
  assert.ok(first.length > 0, 'the first visit fetches the icons');
  assert.ok(first.every((a) => /\?v=/.test(a)), 'every icon address carries a version: ' + first.join(', '));

  await page.reload();
  await waitForEditor(page);
  await iconsLoaded(page);
  assert.deepEqual(await fetchedIcons(page), []);

  // A new image for the first app on the page, then a read of the phone,
  // which looks at the cache again.
  const bundle = await inPage(page, (m) => m.client.LISTS[m.client.SELECTED].tiles.find((t) => t.kind === 'app').bundle);
  const before = await inPage(page, (m, b) => m.client.STATE.icons[b], bundle);
  writeFileSync(path.join(shared.server.home, '.corvane', 'cache', 'icons', bundle + '.png'), solidPng(60, [250, 10, 10]));
  const refreshed = await pageApi(page, '/api/refresh');
  assert.equal(refreshed.ok, true, refreshed.error);
  await inPage(page, (m) => m.load());
  const after = await inPage(page, (m, b) => m.client.STATE.icons[b], bundle);
  assert.ok(after && after !== before, 'the version changed: ' + before + ' -> ' + after);
  await iconsLoaded(page);
  const address = '/icon/' + encodeURIComponent(bundle) + '.png?v=' + encodeURIComponent(after);
  assert.deepEqual(await fetchedIcons(page), [address]);
  const shown = await page.$$eval('#grid img.ic', (imgs) => imgs.map((i) => new URL(i.src).pathname + new URL(i.src).search));
  assert.ok(shown.includes(address), shown.join(', '));
  assert.deepEqual(errors, []);
  await context.close();
});
