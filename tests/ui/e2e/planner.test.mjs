// Journeys through the planner screens in a real browser against the real program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { with_program } from '../support/server.mjs';
import { launch, with_page, ready, on_screen, first_run_site, tonight_rows as rows } from '../support/browser.mjs';
import { encode_test_png } from '../support/png.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

test('first run: site, rig, then a ranked Tonight that survives a reload', async (t) => {
  await with_program(async (program) => {
    await with_page(browser, t, {}, async (page, errors) => {
      await first_run_site(page, program);
      await page.getByLabel('Preset').selectOption({ label: 'ZWO Seestar S50' });
      await assert.doesNotReject(page.getByText('76.6′ × 43′').waitFor());
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await ready(page, 'setup-3');
      // Filters and the Moon: narrowband Hα as well, and planning around the Moon.
      await page.getByLabel('Hydrogen-alpha (Hα)').check();
      await page.getByLabel('Plan around the Moon').check();
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await ready(page, 'setup-4');
      await page.getByRole('button', { name: 'Finish' }).click();
      await ready(page, 'tonight');
      const first = await rows(page);
      assert.equal(first.length, 197);
      for (let i = 1; i < first.length; i++) assert.equal(first[i].rank, i + 1);
      assert.ok(first[0].hours > 5, 'the best object of a January night is usable for hours');
      const state = await program.api('GET', '/api/state');
      assert.equal(state.wizard_done, true);
      assert.equal(state.sites[0].lon, 11);
      assert.equal(state.rigs[0].fov_w, 76.6);
      assert.deepEqual(state.filters, { broadband: true, narrowband_ha: true, narrowband_oiii: false });
      assert.equal(state.moon_aware, true);
      await page.reload();
      await ready(page, 'tonight');
      assert.deepEqual((await rows(page)).slice(0, 5), first.slice(0, 5));
      assert.equal(await page.locator('.vt-row').first().locator('b').count() > 0, true);
      assert.deepEqual(errors, []);
    });
  });
});

test('a southern obstruction painted on a panorama cuts M42 short and dots its track', async (t) => {
  await on_screen(browser, t, { screen: 'tonight' }, async (page, program, errors) => {
    const before_hours = (await rows(page)).find((r) => r.id === 'm42').hours;
    assert.ok(before_hours > 4);

    await page.goto(program.url + '#/horizon');
    await ready(page, 'horizon');
    await page.locator('#pano-file').setInputFiles({ name: 'Back garden.png', mimeType: 'image/png', buffer: encode_test_png(720, 120) });
    await page.getByRole('button', { name: 'Upload' }).click();
    await ready(page, 'horizon-editor');
    await assert.doesNotReject(page.getByRole('heading', { name: 'Back garden' }).waitFor());
    // The photo spans 0..360 degrees from north; paint everything between azimuth 135 and 225.
    await page.getByRole('button', { name: 'Rectangle' }).click();
    const box = await page.locator('#paint').boundingBox();
    await page.mouse.move(box.x + box.width * 0.375, box.y + 1);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2);
    await page.mouse.move(box.x + box.width * 0.625, box.y + box.height + 5);
    await page.mouse.up();
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByText('Saved', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Use this horizon' }).click();
    await page.locator('#pano-select option:checked', { hasText: 'Back garden' }).waitFor({ state: 'attached' });

    const [pano] = await program.api('GET', '/api/panoramas');
    assert.equal(pano.active, 1);
    assert.equal(pano.profile.length, 720);
    assert.ok(pano.profile[360] >= 59, String(pano.profile[360])); // due south: blocked nearly to the top
    assert.deepEqual(pano.profile_top, []);
    assert.equal(pano.profile[0], -90); // north is open
    assert.equal(pano.strokes[0].tool, 'rect');

    await page.goto(program.url + '#/tonight');
    await ready(page, 'tonight');
    const after_hours = (await rows(page)).find((r) => r.id === 'm42').hours;
    assert.ok(after_hours < before_hours - 2, `${after_hours} < ${before_hours}`);
    // M42 dropped out of the first rows: its track shows with every object's track.
    await page.getByLabel("Every object's track").check();
    const styles = await page.evaluate(() => {
      const c = document.querySelector('#tonight-chart').gw_chart;
      return c.geometry().styles('m42');
    });
    assert.ok(styles.includes(2), 'part of the track is drawn dotted, behind the horizon');
    const why = (await rows(page)).find((r) => r.id === 'm42').why;
    assert.match(why, /behind the obstruction at az 1[3-9]\d|hidden behind the obstruction/);
    assert.deepEqual(errors, []);
  });
});

