// Measures the editor page in headless Chromium on the large benchmark
// layout: opening the editor at a new launch (new port, icons cached on
// disk), reloading it in the same run (the browser has it), and the redraw
// after a state view arrives (median of 20, in one page and in all pages).
// Prints its figures and writes them as JSON to the file given second
// (default BUILD_DIR/bench/editor.json).
//
// Usage (after building corvane and corvane-genlayout, and install-deps):
//   node bench/editor_redraw.mjs [BUILD_DIR] [OUT.json]
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const out = path.resolve(process.argv[3] || path.join(build, 'bench', 'editor.json'));
process.env.CORVANE_BINARY ||= path.join(build, 'corvane');
const { startServer, launchBrowser, openPage, waitForEditor, inPage } = await import(path.join(root, 'tests/e2e/harness.mjs'));
const { solidPng } = await import(path.join(root, 'tests/e2e/png.mjs'));

const RUNS = 20;
const LAUNCHES = 5;
const work = mkdtempSync(path.join(tmpdir(), 'corvane-bench-editor-'));
const layout = path.join(work, 'large.plist');
const home = path.join(work, 'home');
execFileSync(path.join(build, 'corvane-genlayout'), [layout]);

// The resource timing buffer holds 250 entries by default, fewer than the
// large layout's icons.
const roomForEveryIcon = () => performance.setResourceTimingBufferSize(5000);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// Checked in the page at every frame; the frame it first holds in is when
// the icons were shown. (Reading the clock only after the answer reached
// the benchmark would add the time the message takes on a busy machine.)
const iconsDone = () => {
  const imgs = [...document.querySelectorAll('#grid img.ic')];
  const done = performance.getEntriesByName('cv-drawn').length && imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0);
  if (done) window.cvIconsShownAt ??= performance.now();
  return done;
};

// One navigation (a first visit or a reload) to the phone drawn and to
// every icon on it loaded, with the icon requests it made.
// Icon requests (one icon's address, or all icons' at once) are those
// that went to the server: a load from the browser's cache transfers
// nothing. They are counted once the page is
// quiet, so the icons it asks for after the phone's (the page list's)
// count too, and the next reload finds the page done, as a user's would.
async function timedNavigation(page, go) {
  await go();
  await page.waitForFunction(iconsDone, null, { polling: 'raf' });
  const drawn = await page.evaluate(() => performance.getEntriesByName('cv-drawn')[0].startTime);
  const complete = await page.evaluate(() => window.cvIconsShownAt);
  await page.waitForLoadState('networkidle');
  const iconRequests = await page.evaluate(() => performance.getEntriesByType('resource').filter((e) => {
    const at = new URL(e.name).pathname;
    return (at.startsWith('/icon/') || at === '/icons') && e.transferSize > 0;
  }).length);
  return { drawn, complete, iconRequests };
}

const browser = await launchBrowser();
const figures = {};
try {
  // A first run learns the bundles and puts a real icon for each in the
  // data folder's cache, as a phone read would have.
  {
    const server = await startServer(layout, { home });
    const { context, page } = await openPage(browser, { width: 1440, height: 900 });
    await page.goto(server.address);
    await page.click('#welcomedone');
    await waitForEditor(page);
    const bundles = await inPage(page, (m) => [...m.placedBundles()]);
    const icons = path.join(home, '.corvane', 'cache', 'icons');
    mkdirSync(icons, { recursive: true });
    bundles.forEach((b, i) => writeFileSync(path.join(icons, b + '.png'), solidPng(60, [(i * 47) % 256, (i * 91) % 256, (i * 13) % 256])));
    await context.close();
    await server.stop();
  }

  // New launches: a new server on a new port each time, icons on disk.
  const launches = [];
  for (let i = 0; i < LAUNCHES; i++) {
    const server = await startServer(layout, { home });
    const { context, page } = await openPage(browser, { width: 1440, height: 900 });
    await page.addInitScript(roomForEveryIcon);
    launches.push(await timedNavigation(page, () => page.goto(server.address)));
    await context.close();
    await server.stop();
  }

  const server = await startServer(layout, { home });
  try {
    const { context, page } = await openPage(browser, { width: 1440, height: 900 });
    await page.addInitScript(roomForEveryIcon);
    await page.goto(server.address);
    await waitForEditor(page);
    await page.waitForFunction(iconsDone, null, { polling: 'raf' });
    await page.waitForLoadState('networkidle');
    const summary = await inPage(page, ({ client }) => ({
      lists: client.LISTS.length,
      tiles: client.LISTS.reduce((n, l) => n + l.tiles.length, 0),
      members: client.LISTS.reduce((n, l) => n + l.tiles.reduce((k, t) => k + (t.members || []).length, 0), 0),
    }));

    // Reloads in the same run: the browser already has the page and icons.
    const reloads = [];
    for (let i = 0; i < LAUNCHES; i++) reloads.push(await timedNavigation(page, () => page.reload()));

    // The redraw: the state view's JSON text arrives; parse, adopt, and let
    // the browser lay the page out (reading a size forces style and layout).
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

    Object.assign(figures, {
      layout: summary,
      launch_drawn_ms: median(launches.map((l) => l.drawn)),
      launch_icons_ms: median(launches.map((l) => l.complete)),
      reload_drawn_ms: median(reloads.map((l) => l.drawn)),
      reload_icon_requests: Math.max(...reloads.map((l) => l.iconRequests)),
      redraw_single_ms: single.median,
      redraw_all_ms: all.median,
    });
    const ms = (x) => x.toFixed(1) + ' ms';
    console.log('large layout: ' + summary.lists + ' lists, ' + summary.tiles + ' tiles, ' + summary.members + ' folder or stack members');
    console.log('new launch, icons on disk (median of ' + LAUNCHES + '): phone drawn at ' + ms(figures.launch_drawn_ms) +
      ', its icons all loaded by ' + ms(figures.launch_icons_ms));
    console.log('reload in the same run (median of ' + LAUNCHES + '): phone drawn at ' + ms(figures.reload_drawn_ms) +
      ', icon requests at most ' + figures.reload_icon_requests);
    console.log('redraw, one page  (median of ' + RUNS + '): ' + ms(single.median) + '  (min ' + ms(single.min) + ', max ' + ms(single.max) + ')');
    console.log('redraw, all pages (median of ' + RUNS + '): ' + ms(all.median) + '  (min ' + ms(all.min) + ', max ' + ms(all.max) + ')');
  } finally {
    await server.stop();
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
mkdirSync(path.dirname(out), { recursive: true });
writeFileSync(out, JSON.stringify(figures, null, 2) + '\n');
