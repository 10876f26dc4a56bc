// Journeys through sites and the first run: each site with its own time zone and horizon, the
// first-run path with Back and sign reconciliation, and the Library's empty start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { with_program } from '../support/server.mjs';
import { launch, with_page, ready } from '../support/browser.mjs';
import { encode_test_png } from '../support/png.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const night_requests = (page) => {
  const seen = [];
  page.on('request', (r) => {
    if (r.url().includes('/api/night?')) seen.push(Object.fromEntries(new URL(r.url()).searchParams));
  });
  return seen;
};
const zone_caption = (page) => page.locator('#main .chart-zone').first();

test('two sites in different zones with different horizons: switching site switches both', async (t) => {
  await with_program(async (program) => {
    const fd = new FormData();
    fd.append('file', new Blob([encode_test_png(360, 60)], { type: 'image/png' }), 'Trees.png');
    const { id: trees } = await (await fetch(program.base + '/api/panorama', { method: 'POST', body: fd })).json();
    await program.api('PUT', `/api/panorama/${trees}`, { profile: Array(720).fill(40) });
    await program.api('POST', '/api/sites', { name: 'Garden', lat: 48, lon: 11, timezone: 'Europe/Berlin', pano_id: trees });
    await program.api('POST', '/api/sites', { name: 'Sydney', lat: -33.9, lon: 151.2, timezone: 'Australia/Sydney' });
    await program.api('POST', '/api/settings', { wizard_done: true, timezone: 'Europe/Berlin' });

    await with_page(browser, t, {}, async (page, errors) => {
      const seen = night_requests(page);
      await page.goto(program.url + '#/tonight');
      await ready(page, 'tonight');
      assert.ok(seen.length > 0);
      for (const q of seen) assert.deepEqual([q.pano, q.tz_offset_min], [trees, '60']);
      await assert.doesNotReject(zone_caption(page).filter({ hasText: 'Europe/Berlin (UTC+1)' }).waitFor());
      assert.equal(await page.locator('#pano-select option:checked').textContent(), 'Trees');
      const garden = await page.evaluate(() => window.gw.tonight_rows().find((r) => r.id === 'm42').hours);

      const sydney_night = page.waitForRequest((r) => r.url().includes('/api/night?') && r.url().includes('tz_offset_min=660'));
      await page.locator('#site-select').selectOption({ label: 'Sydney' });
      const asked = new URL((await sydney_night).url()).searchParams;
      assert.equal(asked.get('pano'), '-', 'a flat horizon: no panorama applies');
      await assert.doesNotReject(zone_caption(page).filter({ hasText: 'Australia/Sydney (UTC+11)' }).waitFor());
      assert.equal(await page.locator('#pano-select option:checked').textContent(), 'Flat horizon');
      await page.waitForFunction((h) => window.gw.tonight_rows().find((r) => r.id === 'm42').hours !== h, garden);

      // The server keeps the horizons with the sites; back in the garden the trees apply again.
      const state = await program.api('GET', '/api/state');
      assert.deepEqual(state.sites.map((s) => [s.name, s.timezone, s.pano_id]), [['Garden', 'Europe/Berlin', trees], ['Sydney', 'Australia/Sydney', null]]);
      await page.locator('#site-select').selectOption({ label: 'Garden' });
      await page.waitForFunction((h) => window.gw.tonight_rows().find((r) => r.id === 'm42').hours === h, garden);
      await assert.doesNotReject(zone_caption(page).filter({ hasText: 'Europe/Berlin (UTC+1)' }).waitFor());
      assert.deepEqual(errors, []);
    });
  });
});

test('first run: a name is required, a minus sign turns the toggle, Back keeps what was entered, and a site added later becomes active', async (t) => {
  await with_program(async (program) => {
    await with_page(browser, t, {}, async (page, errors) => {
      await page.goto(program.url);
      await ready(page, 'setup-1');
      assert.equal(await page.getByLabel('Time zone').inputValue(), 'Europe/Berlin', "the browser's zone is the default");
      await page.getByLabel('Latitude').fill('48');
      await page.getByLabel('Longitude').fill('-11.5');
      assert.equal(await page.getByLabel('Longitude').inputValue(), '11.5');
      assert.equal(await page.getByRole('button', { name: 'W', exact: true }).getAttribute('aria-pressed'), 'true');
      await assert.doesNotReject(page.getByText('The minus sign was taken as W').waitFor());
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await assert.doesNotReject(page.getByText('Give the site a name').waitFor());
      assert.equal((await program.api('GET', '/api/sites')).length, 0);

      await page.getByLabel('Name').fill('Back garden');
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await ready(page, 'setup-2');
      await page.getByRole('button', { name: 'Back', exact: true }).click();
      await ready(page, 'setup-1');
      assert.equal(await page.getByLabel('Name').inputValue(), 'Back garden');
      await page.getByLabel('Name').fill('Meadow');
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await ready(page, 'setup-2');
      const long_name = 'William Optics RedCat 51 + ZWO ASI2600MC Pro';
      await page.getByLabel('Name').fill(long_name);
      await page.getByLabel('Focal length').fill('250');
      await page.getByLabel('Sensor width in mm').fill('23.5');
      await page.getByLabel('Sensor height in mm').fill('15.7');
      const field = await page.getByLabel('Name').evaluate((el) => el.scrollWidth <= el.clientWidth);
      assert.ok(field, 'the whole rig name shows in its field');
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await ready(page, 'setup-3');
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await ready(page, 'setup-4');
      await page.getByRole('button', { name: 'Finish' }).click();
      await ready(page, 'tonight');
      const sites = await program.api('GET', '/api/sites');
      assert.deepEqual(sites.map((s) => [s.name, s.lon, s.timezone]), [['Meadow', -11.5, 'Europe/Berlin']]);
      assert.ok((await page.locator('#rig-select option:checked').textContent()).includes(long_name));

      await page.goto(program.url + '#/settings');
      await ready(page, 'settings');
      await page.locator('#site-form').getByLabel('Name').fill('Ridge');
      await page.locator('#site-form').getByLabel('Latitude').fill('47');
      await page.locator('#site-form').getByLabel('Longitude').fill('12');
      await page.getByRole('button', { name: 'Add site' }).click();
      await page.locator('#site-select option:checked', { hasText: 'Ridge' }).waitFor({ state: 'attached' });
      const state = await program.api('GET', '/api/state');
      assert.equal(state.active_site_id, state.sites.find((s) => s.name === 'Ridge').id);
      assert.deepEqual(errors, []);
    });
  });
});

