// Measures how a flood of connections from other local processes slows the
// editor: normal edits (a page added, then undone), each on a connection of
// its own as a page's edits seconds apart are (the server closes an idle
// connection after two seconds), first with the server idle, then
// while 1,000 idle connections and 2,000 that trickle a request head a
// byte at a time are held open, each reopened as soon as the server closes
// it. Every phase is bounded in time.
//
// Figures: median and p99 of one edit, idle and flooded, and their ratio.
// Goal: flooded median within 3x of idle, flooded p99 under 100 ms.
// Prints a table and writes the figures as JSON to the second argument, or
// BUILD_DIR/bench/flood.json.
//
// Usage (after building corvane): node bench/flood.mjs [BUILD_DIR] [JSON_PATH]
import { mkdirSync, writeFileSync } from 'node:fs';
import { Agent, request } from 'node:http';
import { connect } from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const out = path.resolve(process.argv[3] || path.join(build, 'bench', 'flood.json'));
process.env.CORVANE_BINARY ||= path.join(build, 'corvane');
const { startServer, DEMO } = await import(path.join(root, 'tests/e2e/harness.mjs'));

const EDITS = 300;
const PACE_MS = 25;
const IDLE = 1000;
const TRICKLING = 2000;
const TRICKLE_MS = 250;
const SETTLE_MS = 3000;
const PHASE_LIMIT_MS = 60000;

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(p / 100 * s.length))];
};

const server = await startServer(DEMO);
const address = new URL(server.address);
const token = address.hash.slice('#token='.length);
const host = address.host;
const port = Number(address.port);
const agent = new Agent({ keepAlive: false });

function post(pathname) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, path: pathname, method: 'POST', agent,
      headers: { Host: host, 'X-Corvane-Session': token, 'Content-Type': 'application/json', 'Content-Length': 2 } },
    (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.setTimeout(10000, () => req.destroy(new Error('no answer within 10 s')));
    req.on('error', reject);
    req.end('{}');
  });
}

// One edit: a page added, then undone, so the layout stays as it was.
async function edits(count) {
  const times = [];
  const until = Date.now() + PHASE_LIMIT_MS;
  for (let i = 0; i < count && Date.now() < until; i++) {
    const start = performance.now();
    const status = await post(i % 2 === 0 ? '/api/pages/add' : '/api/undo');
    times.push(performance.now() - start);
    if (status !== 200) throw new Error('edit answered ' + status);
    await new Promise((r) => setTimeout(r, PACE_MS));
  }
  return times;
}

// Connections held open and reopened when closed, until `stop`.
function flood(idle, trickling) {
  const sockets = new Set();
  let stopped = false;
  let reopened = 0;
  const head = 'GET / HTTP/1.1\r\nHost: ' + host + '\r\nX-Pad: ' + 'p'.repeat(4000);
  const open = (trickle) => {
    if (stopped) return;
    const s = connect(port, '127.0.0.1');
    sockets.add(s);
    let timer = null;
    let at = 0;
    s.on('connect', () => {
      if (!trickle) return;
      timer = setInterval(() => {
        if (s.writable) s.write(head[at++ % head.length]);
      }, TRICKLE_MS);
    });
    s.on('error', () => {});
    s.on('close', () => {
      clearInterval(timer);
      sockets.delete(s);
      if (!stopped) {
        reopened++;
        setTimeout(() => open(trickle), 5);
      }
    });
  };
  for (let i = 0; i < idle; i++) open(false);
  for (let i = 0; i < trickling; i++) open(true);
  return {
    held: () => sockets.size,
    reopened: () => reopened,
    stop: () => {
      stopped = true;
      for (const s of sockets) s.destroy();
    },
  };
}

let figures;
try {
  await edits(20);
  const idle = await edits(EDITS);
  const f = flood(IDLE, TRICKLING);
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  const heldBefore = f.held();
  const flooded = await edits(EDITS);
  const heldAfter = f.held();
  const reopened = f.reopened();
  f.stop();
  figures = {
    idle_median_ms: pct(idle, 50), idle_p99_ms: pct(idle, 99),
    flooded_median_ms: pct(flooded, 50), flooded_p99_ms: pct(flooded, 99),
    flooded_edits: flooded.length, held_connections: Math.min(heldBefore, heldAfter), reopened_connections: reopened,
  };
  figures.median_ratio = figures.flooded_median_ms / figures.idle_median_ms;
} finally {
  agent.destroy();
  await server.stop();
}

const row = (label, value, unit) => console.log(label.padEnd(44) + String(value).padStart(10) + ' ' + unit);
row('edit, idle server: median', figures.idle_median_ms.toFixed(2), 'ms');
row('edit, idle server: p99', figures.idle_p99_ms.toFixed(2), 'ms');
row('edit, flooded: median', figures.flooded_median_ms.toFixed(2), 'ms');
row('edit, flooded: p99', figures.flooded_p99_ms.toFixed(2), 'ms');
row('flooded median / idle median', figures.median_ratio.toFixed(2), 'x (goal: at most 3)');
row('connections held by the flood (fewest seen)', figures.held_connections, '');
row('flood connections reopened after a close', figures.reopened_connections, '');
mkdirSync(path.dirname(out), { recursive: true });
writeFileSync(out, JSON.stringify(figures, null, 2) + '\n');
