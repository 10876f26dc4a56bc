// HTTP transport benchmark: two builds of the program side by side (GW_EXE and GW_BASE_EXE), each
// started fresh in a temporary folder.
//  1. wrk -t2 -c64 on GET /api/state, and -t1 -c2 on a night: requests per second and p99.
//  2. 1,000 idle keep-alive connections plus 16 clients sending their header block a byte a second:
//     a normal client's GET /api/state, worst and median of 40, and the program's thread count.
//  3. One large frame uploaded by curl (its own process), best of two, against `cp` + `sync` of the
//     same file in the same run; the program's peak resident memory growth.
// Run: GW_EXE=build/src/gloamwick GW_BASE_EXE=<other build> node bench/http_load.mjs [frame MiB]
// Needs wrk and curl on the PATH, and `ulimit -n` of at least 4096 in the shell.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { start_program } from '../tests/ui/support/server.mjs';

const FRAME_MIB = Number(process.argv[2]) || 1024;
const IDLE = 1000;
const SLOW = 16;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

function pid_of(program) {
  const info = JSON.parse(fs.readFileSync(path.join(program.dir, 'data/instance.json'), 'utf8'));
  return info.pid;
}
function status_field(pid, field) {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+)`, 'm'));
  return m ? Number(m[1]) : NaN;
}

function wrk(url, threads, connections, secs) {
  const out = execFileSync('wrk', [`-t${threads}`, `-c${connections}`, `-d${secs}s`, '--latency', url], { encoding: 'utf8' });
  const p99 = out.match(/99%\s+([\d.]+)(us|ms|s)/);
  const scale = { us: 0.001, ms: 1, s: 1000 }[p99[2]];
  if (/Non-2xx/.test(out)) throw new Error(`${url} answered errors:\n${out}`);
  return { rps: Number(out.match(/Requests\/sec:\s+([\d.]+)/)[1]), p99_ms: Number(p99[1]) * scale };
}

function connect(port) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1', () => resolve(s));
    s.on('error', reject);
  });
}

async function timed_get(base) {
  const t0 = performance.now();
  const res = await fetch(base + '/api/state');
  await res.arrayBuffer();
  return performance.now() - t0;
}

async function crowd(program) {
  const port = Number(new URL(program.base).port);
  const pid = pid_of(program);
  const threads_before = status_field(pid, 'Threads');
  const sockets = [];
  // Idle keep-alive connections: one request each, then silence.
  for (let i = 0; i < IDLE; i++) {
    const s = await connect(port);
    s.on('error', () => {});
    s.on('data', () => {});
    s.write('GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
    sockets.push(s);
  }
  // Slow header blocks: a byte a second.
  const slow_text = 'GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ' + 'a'.repeat(200) + '\r\n\r\n';
  const slow = [];
  for (let i = 0; i < SLOW; i++) {
    const s = await connect(port);
    s.on('error', () => {});
    slow.push(s);
  }
  let at = 0;
  const drip = setInterval(() => {
    for (const s of slow) if (!s.destroyed) s.write(slow_text[at % slow_text.length]);
    at++;
  }, 1000);
  await pause(300);
  const times = [];
  for (let i = 0; i < 40; i++) times.push(await timed_get(program.base));
  const threads_during = status_field(pid, 'Threads');
  clearInterval(drip);
  for (const s of [...sockets, ...slow]) s.destroy();
  times.sort((a, b) => a - b);
  return { worst_ms: times.at(-1), median_ms: times[times.length >> 1], threads_before, threads_during };
}

function fits_file(file, mib) {
  const side = Math.round(Math.sqrt((mib * 1048576) / 2));
  const cards = [
    ['SIMPLE', 'T'], ['BITPIX', '16'], ['NAXIS', '2'], ['NAXIS1', String(side)], ['NAXIS2', String(side)],
    ['OBJECT', "'M 31'"], ['IMAGETYP', "'Light Frame'"], ['DATE-OBS', "'2024-01-15T21:00:00'"], ['EXPTIME', '300'],
  ].map(([k, v]) => (k.padEnd(8) + '= ' + v.padStart(20)).padEnd(80));
  cards.push('END'.padEnd(80));
  const header = Buffer.from(cards.join('').padEnd(2880 * Math.ceil((cards.length * 80) / 2880)));
  const data_len = Math.ceil((side * side * 2) / 2880) * 2880;
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, header);
  const chunk = Buffer.alloc(8 << 20, 7);
  for (let left = data_len; left > 0; left -= chunk.length) fs.writeSync(fd, chunk, 0, Math.min(left, chunk.length));
  fs.closeSync(fd);
  spawnSync('sync');
}

function seconds(fn) {
  const t0 = performance.now();
  fn();
  return (performance.now() - t0) / 1000;
}

function upload(program, file) {
  const archive = path.join(program.dir, 'archive');
  const runs = [];
  for (let i = 0; i < 2; i++) {
    fs.rmSync(archive, { recursive: true, force: true });
    // Another first pixel each round: the same bytes twice would be refused as already filed.
    const fd = fs.openSync(file, 'r+');
    fs.writeSync(fd, Buffer.from([i + 1]), 0, 1, 2880);
    fs.closeSync(fd);
    spawnSync('sync');
    runs.push(
      seconds(() => {
        const r = spawnSync('curl', ['-sS', '-H', `Origin: ${program.base}`,
          '-F', `files=@${file}`, '-F', 'frame=', '-F', 'session=', program.base + '/api/images/ingest'], { encoding: 'utf8' });
        const filed = JSON.parse(r.stdout || '{}').results?.every((x) => x.ok);
        if (!filed) throw new Error(`upload failed: ${r.stdout} ${r.stderr}`);
        spawnSync('sync');
      }),
    );
  }
  fs.rmSync(archive, { recursive: true, force: true });
  return Math.min(...runs);
}

function copy(file) {
  const runs = [];
  const to = file + '.copy';
  for (let i = 0; i < 2; i++) {
    fs.rmSync(to, { force: true });
    spawnSync('sync');
    runs.push(seconds(() => { spawnSync('cp', [file, to]); spawnSync('sync'); }));
  }
  fs.rmSync(to, { force: true });
  return Math.min(...runs);
}

async function measure(label, exe, frame) {
  process.env.GW_EXE = exe;
  const program = await start_program();
  try {
    const pid = pid_of(program);
    await program.api('POST', '/api/sites', { name: 'Bench', lat: 50.1, lon: 8.6, elev: 120 });
    await timed_get(program.base);
    const state = wrk(program.base + '/api/state', 2, 64, 10);
    const night = wrk(program.base + '/api/night?date=2024-01-15&tz_offset_min=60', 1, 2, 5);
    const load = { state_rps: state.rps, state_p99_ms: state.p99_ms, night_rps: night.rps, night_p99_ms: night.p99_ms };
    const many = await crowd(program);
    const rss_before = status_field(pid, 'VmRSS');
    const up = upload(program, frame);
    const cp = copy(frame);
    const growth_mb = (status_field(pid, 'VmHWM') - rss_before) / 1024;
    return { label, ...load, ...many, upload_s: up, cp_sync_s: cp, upload_vs_cp: cp / up, peak_growth_mb: growth_mb };
  } finally {
    await program.stop();
  }
}

const builds = [['new', process.env.GW_EXE]];
if (process.env.GW_BASE_EXE) builds.unshift(['baseline', process.env.GW_BASE_EXE]);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gw-http-bench-'));
const frame = path.join(dir, 'frame.fits');
fits_file(frame, FRAME_MIB);
spawnSync('sh', ['-c', 'cat "$0" > /dev/null', frame]); // into the page cache
const rows = [];
try {
  for (const [label, exe] of builds) rows.push(await measure(label, path.resolve(exe), frame));
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
console.table(rows.map((r) => Object.fromEntries(Object.entries(r).map(([k, v]) => [k, typeof v === 'number' ? Number(v.toFixed(2)) : v]))));
