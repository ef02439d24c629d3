// Measures dragging in headless Chromium on the large benchmark layout: a
// scripted 3-second drag across the page and over other icons, with
// pointer events sent faster than frames, then drops whose answers are
// timed from the release to the server's state drawn.
//
// Figures: main-thread work per frame (from the animation-frame callback
// to the end of its layout), the share of frames missed, hit tests and
// slide layouts per frame, and release to drawn. Prints a table and writes
// the figures as JSON to DRAG_FRAMES_JSON, the second argument, or
// BUILD_DIR/bench/drag_frames.json.
//
// Usage (after building corvane and corvane-genlayout, and install-deps):
//   node bench/drag_frames.mjs [BUILD_DIR] [JSON_PATH]
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const out = path.resolve(process.env.DRAG_FRAMES_JSON || process.argv[3] || path.join(build, 'bench', 'drag_frames.json'));
process.env.CORVANE_BINARY ||= path.join(build, 'corvane');
const { startServer, launchBrowser, openPage, waitForEditor, inPage } = await import(path.join(root, 'tests/e2e/harness.mjs'));
const { solidPng } = await import(path.join(root, 'tests/e2e/png.mjs'));

const DRAG_MS = 3000;
const DROPS = 9;
const layout = path.join(tmpdir(), 'corvane-bench-drag-' + process.pid + '.plist');
execFileSync(path.join(build, 'corvane-genlayout'), [layout]);

const pct = (xs, p) => {
  if (!xs.length) return 0;
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(p / 100 * s.length))];
};
const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));

