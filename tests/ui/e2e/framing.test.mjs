// The framing view on the object page: turning the frame by a typed angle, a 2 x 2 mosaic with
// its centres listed and exported, the refusal beyond 10 x 10, and the survey picture behind it
// from a fake cutout service on loopback (a plain grid when the service cannot be reached).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { launch, with_page, ready } from '../support/browser.mjs';
import { with_program, free_port } from '../support/server.mjs';
import { encode_test_png } from '../support/png.mjs';
import { mosaic_panels, mosaic_csv } from '../../../static/js/mosaic.js';

// Every picture service at one fake: only the cutout service answers, with a picture.
function fake_cutout() {
  const requests = [];
  const picture = encode_test_png(256, 256); // above the smallest size taken as a picture
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    if (req.url.startsWith('/hips-image-services/hips2fits?')) {
      res.writeHead(200, { 'content-type': 'image/png' });
      res.end(picture);
    } else {
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end('{}');
    }
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ base: `http://127.0.0.1:${server.address().port}`, requests, close: () => new Promise((r) => server.close(r)) })),
  );
}
const services = (base) => ({
  GLOAMWICK_WIKIDATA_URL: base,
  GLOAMWICK_COMMONS_URL: base,
  GLOAMWICK_WIKIPEDIA_URL: base,
  GLOAMWICK_CUTOUT_URL: base,
  GLOAMWICK_NO_PREFETCH: '1',
});

let browser;
let fake;
before(async () => {
  browser = await launch();
  fake = await fake_cutout();
});
after(async () => {
  await browser?.close();
  await fake?.close();
});

// A site, and a 400 mm rig with an APS-C camera (201.9' x 134.1', 3.76 µm pixels).
async function arrange(program) {
  await program.api('POST', '/api/sites', { name: 'Home', lat: 48, lon: 11 });
  await program.api('POST', '/api/rigs', { name: 'Refractor', focal_mm: 400, sensor_w: 23.5, sensor_h: 15.6, pixel_um: 3.76 });
  await program.api('POST', '/api/settings', { wizard_done: true });
}

async function open_framer(page, program, id) {
  await page.goto(`${program.url}#/object/${id}`);
  await ready(page, 'object');
  const box = page.locator('.framer');
  await box.and(page.locator('[data-ready="true"]')).waitFor();
  return box;
}
const framer_state = (page) => page.locator('.framer').evaluate((el) => el.framer.state());

test('M31: a typed angle turns the frame, a 2 x 2 mosaic lists its centres and exports them, 11 rows are refused', async (t) => {
  await with_program({ env: services(fake.base) }, async (program) => {
    await arrange(program);
    await with_page(browser, t, {}, async (page, errors) => {
      const box = await open_framer(page, program, 'm31');
      const facts = box.locator('[data-framer-facts]');
      // M31 (178' x 63', long axis at 35°) needs two frames stacked at 0°, one turned along it.
      await assert.doesNotReject(facts.filter({ hasText: 'the object needs 2 panels (2 × 1) at this angle' }).waitFor());
      assert.match(await facts.textContent(), /position angle 35°.*image scale 1\.94″\/px/);
      await box.locator('[name="angle"]').fill('125');
      await assert.doesNotReject(facts.filter({ hasText: 'the object needs 1 panel (1 × 1) at this angle' }).waitFor());
      assert.equal((await framer_state(page)).angle, 125);

      await box.locator('[name="rows"]').fill('2');
      await box.locator('[name="cols"]').fill('2');
      await box.locator('[name="overlap"]').fill('15');
      await assert.doesNotReject(facts.filter({ hasText: '2 × 2 panels at 125°' }).waitFor());
      const { meta } = await program.api('GET', '/api/object/m31?date=2024-01-15&tz_offset_min=60');
      const want = mosaic_panels({ ra_hours: meta.ra_hours, dec_deg: meta.dec_deg, fov_w: 201.9, fov_h: 134.1, rows: 2, cols: 2, overlap_pct: 15, angle_deg: 125 });
      const rows = await box.locator('[data-centres] tr').evaluateAll((trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
      assert.deepEqual(rows.map((r) => r[0]), ['R1C1', 'R1C2', 'R2C1', 'R2C2']);
      assert.deepEqual(rows.map((r) => [Number(r[1]), Number(r[2])]), want.map((p) => [Number(p.ra_hours.toFixed(5)), Number(p.dec_deg.toFixed(5))]));
      assert.match(rows[0][3], /^00h\d\dm\d\d\.\ds$/);

      const download = page.waitForEvent('download');
      await box.getByRole('button', { name: 'Export CSV' }).click();
      const file = await download;
      assert.equal(file.suggestedFilename(), 'gloamwick-mosaic-m31.csv');
      assert.equal(fs.readFileSync(await file.path(), 'utf8'), mosaic_csv(want));

      // Beyond 10 x 10: refused with a message, the last mosaic stays.
      await box.locator('[name="rows"]').fill('11');
      await assert.doesNotReject(box.getByRole('alert').filter({ hasText: '10 × 10 panels at most' }).waitFor());
      assert.equal(await box.locator('[data-centres] tr').count(), 4);
      assert.equal((await framer_state(page)).rows, 2);
      await box.locator('[name="rows"]').fill('3');
      await box.locator('[data-centres] tr').nth(5).waitFor();
      assert.equal(await box.getByRole('alert').textContent(), '');

      // Behind it the survey picture of the framed width, asked from the cutout service.
      await box.and(page.locator('[data-survey="survey"]')).waitFor();
      await page.waitForFunction(() => document.querySelector('.framer').framer.state().background === 'survey');
      const asked = fake.requests.filter((u) => u.startsWith('/hips-image-services/hips2fits?')).map((u) => new URL(u, 'http://x').searchParams);
      assert.ok(asked.length > 0);
      const last = asked.at(-1);
      assert.equal(Number(last.get('ra')).toFixed(3), (meta.ra_hours * 15).toFixed(3));
      assert.equal(last.get('width'), last.get('height'));
      assert.ok(Number(last.get('fov')) > (3 * 134.1 * 0.85) / 60, 'the picture spans the whole mosaic');
      assert.deepEqual(errors, []);
    });
  });
});

test('offline: the framing view draws its grid with the outline; turning by dragging', async (t) => {
  const closed = `http://127.0.0.1:${await free_port()}`;
  await with_program({ env: services(closed) }, async (program) => {
    await arrange(program);
    await with_page(browser, t, {}, async (page, errors) => {
      const box = await open_framer(page, program, 'm51');
      await box.and(page.locator('[data-survey="grid"]')).waitFor();
      assert.equal((await framer_state(page)).background, 'grid');
      assert.match(await box.locator('[data-framer-facts]').textContent(), /position angle 163°/);
      // A drag a quarter turn around the centre, anticlockwise on screen, turns the frame by 90°.
      await box.locator('canvas').scrollIntoViewIfNeeded();
      const r = await box.locator('canvas').boundingBox();
      const cx = r.x + r.width / 2;
      const cy = r.y + r.height / 2;
      await page.mouse.move(cx + 100, cy);
      await page.mouse.down();
      await page.mouse.move(cx + 70, cy - 70);
      await page.mouse.move(cx, cy - 100);
      await page.mouse.up();
      await page.waitForFunction(() => document.querySelector('.framer').framer.state().angle === 90);
      assert.equal(await box.locator('[name="angle"]').inputValue(), '90');
      assert.deepEqual(errors, []);
    });
  });
});
