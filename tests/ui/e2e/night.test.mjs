// Journeys through a night as an imager plans it: opening objects from the tables with the
// mouse, the Moon on a full and a new night, moving between nights, and search.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, ready, on_screen, tonight_rows as rows } from '../support/browser.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const geometry = (page) => page.evaluate(() => document.querySelector('#tonight-chart').gw_chart.geometry());

// Clicks a row, checks that the click kept the row element (a redraw would lose the double-click),
// then double-clicks it and expects its object page.
async function click_and_open(page, program, row, id) {
  await row.evaluate((el) => (el.dataset.kept = 'yes'));
  await row.locator('[role=gridcell]').nth(2).click();
  assert.equal(await row.getAttribute('aria-selected'), 'true');
  assert.equal(await row.evaluate((el) => el.isConnected && el.dataset.kept), 'yes', 'the clicked row is the same element');
  await row.locator('[role=gridcell]').nth(2).dblclick();
  await ready(page, 'object');
  assert.ok(page.url().endsWith(`#/object/${id}`), page.url());
}

test('the mouse opens objects from Tonight and the Catalogue: a name link, a double-click, a click that only selects', async (t) => {
  await on_screen(browser, t, { screen: 'tonight' }, async (page, program, errors) => {
    const third = (await rows(page))[2].id;
    await click_and_open(page, program, page.locator('.vt-row[aria-rowindex="4"]'), third);
    // The back button names where the user came from.
    await page.getByRole('link', { name: 'Back to Tonight' }).click();
    await ready(page, 'tonight');
    const first = (await rows(page))[0].id;
    await page.locator('.vt-row[aria-rowindex="2"] a.obj-link').click();
    await ready(page, 'object');
    assert.ok(page.url().endsWith(`#/object/${first}`));

    await page.goto(program.url + '#/catalog');
    await ready(page, 'catalog');
    const row = page.locator('.vt-row[aria-rowindex="3"]');
    const id = await row.locator('a.obj-link').getAttribute('href');
    await click_and_open(page, program, row, decodeURIComponent(id.replace('#/object/', '')));
    assert.equal(await page.getByRole('link', { name: 'Back to Catalogue' }).count(), 1);
    assert.deepEqual(errors, []);
  });
});