const server = await startServer(layout);
const browser = await launchBrowser();
try {
  const { context, page } = await openPage(browser, { width: 1440, height: 900, reducedMotion: 'no-preference' });
  await page.goto(server.address);
  await page.click('#welcomedone');
  await waitForEditor(page);
  // Real icons, so the ghost and the redraws paint images as on a phone.
  const bundles = await inPage(page, (m) => [...m.placedBundles()]);
  const icons = path.join(server.home, '.corvane', 'cache', 'icons');
  mkdirSync(icons, { recursive: true });
  bundles.forEach((b, i) => writeFileSync(path.join(icons, b + '.png'), solidPng(60, [(i * 47) % 256, (i * 91) % 256, (i * 13) % 256])));
  await page.reload();
  await waitForEditor(page);
  const summary = await inPage(page, ({ client }) => ({
    lists: client.LISTS.length, tiles: client.LISTS.reduce((n, l) => n + l.tiles.length, 0),
  }));

  // The drag: lifted from the last icon of the page, then a figure of eight
  // over the whole grid for three seconds, a pointer event every 4 ms.
  const grid = await (await page.$('#grid')).boundingBox();
  const start = await (await page.$('#grid > .tile.k-app:last-of-type, #grid > .tile:last-child')).boundingBox();
  const sx = start.x + start.width / 2, sy = start.y + start.height * 0.35;
  await page.mouse.move(sx, sy);
  await page.mouse.down();
  await page.mouse.move(sx + 6, sy + 6);
  await page.waitForSelector('.dragghost');
  await page.evaluate(async () => {
    const d = await pageModule('drag.js');
    d.dragStats.frames.length = 0;
    d.dragStats.on = true;
  });
  const cx = grid.x + grid.width / 2, cy = grid.y + grid.height / 2;
  const t0 = Date.now();
  for (let t = 0; Date.now() - t0 < DRAG_MS; t = Date.now() - t0) {
    const a = (t / DRAG_MS) * 2 * Math.PI * 2;
    await page.mouse.move(cx + Math.sin(a) * grid.width * 0.45, cy + Math.sin(2 * a) * grid.height * 0.45);
    await new Promise((r) => setTimeout(r, 4));
  }
  const frames = await page.evaluate(async () => {
    const d = await pageModule('drag.js');
    d.dragStats.on = false;
    return d.dragStats.frames;
  });
  await page.mouse.up();
  await page.waitForFunction(async () => !(await pageModule('drag.js')).busy());

  // Drops: one icon moved a few cells on, timed from the release to the
  // frame after the answer's state was drawn.
  const drawn = [];
  // When the answer had arrived, to tell the server's part from the redraw's.
  const answered = [];
  let skipped = 0;
  for (let i = 0; i < DROPS; i++) {
    // Read in one go, so a redraw cannot replace the tiles between reads.
    // Only tiles clear of the dock bar, which covers the phone's last row.
    const [a, b] = await page.$$eval('#grid > .tile:not(.k-widget):not(.locked)', (all, k) => {
      const dock = document.querySelector('#phone .dockbar');
      const limit = dock ? dock.getBoundingClientRect().top - 4 : Infinity;
      const tiles = all.filter((t) => t.getBoundingClientRect().bottom < limit);
      return [tiles[1 + (k % 4)], tiles[Math.min(tiles.length - 1, 6 + (k % 4))]]
        .map((t) => { const r = t.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; });
    }, i);
    await page.mouse.move(a.x + a.width / 2, a.y + a.height * 0.35);
    await page.mouse.down();
    for (let k = 1; k <= 6; k++) {
      await page.mouse.move(a.x + a.width / 2 + (b.x + b.width * 0.1 - a.x - a.width / 2) * k / 6, a.y + a.height * 0.35 + (b.y + b.height / 2 - a.y - a.height * 0.35) * k / 6);
      await frame(page);
    }
    const rev = await inPage(page, (m) => m.client.REV);
    await page.evaluate(() => {
      // The page's icons fill the resource-timing buffer; the answer's entry needs room.
      performance.clearResourceTimings();
      window.addEventListener('pointerup', () => { window.releasedAt = performance.now(); }, { capture: true, once: true });
    });
    await page.mouse.up();
    const [ms, answer] = await page.evaluate(async (before) => {
      const { client } = await pageModule('api.js');
      const d = await pageModule('drag.js');
      // A drop that sent nothing, or was refused, draws no new revision.
      while ((client.REV === before || d.busy()) && performance.now() - window.releasedAt < 5000) {
        await new Promise((r) => requestAnimationFrame(() => r()));
      }
      if (client.REV === before) return [null, null];
      await new Promise((r) => requestAnimationFrame(() => r()));
      const edits = performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/api/edit'));
      return [performance.now() - window.releasedAt, edits.length ? edits.at(-1).responseEnd - window.releasedAt : NaN];
    }, rev);
    if (ms === null) { skipped++; continue; }
    drawn.push(ms);
    answered.push(answer);
  }
  await context.close();

  const work = frames.map((f) => f.ms);
  const gaps = frames.slice(1).map((f, i) => f.at - frames[i].at);
  const period = pct(gaps, 50) || 0;
  // Missed against a 60 Hz display: every frame time that passed without a
  // frame of the drag's loop.
  const nominal = 1000 / 60;
  const missed = gaps.reduce((n, g) => n + Math.max(0, Math.round(g / nominal) - 1), 0);
  const figures = {
    layout: summary,
    drag_ms: DRAG_MS,
    frames: frames.length,
    frame_period_ms: +period.toFixed(2),
    work_per_frame_ms: { p50: +pct(work, 50).toFixed(3), p95: +pct(work, 95).toFixed(3), max: +Math.max(...work).toFixed(3) },
    missed_frames: missed,
    missed_share: +(missed / (frames.length + missed)).toFixed(4),
    hit_tests_per_frame: { max: Math.max(...frames.map((f) => f.hits)), mean: +(frames.reduce((n, f) => n + f.hits, 0) / frames.length).toFixed(3) },
    flip_layouts_per_frame: { max: Math.max(...frames.map((f) => f.flips)), mean: +(frames.reduce((n, f) => n + f.flips, 0) / frames.length).toFixed(3) },
    release_to_drawn_ms: { p50: +pct(drawn, 50).toFixed(1), max: +Math.max(...drawn).toFixed(1), runs: drawn.length, no_change: skipped },
    release_to_answer_ms: { p50: +pct(answered, 50).toFixed(1) },
    goals: { work_p95_ms: 8, missed_share: 0.01, release_to_drawn_ms: 50 },
    // Frame figures on a shared machine follow its load.
    load_average: loadavg().map((x) => +x.toFixed(2)),
  };
  mkdirSync(path.dirname(out), { recursive: true });
  writeFileSync(out, JSON.stringify(figures, null, 2) + '\n');

  const ms = (x) => x.toFixed(2) + ' ms';
  const rows = [
    ['large layout', summary.lists + ' lists, ' + summary.tiles + ' tiles'],
    ['drag', DRAG_MS + ' ms, ' + frames.length + ' frames, median ' + ms(period) + ' apart'],
    ['work per frame p50 / p95 / max', ms(figures.work_per_frame_ms.p50) + ' / ' + ms(figures.work_per_frame_ms.p95) + ' / ' + ms(figures.work_per_frame_ms.max) + '   (goal p95 < 8 ms)'],
    ['missed frames at 60 Hz', missed + ' (' + (figures.missed_share * 100).toFixed(2) + ' %)   (goal < 1 %)'],
    ['hit tests per frame max / mean', figures.hit_tests_per_frame.max + ' / ' + figures.hit_tests_per_frame.mean + '   (goal at most 1)'],
    ['flip layouts per frame max / mean', figures.flip_layouts_per_frame.max + ' / ' + figures.flip_layouts_per_frame.mean + '   (goal at most 1)'],
    ['release to drawn p50 / max (' + drawn.length + ' drops)', ms(figures.release_to_drawn_ms.p50) + ' / ' + ms(figures.release_to_drawn_ms.max) + '   (goal < 50 ms)'],
    ['  of which the answer arrived, p50', ms(figures.release_to_answer_ms.p50)],
  ];
  const w = Math.max(...rows.map((r) => r[0].length));
  console.log('dragging, headless Chromium');
  for (const [k, v] of rows) console.log('  ' + k.padEnd(w) + '  ' + v);
  console.log('  load average ' + figures.load_average.join(' ') + ' (frame figures follow the machine\'s load)');
  console.log('  figures written to ' + out);
} finally {
  await browser.close();
  await server.stop();
}