test('library: column headers, the uploader first while the archive is empty, and the keyboard from the heading', async (t) => {
  await with_program(async (program) => {
    await program.api('POST', '/api/sites', { name: 'Home', lat: 48, lon: 11 });
    await program.api('POST', '/api/settings', { wizard_done: true });
    await with_page(browser, t, {}, async (page, errors) => {
      await page.goto(program.url + '#/library');
      await ready(page, 'library');
      for (const name of ['Count', 'Exposure', 'Filters', 'Nights · camera clock']) {
        await assert.doesNotReject(page.getByRole('columnheader', { name }).waitFor());
      }
      const side = await page.locator('.lib-side').boundingBox();
      const tree = await page.locator('.lib-main').boundingBox();
      assert.ok(side.y < tree.y, 'the uploader comes before the empty tree');
      // Wheel over the tree: the window itself never scrolls.
      await page.locator('#lib-body').hover();
      await page.mouse.wheel(0, 2000);
      assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);

      await page.goto(program.url + '#/catalog');
      await ready(page, 'catalog');
      await page.locator('#main h1').focus();
      await page.keyboard.press('ArrowDown');
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'grid');
      assert.match(await page.evaluate(() => document.activeElement.getAttribute('aria-activedescendant') || ''), /-0$/);
      assert.equal(await page.locator('[role=rowgroup][aria-activedescendant]').count(), 0);
      assert.deepEqual(errors, []);
    });
  });
});

test('a rig from a picked camera and telescope: sizes and pixel filled, still editable, image scale in Settings', async (t) => {
  await with_program(async (program) => {
    await program.api('POST', '/api/sites', { name: 'Home', lat: 48, lon: 11 });
    await program.api('POST', '/api/settings', { wizard_done: true });
    await with_page(browser, t, {}, async (page, errors) => {
      await page.goto(program.url + '#/settings');
      await ready(page, 'settings');
      const form = page.locator('#rig-form');
      await form.getByLabel('Camera').selectOption({ label: 'IMX571 APS-C (ZWO ASI2600MC/MM Pro, QHY268)' });
      await form.getByLabel('Telescope').selectOption({ label: 'Sky-Watcher Evostar 72ED + 0.85x reducer' });
      const values = async () =>
        Promise.all(['Name', 'Focal length', 'Sensor width in mm', 'Sensor height in mm', 'Pixel size'].map((l) => form.getByLabel(l).inputValue()));
      assert.deepEqual(await values(), ['Sky-Watcher Evostar 72ED + 0.85x reducer + IMX571 APS-C', '357', '23.49', '15.7', '3.76']);
      assert.equal(await form.locator('output[name="scale"]').textContent(), '2.17″/px');

      // A pixel size typed in the wrong unit is refused; the corrected one is stored.
      await form.getByLabel('Pixel size').fill('376');
      await form.getByRole('button', { name: 'Add rig' }).click();
      await assert.doesNotReject(form.getByRole('alert').filter({ hasText: 'Pixel size must be a positive number of micrometres, at most 100' }).waitFor());
      await form.getByLabel('Pixel size').fill('3.76');
      await form.getByLabel('Focal length').fill('360');
      await form.getByRole('button', { name: 'Add rig' }).click();
      await assert.doesNotReject(page.locator('.list [data-scale]', { hasText: '2.15″/px' }).waitFor());
      const { rigs } = await program.api('GET', '/api/state');
      assert.deepEqual(rigs.map((r) => [r.focal_mm, r.sensor_w, r.pixel_um]), [[360, 23.49, 3.76]]);

      // Editing keeps the pixel size; clearing it leaves the rig without a scale.
      await page.getByRole('button', { name: 'Edit' }).nth(1).click();
      assert.equal(await form.getByLabel('Pixel size').inputValue(), '3.76');
      await form.getByLabel('Pixel size').fill('');
      await form.getByRole('button', { name: 'Save rig' }).click();
      await page.locator('.list [data-scale]').waitFor({ state: 'detached' });
      assert.equal((await program.api('GET', '/api/state')).rigs[0].pixel_um, null);
      assert.deepEqual(errors, []);
    });
  });
});
