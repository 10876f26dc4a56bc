// The clear-sky forecast: off until the user turns it on, then a band of cloud cover under
// Tonight's chart lined up with its hours, a mark on the outlook's first nights, and a quiet note
// when the service cannot be reached. The service is a fake on loopback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launch, on_screen, ready } from '../support/browser.mjs';
import { free_port } from '../support/server.mjs';

const T0 = Date.parse('2024-01-15T00:00:00Z');
const H = 3600000;
const iso = (ms) => new Date(ms).toISOString().slice(0, 16);
// Clear until 22:00 UTC on each day, overcast after it; the high cloud of 03:00 unknown.
const cover_at = (ms) => (new Date(ms).getUTCHours() >= 22 ? 90 : 10);

// A forecast service on loopback answering four days of hours from 15 January 2024.
function fake_service() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const times = Array.from({ length: 96 }, (_, i) => T0 + i * H);
    const hourly = {
      time: times.map(iso),
      cloud_cover: times.map(cover_at),
      cloud_cover_low: times.map((t) => cover_at(t) / 2),
      cloud_cover_mid: times.map(() => 5),
      cloud_cover_high: times.map((t) => (new Date(t).getUTCHours() === 3 ? null : 1)),
      relative_humidity_2m: times.map(() => 88),
      dew_point_2m: times.map(() => -3.5),
      wind_speed_10m: times.map(() => 9),
    };
    res.writeHead(req.url.startsWith('/v1/forecast?') ? 200 : 404, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ hourly }));
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ base: `http://127.0.0.1:${server.address().port}`, requests, close: () => new Promise((r) => server.close(r)) })),
  );
}

let browser;
let fake;
before(async () => {
  browser = await launch();
  fake = await fake_service();
});
after(async () => {
  await browser?.close();
  await fake?.close();
});

const band_cells = (page) =>
  page.evaluate(() => {
    const host = document.querySelector('#tonight-chart canvas').getBoundingClientRect();
    return [...document.querySelectorAll('#tonight-forecast i')].map((el) => {
      const r = el.getBoundingClientRect();
      const [red, green, blue] = getComputedStyle(el).backgroundColor.match(/[\d.]+/g).map(Number);
      return { time: el.dataset.time, cover: el.dataset.cover, title: el.title, left: r.left - host.left, right: r.right - host.left, light: red + green + blue };
    });
  });

test('the forecast band: asked for only once turned on, lined up with the chart, darker where cloudier', async (t) => {
  const program = { env: { GLOAMWICK_FORECAST_URL: fake.base } };
  await on_screen(browser, t, { screen: 'tonight', program }, async (page, prog, errors) => {
    // Off by default: nothing leaves the computer.
    assert.equal(await page.locator('#tonight-forecast').isHidden(), true);
    assert.deepEqual(fake.requests, []);

    await page.goto(prog.url + '#/settings');
    await ready(page, 'settings');
    await page.getByLabel('Clear-sky forecast').check();
    await page.locator('.toast', { hasText: 'Saved' }).first().waitFor();
    await page.goto(prog.url + '#/tonight');
    await ready(page, 'tonight');
    await page.waitForSelector('#tonight-forecast[data-state="ready"]');
    assert.equal(fake.requests.length, 1);
    assert.match(fake.requests[0], /^\/v1\/forecast\?latitude=48&longitude=11&hourly=cloud_cover,/);

    const geo = await page.evaluate(() => document.querySelector('#tonight-chart').gw_chart.geometry());
    const [from, to] = geo.range;
    const x_of = (ms) => geo.plot.l + ((ms - from) / (to - from)) * geo.plot.w;
    const cells = await band_cells(page);
    // Every hour from sunset to sunrise, the first and last cut to them.
    assert.equal(cells.length, Math.ceil(to / H) - Math.floor(from / H));
    assert.ok(Math.abs(cells[0].left - geo.plot.l) < 1.5, `${cells[0].left} vs ${geo.plot.l}`);
    assert.ok(Math.abs(cells.at(-1).right - (geo.plot.l + geo.plot.w)) < 1.5);
    const late = cells.find((c) => c.time === '2024-01-15T23:00:00');
    const early = cells.find((c) => c.time === '2024-01-15T20:00:00');
    assert.ok(late && early, JSON.stringify(cells.map((c) => c.time)));
    assert.ok(Math.abs(late.left - x_of(Date.parse('2024-01-15T23:00:00Z'))) < 1.5);
    assert.equal(late.cover, '90');
    assert.ok(late.light < early.light, `cloudy ${late.light} is darker than clear ${early.light}`);
    // The tooltip in the planning zone (Berlin): 23:00 UTC is midnight.
    assert.equal(late.title, '00:00: cloud 90 % (low 45 %, mid 5 %, high 1 %), humidity 88 %, dew point -3.5 °C, wind 9 km/h');
    assert.match(cells.find((c) => c.time === '2024-01-16T03:00:00').title, /high —/);
    assert.match(await page.locator('#tonight-forecast').getAttribute('aria-label'), /^Forecast: clear, 10–90 % cloud, 2\d % on average\.$/);

    // The outlook marks the nights the forecast covers whole: the first three.
    await page.goto(prog.url + '#/object/m42');
    await page.waitForSelector('main[data-forecast="ready"]');
    const marks = await page.locator('#outlook .night').evaluateAll((els) => els.map((el) => el.querySelector('.cloud')?.className ?? null));
    assert.deepEqual(marks.slice(0, 4).map((m) => m !== null), [true, true, true, false]);
    assert.ok(marks.slice(4).every((m) => m === null));
    assert.equal(marks[0], 'cloud clear');
    assert.match(await page.locator('#outlook-text').textContent(), /Clear-sky forecast: .*% cloud in the dark hours/);
    // Served from the program's cache: the service was asked once.
    assert.equal(fake.requests.length, 1);
    assert.deepEqual(errors, []);
  });
});

test('an unreachable forecast service leaves a quiet note and the night as it was', async (t) => {
  const program = { env: { GLOAMWICK_FORECAST_URL: `http://127.0.0.1:${await free_port()}` } };
  await on_screen(browser, t, { screen: 'tonight', program, settings: { weather_auto: true } }, async (page, prog, errors) => {
    await page.waitForSelector('#tonight-forecast[data-state="unavailable"]');
    assert.equal(await page.locator('#tonight-forecast').textContent(), 'forecast unavailable');
    assert.ok((await page.evaluate(() => window.gw.tonight_rows())).length > 0);
    // No toast: the only trace is the browser's own note of the failed request.
    assert.equal(await page.locator('.toast').count(), 0);
    assert.ok(errors.every((e) => /503/.test(e) && /api\/forecast/.test(e)), errors.join('\n'));
  });
});
