// Tonight's plan in a real browser: made from the list, edited by dragging, exported.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { launch, on_screen } from '../support/browser.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

async function download_text(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: button }).click()]);
  return { name: download.suggestedFilename(), text: fs.readFileSync(await download.path(), 'utf8') };
}

test('plan the night, drag a slot shorter, export CSV and the observing list', async (t) => {
  await on_screen(browser, t, { screen: 'tonight' }, async (page, program, errors) => {
    await page.getByLabel('Up to').fill('4');
    await page.getByLabel('Slots of at least').fill('30');
    await page.getByRole('button', { name: 'Plan the night' }).click();
    await page.locator('#tonight-plan[data-slots="4"]').waitFor();
    const plan = await page.evaluate(() => window.gw.tonight_plan());
    assert.equal(plan.length, 4);
    for (let i = 0; i < plan.length; i++) {
      const s = plan[i];
      assert.ok(s.start >= s.window[0] && s.end <= s.window[1], `${s.id} inside its window`);
      assert.ok(s.end - s.start >= 30 * 60000, `${s.id} at least 30 min`);
      assert.equal(s.start % 60000, 0, 'on a whole minute');
      if (i) assert.ok(plan[i - 1].end <= s.start, 'no overlap');
    }
    // The best-ranked target is in the plan.
    const best = (await page.evaluate(() => window.gw.tonight_rows()))[0].id;
    assert.ok(plan.some((s) => s.id === best));

    // Drag the first slot's end 40 px to the left: it ends earlier, the rest stays.
    const edge = page.locator('.plan-band .slot').first().locator('[data-edge="end"]');
    const box = await edge.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x - 20, box.y + box.height / 2);
    await page.mouse.move(box.x - 40, box.y + box.height / 2);
    await page.mouse.up();
    const edited = await page.evaluate(() => window.gw.tonight_plan());
    assert.ok(edited[0].end < plan[0].end, 'the first slot ends earlier');
    assert.equal(edited[0].start, plan[0].start);
    assert.deepEqual(edited.slice(1), plan.slice(1));
    // Dragged far past its start it keeps the minimum length.
    const moved = await edge.boundingBox();
    await page.mouse.move(moved.x + moved.width / 2, moved.y + moved.height / 2);
    await page.mouse.down();
    await page.mouse.move(0, box.y + box.height / 2);
    await page.mouse.up();
    const shortest = (await page.evaluate(() => window.gw.tonight_plan()))[0];
    assert.equal(shortest.end - shortest.start, 30 * 60000);

    const csv = await download_text(page, 'Export CSV');
    assert.match(csv.name, /^gloamwick-plan-2024-01-15-Home\.csv$/);
    const lines = csv.text.trimEnd().split('\r\n');
    assert.equal(lines[0], 'name,ra_hours,dec_deg,ra_hms,dec_dms,start_local,end_local,start_utc,end_utc,usable_min,alt_start_deg,alt_end_deg');
    assert.equal(lines.length, 5);
    const first = lines[1].split(',');
    assert.equal(first[9], '30');
    assert.match(first[5], /^2024-01-1[56] \d\d:\d\d$/);
    // Berlin is UTC+1 in January: the local start is an hour after the UTC one.
    const local = Date.parse(first[5].replace(' ', 'T') + ':00Z');
    assert.equal(local - Date.parse(first[7]), 3600000);

    const list = await download_text(page, 'Observing list');
    assert.match(list.name, /\.txt$/);
    assert.match(list.text, /^Observing plan for the night of Mon, 15 Jan 2024 at Home\n/);
    assert.match(list.text, /\n1\. \d\d:\d\d-\d\d:\d\d {2}.+ {2}\(30 min\)\n {3}RA \d\dh\d\dm\d\d\.\ds {2}Dec [+-]\d\d°/);
    assert.deepEqual(errors, []);
  });
});