test('keyboard only: open an object from the list and make it a favourite', async (t) => {
  await on_screen(browser, t, { screen: 'tonight' }, async (page, program, errors) => {
    const top = (await rows(page))[0].id;
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'grid');
    assert.equal(await page.locator('.vt-row[aria-selected="true"]').getAttribute('aria-rowindex'), '2');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await ready(page, 'object');
    assert.equal(page.url().endsWith(`#/object/${top}`), true);
    assert.equal(await page.evaluate(() => document.activeElement.tagName), 'H1');
    await page.keyboard.press('f');
    await page.locator('#fav[aria-pressed="true"]').waitFor();
    await assert.doesNotReject(async () => {
      for (let i = 0; i < 50; i++) {
        const s = await program.api('GET', '/api/state');
        if (s.favorites.includes(top)) return;
        await new Promise((r) => setTimeout(r, 50));
      }
      throw new Error('favourite not stored');
    });
    assert.match(await page.locator('#obj-summary').textContent(), /^(Usable \d\d:\d\d–\d\d:\d\d \(\d+ h \d\d m\)|Not usable)/);
    await page.keyboard.press('Escape');
    await ready(page, 'tonight');
    await page.locator('.vt-row .fav').first().waitFor();
    // The help dialog opens with ? and closes with Escape.
    await page.keyboard.press('?');
    assert.equal(await page.locator('#help').evaluate((d) => d.open), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#help').evaluate((d) => d.open), false);
    assert.deepEqual(errors, []);
  });
});

test('catalogue: search the advanced catalogue, a custom target refused then added, and removed', async (t) => {
  await on_screen(browser, t, { screen: 'catalog', program: { advanced: true }, settings: { adv_mode: true } }, async (page, program, errors) => {
    const total = await page.locator('#cat-count').textContent();
    assert.ok(Number(total.split(' of ')[1].replace(/,/g, '')) > 10000, total);
    await page.keyboard.press('/');
    await page.keyboard.type('ngc 1977');
    // A handful of matches (other objects name it among their designations), the nebula first.
    await page.locator('#cat-count', { hasText: /^\d of / }).waitFor();
    await page.locator('.vt-row', { hasText: 'Running Man Nebula' }).waitFor();

    await page.getByRole('button', { name: '+ Add target' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Name').fill('My comet field');
    await dialog.getByLabel('Right ascension').fill('25h 10m');
    await dialog.getByLabel('Declination').fill('+22 01');
    await dialog.getByRole('button', { name: 'Add target' }).click();
    await page.locator('#ra-error', { hasText: "RA must be 0-24 h (decimal or '5h 34.5m')" }).waitFor();
    assert.equal(await dialog.getByLabel('Right ascension').getAttribute('aria-invalid'), 'true');
    await dialog.getByLabel('Right ascension').fill('5h 34.5m');
    await dialog.getByRole('button', { name: 'Add target' }).click();
    await page.locator('#custom-dialog:not([open])').waitFor({ state: 'attached' });
    await ready(page, 'catalog');
    const custom = (await program.api('GET', '/api/catalog')).find((o) => o.primary_name === 'My comet field');
    assert.equal(custom.ra_hours, 5.575);
    await page.getByLabel('My targets').check();
    await page.locator('#cat-count', { hasText: /^1 of/ }).waitFor();
    await page.getByRole('button', { name: 'Delete My comet field' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
    await page.locator('#cat-count', { hasText: /^0 of/ }).waitFor();
    assert.equal((await program.api('GET', '/api/catalog')).some((o) => o.id === custom.id), false);
    // Chromium logs the refused request itself; nothing else may fail.
    const others = errors.filter((e) => !/400 \(Bad Request\) \(http:[^)]*\/api\/catalog\/custom\)/.test(e));
    assert.deepEqual(others, []);
    assert.equal(errors.length, 1);
  });
});
