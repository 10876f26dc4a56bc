// Interface benchmark: drives the real program in headless chromium and reports the
// performance.measure marks that the pages record. Run: node tests/ui/bench.mjs
import http from 'node:http';
import { start_program } from './support/server.mjs';
import { launch, arrange_site } from './support/browser.mjs';
import { encode_test_png } from './support/png.mjs';
import { library_payload } from './support/library_payload.mjs';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[s.length >> 1] : NaN;
};
const fmt = (v) => (Number.isFinite(v) ? `${v.toFixed(1)} ms` : 'n/a');

async function measures(page, name) {
  return page.evaluate((n) => performance.getEntriesByName(n, 'measure').map((m) => m.duration), name);
}

async function session(browser, program, fn) {
  const context = await browser.newContext({
    viewport: { width: 1400, height: 900 },
    timezoneId: 'Europe/Berlin',
  });
  // No fake clock here: it would replace the performance timeline that is measured.
  const page = await context.newPage();
  page.setDefaultTimeout(120000);
  try {
    return await fn(page);
  } finally {
    await context.close();
  }
}

// A library listing of `total` frames: one object of 20,000 frames in 10 sessions of 2,000, the
// rest in objects of 250 frames over a few nights each; five filters and a dark now and then.
function bench_library(total) {
  const groups = [{ name: 'Bench Big', n: 20000, per_session: 2000 }];
  for (let k = 0, left = total - 20000; left > 0; k++, left -= 250) groups.push({ name: `Bench ${String(k).padStart(3, '0')}`, n: Math.min(250, left), per_session: 50 });
  return library_payload(groups, (i) => ({ filter: ['L', 'R', 'G', 'B', 'Ha'][i % 5], imagetyp: i % 25 === 24 ? 'dark' : 'light', telescope: 'Bench scope' }));
}

const results = [];
const report = (what, budget, value, note = '') => results.push({ what, budget, value, note });

