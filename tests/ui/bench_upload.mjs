// Upload benchmark: 24 frames of 50 MB over loopback, sent by a script (node fetch, one form of the
// 24 files read from disk) and by the Library screen in headless chromium (the same files chosen
// in its file input), with curl beside them as a second, leaner client. Reports the medians and what
// the interface adds.
// Run: node tests/ui/bench_upload.mjs [rounds]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { start_program } from './support/server.mjs';
import { launch, arrange_site } from './support/browser.mjs';
import { fits_frame } from './support/fits.mjs';

const FILES = 24;
const SIDE = 5120; // 5120 x 5120 16-bit samples: a 50 MB frame
const rounds = Number(process.argv[2]) || 3;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[s.length >> 1] : NaN;
};

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gw-upload-bench-'));
const frame = fits_frame({ OBJECT: 'M 31', IMAGETYP: 'Light Frame', 'DATE-OBS': '2024-01-15T21:00:00', EXPTIME: 300 }, { width: SIDE, height: SIDE });
const paths = [];
for (let i = 1; i <= FILES; i++) {
  const p = path.join(dir, `M31_Light_${String(i).padStart(3, '0')}.fits`);
  fs.writeFileSync(p, frame);
  paths.push(p);
}
const total = FILES * frame.length;

const program = await start_program();
const archive = path.join(program.dir, 'archive');
// Filed frames are removed after every round so that the disk holds one round at a time.
const empty_archive = () => fs.rmSync(archive, { recursive: true, force: true });

async function by_script() {
  const form = new FormData();
  for (const p of paths) form.append('files', await fs.openAsBlob(p), path.basename(p));
  form.append('frame', '');
  form.append('session', '');
  form.append('run_id', crypto.randomUUID());
  const t0 = performance.now();
  const res = await fetch(program.base + '/api/images/ingest', { method: 'POST', body: form, headers: { origin: program.base } });
  const body = await res.json();
  const ms = performance.now() - t0;
  if (!res.ok || body.results.filter((r) => r.ok).length !== FILES) throw new Error(`script upload failed: ${JSON.stringify(body).slice(0, 300)}`);
  return ms;
}

// The same form by curl, when it is installed.
function by_curl() {
  const args = ['-sS', '-o', '/dev/null', '-w', '%{http_code}', '-H', `Origin: ${program.base}`];
  for (const p of paths) args.push('-F', `files=@${p}`);
  args.push('-F', 'frame=', '-F', 'session=', '-F', `run_id=${crypto.randomUUID()}`, program.base + '/api/images/ingest');
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn('curl', args);
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.on('error', () => resolve(NaN));
    child.on('exit', (code) => (code === 0 && out === '200' ? resolve(performance.now() - t0) : reject(new Error(`curl: ${code} ${out}`))));
  });
}

async function by_interface(page) {
  await page.goto('about:blank');
  await page.goto(program.url + '#/library');
  await page.waitForSelector('main[data-ready="library"] [data-upload-input]');
  // Paths, not buffers: the browser reads the files from disk itself.
  await page.locator('[data-upload-input]').setInputFiles(paths);
  const t0 = performance.now();
  await page.locator('[data-upload-start]').click();
  await page.locator('[data-upload-summary]', { hasText: `Done: ${FILES} of ${FILES} frames filed` }).waitFor();
  const outside = performance.now() - t0;
  const inside = await page.evaluate(() => performance.getEntriesByName('gw-upload', 'measure').pop()?.duration ?? NaN);
  return { inside, outside };
}

const browser = await launch();
try {
  await arrange_site(program, { image_dir: archive });
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  page.setDefaultTimeout(600000);
  // One round of each first, so that both start with the files in the page cache.
  await by_script();
  empty_archive();
  await by_interface(page);
  empty_archive();
  const script = [];
  const curl = [];
  const inside = [];
  const outside = [];
  for (let k = 0; k < rounds; k++) {
    script.push(await by_script());
    empty_archive();
    curl.push(await by_curl());
    empty_archive();
    const ui = await by_interface(page);
    inside.push(ui.inside);
    outside.push(ui.outside);
    empty_archive();
  }
  await context.close();
  const mb = total / 1048576;
  const s = median(script);
  const u = median(inside);
  const o = median(outside);
  const line = (what, ms) => console.log(`${what.padEnd(44)} ${ms.toFixed(0).padStart(7)} ms  ${(mb / (ms / 1000)).toFixed(0).padStart(5)} MB/s`);
  console.log(`${FILES} frames of ${(frame.length / 1048576).toFixed(1)} MB over loopback, median of ${rounds} rounds`);
  const c = median(curl);
  line('script (node fetch, one form of 24)', s);
  if (Number.isFinite(c)) line('curl (one form of 24)', c);
  line('interface (Upload to last result, in page)', u);
  line('interface (click to summary, playwright)', o);
  console.log(`interface adds ${(((u / s) - 1) * 100).toFixed(1)} % (in page), ${(((o / s) - 1) * 100).toFixed(1)} % (seen from playwright); budget 10 %`);
  if (Number.isFinite(c)) console.log(`against curl: ${(((u / c) - 1) * 100).toFixed(1)} % (in page)`);
  console.log(`rounds: curl ${curl.map((x) => x.toFixed(0)).join(', ')}; script ${script.map((x) => x.toFixed(0)).join(', ')}; interface ${inside.map((x) => x.toFixed(0)).join(', ')}`);
} finally {
  await browser.close();
  await program.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
