// `make bench`: runs every benchmark and prints one table of every figure,
// with the goal where there is one, and writes the same figures as JSON
// (BUILD_DIR/bench/summary.json) so two runs can be compared:
//
//   node bench/summary.mjs [BUILD_DIR] [--compare OLD_SUMMARY.json]
//
// Figures of the drag benchmark are taken from its JSON file when it exists
// (CORVANE_DRAG_FRAMES, default BUILD_DIR/bench/drag_frames.json); the
// summary does not run it.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const compareAt = args.indexOf('--compare');
const comparePath = compareAt >= 0 ? args.splice(compareAt, 2)[1] : null;
const build = path.resolve(args[0] || path.join(here, '..', 'build'));
const out = path.join(build, 'bench');
mkdirSync(out, { recursive: true });

const TO_MS = { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 };

// The native benchmarks, as Google Benchmark's JSON.
function runNative() {
  const file = path.join(out, 'native.json');
  execFileSync(path.join(build, 'corvane_bench'), ['--benchmark_out=' + file, '--benchmark_out_format=json'],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  const runs = JSON.parse(readFileSync(file, 'utf8')).benchmarks;
  // One entry per benchmark: its median when it repeats, else the run.
  const byName = new Map();
  for (const b of runs) {
    const name = b.run_name.split('/')[0];
    if (b.run_type === 'aggregate' && b.aggregate_name !== 'median' && b.aggregate_name !== 'p99') continue;
    const slot = byName.get(name) || {};
    if (b.run_type === 'aggregate') slot[b.aggregate_name] = b; else slot.run = b;
    byName.set(name, slot);
  }
  return byName;
}

const figures = [];
function add(key, label, value, unit, goal) {
  if (value === undefined || value === null || Number.isNaN(value)) return;
  const f = { key, label, value, unit };
  if (goal) Object.assign(f, { goal: goal.text, met: goal.test(value) });
  figures.push(f);
}
const under = (limit, unit) => ({ text: 'under ' + limit + ' ' + unit, test: (v) => v < limit });

const native = runNative();
const ms = (name, agg = 'median') => {
  const slot = native.get(name);
  const b = slot && (slot[agg] || slot.run);
  return b ? b.real_time * TO_MS[b.time_unit] : undefined;
};
const cpu = (name) => {
  const slot = native.get(name);
  const b = slot && (slot.median || slot.run);
  return b ? b.cpu_time * TO_MS[b.time_unit] : undefined;
};
const counter = (name, key, agg = 'median') => {
  const slot = native.get(name);
  const b = slot && (slot[agg] || slot.run);
  return b ? b[key] : undefined;
};

add('read_layout_ms', 'read the large layout (own XML reader)', ms('BM_ReadLayout'), 'ms');
add('libplist_read_ms', 'read it with libplist', ms('BM_LibplistParseOnly'), 'ms');
add('write_layout_ms', 'write it (own compact writer)', ms('BM_WriteCompact'), 'ms');
add('libplist_write_ms', 'write it with libplist', ms('BM_LibplistWriteXML'), 'ms');
add('same_layout_ms', 'compare two large layouts', ms('BM_SameLayout'), 'ms');
add('deep_copy_ms', 'copy the large layout', ms('BM_DeepCopy'), 'ms');
add('state_view_ms', 'state view + encoding, 5 changed pages (median)', ms('BM_StateJSONEncoded'), 'ms', under(1, 'ms'));
add('state_view_cpu_ms', 'the same, CPU time (median)', cpu('BM_StateJSONEncoded'), 'ms');
add('state_view_p99_ms', 'the same, 99th percentile', ms('BM_StateJSONEncoded', 'p99'), 'ms');
add('edit_ms', '/api/edit move with state, loopback (median)', ms('BM_EditMoveOverHTTP'), 'ms', under(2, 'ms'));
add('edit_cpu_ms', 'the same, CPU of the process (median)', counter('BM_EditMoveOverHTTP', 'cpu_ms'), 'ms');
add('edit_parse_ms', 'reading its answer with the native JSON parser (median)', counter('BM_EditMoveOverHTTP', 'answer_parse_ms'), 'ms');
add('edit_answer_kib', 'size of that answer', counter('BM_EditMoveOverHTTP', 'answer_KiB'), 'KiB');
add('history_mib', 'memory of a full history (60 undo steps)', counter('BM_FullHistoryMemory', 'session_MiB'), 'MiB');
add('read_phone_ms', 'read a 300-app phone, icons one by one', counter('BM_ReadWholePhone', 'total_ms'), 'ms');
add('first_read_ms', 'first read, 15 ms replies, 300 icons missing', ms('BM_FirstReadSlowPhone'), 'ms', under(2000, 'ms'));
add('tone_first_ms', 'icon tones, first run', ms('BM_ToneFirstRun'), 'ms');
add('tone_cached_ms', 'icon tones, cached', ms('BM_ToneCached'), 'ms');
add('sort_colour_ms', 'sort the large layout by colour', ms('BM_SortLargeLayoutUnfoldedByColour'), 'ms');

const editorFile = path.join(out, 'editor.json');
execFileSync('node', [path.join(here, 'editor_redraw.mjs'), build, editorFile], { stdio: ['ignore', 'ignore', 'inherit'] });
const editor = JSON.parse(readFileSync(editorFile, 'utf8'));
add('launch_drawn_ms', 'new launch, icons on disk: phone drawn', editor.launch_drawn_ms, 'ms', under(600, 'ms'));
add('launch_icons_ms', 'new launch: every icon shown', editor.launch_icons_ms, 'ms', under(1000, 'ms'));
add('reload_drawn_ms', 'reload in the same run: phone drawn', editor.reload_drawn_ms, 'ms', under(250, 'ms'));
add('reload_icon_requests', 'reload in the same run: icon requests', editor.reload_icon_requests, '',
  { text: '0', test: (v) => v === 0 });
add('redraw_single_ms', 'redraw, one page', editor.redraw_single_ms, 'ms');
add('redraw_all_ms', 'redraw, all pages', editor.redraw_all_ms, 'ms');

const dragFile = process.env.CORVANE_DRAG_FRAMES || path.join(out, 'drag_frames.json');
if (existsSync(dragFile)) {
  const walk = (value, prefix) => {
    if (typeof value === 'number') add('drag.' + prefix, 'drag frames: ' + prefix, value, '');
    else if (value && typeof value === 'object') for (const [k, v] of Object.entries(value)) walk(v, prefix ? prefix + '.' + k : k);
  };
  try { walk(JSON.parse(readFileSync(dragFile, 'utf8')), ''); } catch (e) { console.error('drag figures unreadable: ' + e.message); }
}

const floodFile = path.join(out, 'flood.json');
if (existsSync(floodFile)) {
  try {
    const flood = JSON.parse(readFileSync(floodFile, 'utf8'));
    add('flood_idle_median_ms', 'edit, idle server (median)', flood.idle_median_ms, 'ms');
    add('flood_median_ratio', 'edit under a flood of 3,000 connections: median / idle', flood.median_ratio, 'x',
      { text: 'at most 3x', test: (v) => v <= 3 });
    add('flood_p99_ms', 'edit under that flood, 99th percentile', flood.flooded_p99_ms, 'ms', under(100, 'ms'));
  } catch (e) { console.error('flood figures unreadable: ' + e.message); }
}

const old = comparePath ? new Map(JSON.parse(readFileSync(comparePath, 'utf8')).figures.map((f) => [f.key, f.value])) : null;
const num = (v) => (Number.isInteger(v) ? String(v) : v.toFixed(v < 10 ? 3 : 1));
const rows = figures.map((f) => {
  const row = [f.label, num(f.value) + (f.unit ? ' ' + f.unit : ''), f.goal || '', f.goal ? (f.met ? 'met' : 'NOT met') : ''];
  if (old) {
    const before = old.get(f.key);
    row.push(before === undefined ? '' : num(before), before ? (f.value / before).toFixed(2) + 'x' : '');
  }
  return row;
});
const head = ['figure', 'value', 'goal', ''].concat(old ? ['before', 'ratio'] : []);
const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
const line = (r) => r.map((c, i) => c.padEnd(widths[i])).join('  ').trimEnd();
console.log(line(head));
console.log(widths.map((w) => '-'.repeat(w)).join('  '));
for (const r of rows) console.log(line(r));

const summary = { when: new Date().toISOString(), figures };
writeFileSync(path.join(out, 'summary.json'), JSON.stringify(summary, null, 2) + '\n');
console.log('\nfigures as JSON: ' + path.join(out, 'summary.json'));