const browser = await launch();
try {
  // Curated catalogue only.
  let program = await start_program();
  await arrange_site(program);
  await session(browser, program, async (page) => {
    const shell = [];
    const fcp = [];
    const tonight = [];
    for (let k = 0; k < 5; k++) {
      await page.goto('about:blank');
      await page.goto(program.url + '#/tonight');
      await page.waitForSelector('main[data-ready="tonight"]');
      shell.push((await measures(page, 'gw-shell'))[0]);
      fcp.push(await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN));
      tonight.push((await measures(page, 'gw-tonight'))[0]);
    }
    report('shell painted (script start to frame ready)', 200, median(shell), `first contentful paint ${fmt(median(fcp))}`);
    report('Tonight filled, 197 curated objects', 500, median(tonight), 'navigation start to ranked list and chart, night request included');
    const draw = await page.evaluate(() => {
      const c = document.querySelector('#tonight-chart').gw_chart;
      performance.clearMeasures('gw-chart-draw');
      for (let i = 0; i < 30; i++) c.redraw();
      return performance.getEntriesByName('gw-chart-draw', 'measure').map((m) => m.duration);
    });
    report(`chart drawing, default entries (${await page.evaluate(() => document.querySelector('#tonight-chart').gw_chart.geometry().track_ids.length)} named tracks)`, 16, median(draw));
    // Every object's track, on request.
    await page.locator('#all-tracks').check();
    const draw_all = await page.evaluate(() => {
      const c = document.querySelector('#tonight-chart').gw_chart;
      performance.clearMeasures('gw-chart-draw');
      for (let i = 0; i < 30; i++) c.redraw();
      return performance.getEntriesByName('gw-chart-draw', 'measure').map((m) => m.duration);
    });
    report(`chart drawing, every track (${await page.evaluate(() => document.querySelector('#tonight-chart').gw_chart.geometry().track_ids.length)})`, 16, median(draw_all));
    await page.locator('#all-tracks').uncheck();
    // The date picker to nights not seen yet: from the change to the ranked list and chart.
    const picked = [];
    for (const date of ['2024-02-03', '2024-03-10', '2024-06-21', '2024-09-01', '2024-11-11']) {
      const t0 = await page.evaluate((d) => {
        const el = document.querySelector('#night-date');
        el.value = d;
        const t = performance.now();
        el.dispatchEvent(new Event('change', { bubbles: true }));
        return t;
      }, date);
      await page.waitForSelector('main[data-ready="tonight"]');
      picked.push(await page.evaluate((t) => performance.getEntriesByName('gw-tonight-filled', 'mark').at(-1).startTime - t, t0));
    }
    report('date picker to a new night filled', 500, median(picked), 'night request included');
    const box = await page.locator('#tonight-chart').boundingBox();
    await page.evaluate(() => performance.clearMeasures('gw-chart-hover'));
    for (let i = 0; i < 60; i++) await page.mouse.move(box.x + 50 + (i * (box.width - 100)) / 60, box.y + 40 + ((i * 37) % (box.height - 80)));
    report('hover (nearest track + overlay)', 4, median(await measures(page, 'gw-chart-hover')));
    await page.evaluate(() => performance.clearMeasures('gw-rerank'));
    for (const v of ['30', '20', '35', '25']) await page.locator('#minalt').fill(v);
    report('re-rank 197 objects (minimum altitude changed)', 50, median(await measures(page, 'gw-rerank')));
    // Tonight's plan of 30 targets in 10-minute slots: the scheduler and the band drawn.
    await page.locator('#plan-min').fill('10');
    await page.locator('#plan-max').fill('30');
    await page.evaluate(() => performance.clearMeasures('gw-plan'));
    for (let i = 0; i < 10; i++) await page.locator('#plan-make').click();
    const planned = Number(await page.locator('#tonight-plan').getAttribute('data-slots'));
    report(`plan for ${planned} targets (scheduler and band)`, 50, median(await measures(page, 'gw-plan')));
  });
  await program.stop();

  // The framing view: a 10 x 10 mosaic over a 1024-pixel survey picture from a fake cutout
  // service on loopback, turned by dragging around the centre.
  const picture = encode_test_png(1024, 1024);
  const cutout = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'image/png' });
    res.end(picture);
  });
  await new Promise((r) => cutout.listen(0, '127.0.0.1', r));
  program = await start_program({ env: { GLOAMWICK_CUTOUT_URL: `http://127.0.0.1:${cutout.address().port}`, GLOAMWICK_NO_PREFETCH: '1' } });
  await arrange_site(program);
  await session(browser, program, async (page) => {
    await page.goto(program.url + '#/object/m31');
    await page.waitForSelector('.framer[data-ready="true"]');
    await page.locator('.framer [name="rows"]').fill('10');
    await page.locator('.framer [name="cols"]').fill('10');
    await page.waitForSelector('.framer[data-survey="survey"]');
    const box = await page.locator('.framer canvas').boundingBox();
    const cx = box.x + box.width / 2;
    const cy = box.y + box.height / 2;
    await page.evaluate(() => performance.clearMeasures('gw-framing-draw'));
    await page.mouse.move(cx + 150, cy);
    await page.mouse.down();
    for (let i = 1; i <= 90; i++) await page.mouse.move(cx + 150 * Math.cos((i * Math.PI) / 90), cy - 150 * Math.sin((i * Math.PI) / 90));
    await page.mouse.up();
    const draws = await measures(page, 'gw-framing-draw');
    report(`framing redraw while turning (10 × 10 mosaic over the survey picture, ${draws.length} frames)`, 16, median(draws), `worst ${fmt(Math.max(...draws))}`);
  });
  await program.stop();
  await new Promise((r) => cutout.close(r));

  // With the advanced catalogue.
  program = await start_program({ advanced: true });
  await arrange_site(program, { adv_mode: true });
  await session(browser, program, async (page) => {
    await page.goto(program.url + '#/tonight');
    await page.waitForSelector('main[data-ready="tonight"]', { timeout: 120000 });
    const n = await page.evaluate(() => window.gw.tonight_rows().length);
    report(`worker tracks, ${n - 197} advanced objects`, 300, (await measures(page, 'gw-worker'))[0]);
    await page.evaluate(() => performance.clearMeasures('gw-rerank'));
    for (const v of ['30', '20', '35', '25']) await page.locator('#minalt').fill(v);
    report(`re-rank ${n} objects`, 50, median(await measures(page, 'gw-rerank')));
    const draw = await page.evaluate(() => {
      const c = document.querySelector('#tonight-chart').gw_chart;
      performance.clearMeasures('gw-chart-draw');
      for (let i = 0; i < 30; i++) c.redraw();
      return performance.getEntriesByName('gw-chart-draw', 'measure').map((m) => m.duration);
    });
    report('chart drawing 200 tracks (advanced on)', 16, median(draw));
    await page.goto(program.url + '#/catalog');
    await page.waitForSelector('main[data-ready="catalog"]', { timeout: 120000 });
    report('catalogue first rows, 12,000 rows, catalogue already in memory', 100, (await measures(page, 'gw-catalog')).at(-1));
    await page.goto('about:blank');
    await page.goto(program.url + '#/catalog');
    await page.waitForSelector('main[data-ready="catalog"]', { timeout: 120000 });
    report('catalogue first rows, 12,000 rows, cold (5.7 MB fetched)', null, (await measures(page, 'gw-catalog')).at(-1));
    await page.evaluate(() => performance.clearMeasures('gw-catalog-filter'));
    await page.locator('#cat-search').fill('');
    await page.locator('#cat-search').pressSequentially('ngc 70', { delay: 80 });
    report('catalogue filter per keystroke, 12,000 rows', 50, median(await measures(page, 'gw-catalog-filter')));
  });
  await program.stop();

  // Library of 50,000 frames: the payload is made here and handed to the page by routing the
  // request, since ingesting that many frames would take long.
  program = await start_program();
  await arrange_site(program);
  const payload = bench_library(50000);
  const body = JSON.stringify(payload);
  const png = Buffer.from(encode_test_png(64, 48));
  await session(browser, program, async (page) => {
    await page.route((url) => url.pathname === '/api/library', (route) => route.fulfill({ status: 200, contentType: 'application/json', body }));
    await page.route('**/api/images/*/preview*', (route) => route.fulfill({ status: 200, contentType: 'image/png', body: png }));
    const paint = [];
    const whole = [];
    for (let k = 0; k < 5; k++) {
      await page.goto('about:blank');
      await page.goto(program.url + '#/library');
      await page.waitForSelector('main[data-ready="library"]');
      paint.push((await measures(page, 'gw-library-paint'))[0]);
      whole.push((await measures(page, 'gw-library'))[0]);
    }
    report(`library first paint, ${payload.objects.length} objects, 50,000 frames`, 500, median(paint), `after the payload is parsed; ${fmt(median(whole))} from navigation through the test's request routing`);
    // The big object and every one of its sessions open: 20,000 frame rows in the tree.
    await page.evaluate(() => performance.clearMeasures('gw-library-toggle'));
    await page.locator('.lib-object', { hasText: 'Bench Big' }).click();
    report('library: open an object of 20,000 frames', 100, (await measures(page, 'gw-library-toggle'))[0], 'the frames of its sessions taken from the listing here');
    await page.evaluate(() => performance.clearMeasures('gw-library-toggle'));
    // Last session first, so that the sessions still to open stay in view.
    for (let i = 9; i >= 0; i--) await page.locator('.lib-session').nth(i).locator('.lib-chev').click();
    report('library: open a session of 2,000 frames', 16, median(await measures(page, 'gw-library-toggle')));
    const scroll = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const body = document.querySelector('#lib-body');
          const deltas = [];
          let most = 0;
          let last = performance.now();
          let n = 0;
          const step = (now) => {
            deltas.push(now - last);
            last = now;
            most = Math.max(most, document.querySelectorAll('.lib-row').length);
            body.scrollTop += 240;
            if (++n < 600) requestAnimationFrame(step);
            else resolve({ deltas: deltas.slice(2), most, rows: body.scrollHeight });
          };
          requestAnimationFrame(step);
        }),
    );
    const sorted = [...scroll.deltas].sort((a, b) => a - b);
    report('library scroll frame time (median), 240 px per frame', 16.7, median(scroll.deltas), `p95 ${fmt(sorted[Math.floor(sorted.length * 0.95)])}, worst ${fmt(sorted.at(-1))}; at most ${scroll.most} rows in the DOM`);
    // Last: the parsed copy is garbage that must not be collected during the scroll.
    const parse = await page.evaluate((text) => {
      const t0 = performance.now();
      JSON.parse(text);
      return performance.now() - t0;
    }, body);
    report(`library payload parse, ${(body.length / 1048576).toFixed(1)} MB`, null, parse);
  });
  await program.stop();
} finally {
  await browser.close();
}

console.log('Interface benchmark, medians:');
for (const r of results) {
  const flag = r.budget === null ? '' : r.value <= r.budget ? 'ok' : 'OVER';
  console.log(`  ${r.what.padEnd(62)} ${fmt(r.value).padStart(10)}  ${r.budget === null ? '' : `budget ${r.budget} ms`.padEnd(14)} ${flag} ${r.note}`);
}
