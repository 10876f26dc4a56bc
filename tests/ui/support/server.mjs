// Starts the real program in a temporary folder (packaged layout: the executable beside a `static`
// link, so its data stays in that folder) and stops it through /api/shutdown.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export function executable() {
  const exe = process.env.GW_EXE || path.join(REPO, 'build/src/gloamwick');
  if (!fs.existsSync(exe)) throw new Error(`gloamwick executable not found at ${exe} (set GW_EXE)`);
  return exe;
}

// A loopback port that nothing listened on a moment ago.
export function free_port() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// { base, url, dir, api(method, path, body), stop() }. `advanced` also installs the advanced
// catalogue file; `env` adds environment variables (a fake service's address).
export async function start_program({ advanced = false, env = {} } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gw-ui-'));
  const exe = path.join(dir, 'gloamwick');
  fs.copyFileSync(executable(), exe);
  fs.chmodSync(exe, 0o755);
  fs.symlinkSync(path.join(REPO, 'static'), path.join(dir, 'static'));
  if (advanced) {
    fs.mkdirSync(path.join(dir, 'app/data'), { recursive: true });
    fs.copyFileSync(path.join(REPO, 'app/data/openned.csv'), path.join(dir, 'app/data/openned.csv'));
  }
  const home = path.join(dir, 'home');
  fs.mkdirSync(home);
  const port = await free_port();
  const out = fs.openSync(path.join(dir, 'program.log'), 'w');
  const child = spawn(exe, ['--no-browser', '--port', String(port), '--idle-exit-hours', '1'], {
    cwd: dir,
    env: { ...process.env, HOME: home, ...env },
    stdio: ['ignore', out, out],
  });
  let exited = false;
  child.on('exit', () => {
    exited = true;
  });
  const instance = path.join(dir, 'data/instance.json');
  const deadline = Date.now() + 30000;
  let actual = null;
  while (Date.now() < deadline && !exited) {
    try {
      actual = JSON.parse(fs.readFileSync(instance, 'utf8')).port;
      if (actual) break;
    } catch {
      /* not written yet */
    }
    await pause(50);
  }
  if (!actual) {
    child.kill('SIGKILL');
    throw new Error(`program did not start: ${fs.readFileSync(path.join(dir, 'program.log'), 'utf8')}`);
  }
  const base = `http://127.0.0.1:${actual}`;
  async function api(method, p, body) {
    const res = await fetch(base + p, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {
      json = text;
    }
    if (!res.ok) throw new Error(`${method} ${p}: ${res.status} ${text}`);
    return json;
  }
  async function stop() {
    if (!exited) {
      try {
        await fetch(base + '/api/shutdown', { method: 'POST' });
      } catch {
        /* already gone */
      }
      const until = Date.now() + 5000;
      while (!exited && Date.now() < until) await pause(50);
      if (!exited) child.kill('SIGKILL');
    }
    fs.rmSync(dir, { recursive: true, force: true });
  }
  return { base, url: base + '/', dir, api, stop };
}

// Runs `fn(program)` against a fresh program (options as start_program's) and stops the program
// however `fn` ends.
export async function with_program(options, fn) {
  if (typeof options === 'function') [options, fn] = [{}, options];
  const program = await start_program(options);
  try {
    return await fn(program);
  } finally {
    await program.stop();
  }
}
