// Measures the editor page in headless Chromium on the large benchmark
// layout: the redraw after a state view arrives (median of 20, in one page
// and in all pages) and the load of the page to a drawn phone with a warm
// icon cache.
//
// Usage (after building corvane and corvane-genlayout, and install-deps):
//   node bench/editor_redraw.mjs [BUILD_DIR]
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
process.env.CORVANE_BINARY ||= path.join(build, 'corvane');
const { startServer, launchBrowser, openPage, waitForEditor, inPage } = await import(path.join(root, 'tests/e2e/harness.mjs'));
const { solidPng } = await import(path.join(root, 'tests/e2e/png.mjs'));

const RUNS = 20;
const layout = path.join(tmpdir(), 'corvane-bench-large-' + process.pid + '.plist');
execFileSync(path.join(build, 'corvane-genlayout'), [layout]);

const server = await startServer(layout);
const browser = await launchBrowser();
try {
  const { context, page } = await openPage(browser, { width: 1440, height: 900 });
  await page.goto(server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);

  // Real icons for every bundle, so the icon cache is exercised as on a phone.
  const bundles = await inPage(page, (m) => [...m.placedBundles()]);
  const icons = path.join(server.home, '.corvane', 'cache', 'icons');
  mkdirSync(icons, { recursive: true });
  bundles.forEach((b, i) => writeFileSync(path.join(icons, b + '.png'), solidPng(60, [(i * 47) % 256, (i * 91) % 256, (i * 13) % 256])));

  const summary = await inPage(page, ({ client }) => ({
    lists: client.LISTS.length,
    tiles: client.LISTS.reduce((n, l) => n + l.tiles.length, 0),
    members: client.LISTS.reduce((n, l) => n + l.tiles.reduce((k, t) => k + (t.members || []).length, 0), 0),
  }));

  // Warm load: the second load of the page, icons in the browser's cache.
  await page.reload();
  await waitForEditor(page);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  // From the start of navigation: the first drawing done (the cover lifts),
  // and every icon on the phone loaded.
  const drawn = [];
  const complete = [];
  for (let i = 0; i < 5; i++) {
    await page.reload();
    await page.waitForFunction(() => {
      const imgs = [...document.querySelectorAll('#grid img.ic')];
      return performance.getEntriesByName('cv-drawn').length && imgs.length > 0 && imgs.every((i) => i.complete);
    }, null, { polling: 'raf' });
    drawn.push(await page.evaluate(() => performance.getEntriesByName('cv-drawn')[0].startTime));
    complete.push(await page.evaluate(() => performance.now()));
  }

  // The redraw: the state view's JSON text arrives; parse, adopt, and let the
  // browser lay the page out (reading a size forces style and layout).
  const redraw = (view) => inPage(page, async ({ adopt, sessionToken, setView }, [runs, v]) => {
    const text = await (await fetch('/api/state', { method: 'POST', headers: { 'X-Corvane-Session': sessionToken() } })).text();
    setView(v);
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      adopt(JSON.parse(text));
      void document.getElementById('main').offsetHeight;
      times.push(performance.now() - t0);
      await new Promise((r) => requestAnimationFrame(() => r()));
    }
    times.sort((a, b) => a - b);
    return { median: times[Math.floor(runs / 2)], min: times[0], max: times[runs - 1] };
  }, [RUNS, view]);
  const single = await redraw('single');
  const all = await redraw('all');
  await context.close();

  const ms = (x) => x.toFixed(1) + ' ms';
  console.log('large layout: ' + summary.lists + ' lists, ' + summary.tiles + ' tiles, ' + summary.members + ' folder or stack members');
  console.log('redraw, one page  (median of ' + RUNS + '): ' + ms(single.median) + '  (min ' + ms(single.min) + ', max ' + ms(single.max) + ')');
  console.log('redraw, all pages (median of ' + RUNS + '): ' + ms(all.median) + '  (min ' + ms(all.min) + ', max ' + ms(all.max) + ')');
  const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log('page load, warm icon cache (median of 5): phone drawn at ' + ms(median(drawn)) +
    ', its icons all loaded by ' + ms(median(complete)));
} finally {
  await browser.close();
  await server.stop();
}
