// Interface benchmark: drives the real program in headless chromium and reports the
// performance.measure marks that the pages record. Run: node tests/ui/bench.mjs
import { start_program } from './support/server.mjs';
import { launch, arrange_site } from './support/browser.mjs';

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
    report(`chart drawing ${await page.evaluate(() => document.querySelector('#tonight-chart').gw_chart.geometry().track_ids.length)} tracks`, 16, median(draw));
    const box = await page.locator('#tonight-chart').boundingBox();
    await page.evaluate(() => performance.clearMeasures('gw-chart-hover'));
    for (let i = 0; i < 60; i++) await page.mouse.move(box.x + 50 + (i * (box.width - 100)) / 60, box.y + 40 + ((i * 37) % (box.height - 80)));
    report('hover (nearest track + overlay)', 4, median(await measures(page, 'gw-chart-hover')));
    await page.evaluate(() => performance.clearMeasures('gw-rerank'));
    for (const v of ['30', '20', '35', '25']) await page.locator('#minalt').fill(v);
    report('re-rank 197 objects (minimum altitude changed)', 50, median(await measures(page, 'gw-rerank')));
  });
  await program.stop();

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
} finally {
  await browser.close();
}

console.log('Interface benchmark, medians:');
for (const r of results) {
  const flag = r.budget === null ? '' : r.value <= r.budget ? 'ok' : 'OVER';
  console.log(`  ${r.what.padEnd(62)} ${fmt(r.value).padStart(10)}  ${r.budget === null ? '' : `budget ${r.budget} ms`.padEnd(14)} ${flag} ${r.note}`);
}