test('the Moon: one target on a full-Moon and on a new-Moon night', async (t) => {
  const settings = { moon_aware: true, filters: { broadband: true, narrowband_ha: false, narrowband_oiii: false } };
  // Evening of the full Moon of 25 January 2024.
  const page_options = { time: '2024-01-25T19:00:00+01:00' };
  await on_screen(browser, t, { screen: 'tonight', settings, page: page_options }, async (page, program, errors) => {
    await page.locator('#moon-chip', { hasText: 'Full Moon' }).waitFor();
    assert.match(await page.locator('#moon-banner').textContent(), /Bright Moon tonight: 100 % lit/);
    const full = (await rows(page)).find((r) => r.id === 'm42');
    assert.match(full.why, /lost \d+\.\d h to the Moon \d+° away at 100 % \(broadband needs 100°\)/);

    // The same target on the new Moon of 11 January: no banner, no time lost to the Moon.
    await page.locator('#night-date').fill('2024-01-11');
    await page.locator('#moon-chip', { hasText: 'New Moon' }).waitFor();
    await ready(page, 'tonight');
    assert.equal(await page.locator('#moon-banner').isHidden(), true);
    const fresh = (await rows(page)).find((r) => r.id === 'm42');
    assert.ok(fresh.hours > full.hours + 2, `${fresh.hours} > ${full.hours} + 2`);
    assert.doesNotMatch(fresh.why, /to the Moon/);

    // The outlook from the full Moon: the Moon on every night, never the full Moon as the best.
    await page.locator('#night-date').fill('2024-01-25');
    await ready(page, 'tonight');
    await page.goto(program.url + '#/object/m42');
    await page.waitForSelector('main[data-outlook="ready"]');
    const nights = await page.locator('#outlook .night').evaluateAll((els) => els.map((el) => ({ ...el.dataset, best: el.classList.contains('best') })));
    assert.equal(nights.length, 30);
    for (const n of nights) {
      assert.ok(n.illum !== undefined, `the Moon on ${n.date}`);
      const parts = Number(n.down) + Number(n.upOk) + Number(n.upBad);
      assert.ok(parts >= 0 && parts < 15, n.date);
    }
    assert.equal(nights[0].date, '2024-01-25');
    assert.ok(Number(nights[0].upBad) > 4, 'the full Moon is in the way most of the night');
    const best = nights.find((n) => n.best);
    // The best night keeps the Moon down for most of the target's usable time.
    assert.ok(Number(best.illum) < 0.85 && Number(best.down) > 4 && Number(best.upBad) === 0, JSON.stringify(best));
    assert.match(await page.locator('#outlook-text').textContent(), /^Best night: .*, \d+ h \d\d m usable with the Moon down for \d+ h \d\d m \(/);
    assert.equal(await page.locator('#outlook .night .phase').count(), 30);
    assert.deepEqual(errors, []);
  });
});

test('moving between nights: a date picker to June and back with t, chips and twilight on every screen', async (t) => {
  // The chips are filled on a screen opened first.
  await on_screen(browser, t, { screen: 'catalog', settings: { favorites: ['m76'] } }, async (page, program, errors) => {
    await page.locator('#moon-chip b').waitFor();
    assert.match(await page.locator('#twilight-chip').textContent(), /Astronomical night 18:40–06:09/);

    await page.goto(program.url + '#/tonight');
    await ready(page, 'tonight');
    assert.match(
      await page.locator('#tonight-twilight').textContent(),
      /^Sunset 16:47 · civil dusk 17:2\d · nautical 1[78]:\d\d · astronomical 18:40 — astronomical dawn 06:09 · nautical 06:4\d · civil 07:2\d · sunrise 08:02$/,
    );
    // The chart runs from sunset to sunrise, names the first dozen rows and the favourite, and
    // keeps every label inside the plot.
    const g = await geometry(page);
    assert.deepEqual(g.range, [Date.parse('2024-01-15T15:47:41Z'), Date.parse('2024-01-16T07:02:26Z')]);
    const top = (await rows(page)).slice(0, 12).map((r) => r.id);
    assert.deepEqual(new Set(g.labelled), new Set([...top, 'm76']));
    assert.ok(g.labels.length >= 6, `${g.labels.length} labels drawn`);
    for (const l of g.labels) assert.ok(l.x >= g.plot.l && l.x + l.w <= g.plot.l + g.plot.w && l.y >= g.plot.t, JSON.stringify(l));
    await page.getByLabel("Every object's track").check();
    assert.ok((await geometry(page)).track_ids.length > 150);

    // Jump to midsummer with the picker: no astronomical night at 48 degrees north.
    await page.locator('#night-date').fill('2024-06-21');
    await page.locator('#night-label', { hasText: 'Fri, 21 Jun 2024' }).waitFor();
    await ready(page, 'tonight');
    assert.match(await page.locator('#tonight-sub').textContent(), /Fri, 21 Jun 2024/);
    await page.locator('#twilight-chip', { hasText: /Astronomical night 0[01]:\d\d–0[12]:\d\d/ }).waitFor();
    assert.match(await page.locator('#tonight-twilight').textContent(), /^Sunset 21:1\d · .* sunrise 05:1\d$/);

    // t from another screen: back to tonight, in the top bar too.
    await page.goto(program.url + '#/catalog');
    await ready(page, 'catalog');
    assert.equal(await page.locator('#night-date').inputValue(), '2024-06-21');
    await page.locator('main h1').click();
    await page.keyboard.press('t');
    await ready(page, 'tonight');
    await page.locator('#night-label', { hasText: 'Mon, 15 Jan 2024 · tonight' }).waitFor();
    assert.equal(await page.locator('#night-date').inputValue(), '2024-01-15');
    await page.locator('#twilight-chip', { hasText: 'Astronomical night' }).waitFor();
    assert.deepEqual(errors, []);
  });
});

test('search lists the exact designation first and never matches inside a number', async (t) => {
  await on_screen(browser, t, { screen: 'catalog', program: { advanced: true }, settings: { adv_mode: true } }, async (page, program, errors) => {
    const search = page.locator('#cat-search');
    const first_name = () => page.locator('.vt-row[aria-rowindex="2"] a.obj-link').textContent();
    await search.fill('m1');
    await page.locator('.vt-row[aria-rowindex="2"]', { hasText: 'Crab Nebula' }).waitFor();
    assert.equal(await page.locator('.vt-row', { hasText: /\bM13\b/ }).count(), 0);
    await search.fill('NGC 891');
    await page.locator('.vt-row[aria-rowindex="2"]', { hasText: 'NGC 891' }).waitFor();
    assert.match(await first_name(), /Silver Sliver|NGC 891/);
    await search.fill('891');
    await page.locator('.vt-row[aria-rowindex="2"]', { hasText: 'NGC 891' }).waitFor();
    assert.equal(await page.locator('.vt-row', { hasText: 'NGC 6891' }).count(), 0);
    await search.fill('6891');
    await page.locator('.vt-row[aria-rowindex="2"]', { hasText: 'NGC 6891' }).waitFor();

    // Tonight's name filter finds the same way.
    await page.goto(program.url + '#/tonight');
    await ready(page, 'tonight');
    await page.locator('#f-text').fill('m1');
    await page.locator('#tonight-count', { hasText: /^2 of / }).waitFor();
    // The curated Crab and its advanced-catalogue record.
    assert.deepEqual(await page.locator('.vt-row a.obj-link').allTextContents(), ['Crab Nebula', 'Crab Nebula']);
    await page.locator('#f-text').fill('');
    assert.deepEqual(errors, []);
  });
});
