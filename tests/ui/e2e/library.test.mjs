// Library journeys in a real browser against the real program: the tree against the server's
// payload, a preview, a merge through the rename dialog (moving the folder on disk), open folder
// on a desktop without a file manager, and the archive joined into Tonight and the detail.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { start_program, REPO } from '../support/server.mjs';
import { launch, with_page, ready, arrange_site } from '../support/browser.mjs';
import { fits_frame, upload_frames } from '../support/fits.mjs';

let browser;
let program;
let archive;

const frame = (name, cards) => ({ name, bytes: fits_frame(cards, { width: 32, height: 24 }) });
const light = (object, date, exp = 900) => ({ OBJECT: object, 'DATE-OBS': date, EXPTIME: exp, IMAGETYP: 'Light Frame', FILTER: 'L' });

function fits_below(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true }).filter((f) => /\.fits$/.test(f));
}

before(async () => {
  browser = await launch();
  program = await start_program();
  archive = path.join(program.dir, 'archive');
  await arrange_site(program, { image_dir: archive });
  // M31: two nights of lights (5 x 900 s) and a dark; two unresolved objects.
  await upload_frames(program.base, [
    frame('m31_1.fits', light('M31', '2024-01-10T20:00:00')),
    frame('m31_2.fits', light('M31', '2024-01-10T20:15:00')),
    frame('m31_3.fits', light('M31', '2024-01-10T20:30:00')),
    frame('m31_dark.fits', { OBJECT: 'M31', 'DATE-OBS': '2024-01-10T23:00:00', EXPTIME: 900, IMAGETYP: 'Dark Frame' }),
    frame('m31_4.fits', light('M31', '2024-01-12T21:00:00')),
    frame('m31_5.fits', light('M31', '2024-01-12T21:15:00')),
    frame('blob_1.fits', light('Qzx Blob', '2024-01-11T19:00:00', 120)),
    frame('blob_2.fits', light('Qzx Blob', '2024-01-11T19:02:00', 120)),
    frame('field_1.fits', light('Qzx Field', '2024-01-13T20:00:00', 60)),
    frame('field_2.fits', light('Qzx Field', '2024-01-13T20:01:00', 60)),
    frame('field_3.fits', { OBJECT: 'Qzx Field', EXPTIME: 60, IMAGETYP: 'Light Frame' }),
  ]);
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

const AXE = path.join(REPO, 'node_modules/axe-core/axe.min.js');
async function serious_violations(page) {
  await page.addScriptTag({ path: AXE });
  const result = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' '))}`);
}

const object_row = (page, name) => page.locator('.lib-object', { hasText: name });

test('the library tree matches the server, shows previews, and merges an unresolved object through the dialog', async (t) => {
  const lib = await program.api('GET', '/api/library');
  assert.deepEqual(lib.objects.map((g) => [g.object_id, g.n_sessions, g.n_images]), [
    ['m31', 2, 6],
    [null, 1, 2],
    [null, 2, 3],
  ]);
  await with_page(browser, t, {}, async (page, errors) => {
    await page.goto(program.url + '#/library');
    await ready(page, 'library');
    // Every object with the server's session and frame counts; only the unresolved have Rename.
    for (const g of lib.objects) {
      const counts = object_row(page, g.name).locator('.lib-counts');
      assert.equal(await counts.getAttribute('data-sessions'), String(g.n_sessions), g.name);
      assert.equal(await counts.getAttribute('data-frames'), String(g.n_images), g.name);
      assert.equal(await object_row(page, g.name).locator('.badge', { hasText: 'unresolved' }).count(), g.object_id ? 0 : 1, g.name);
    }
    assert.equal(await page.locator('.lib-session, .lib-frame').count(), 0, 'objects start collapsed');
    const m31 = lib.objects[0];
    assert.equal(await object_row(page, m31.name).locator(`a[href="#/object/m31"]`).count(), 1);
    assert.match(await object_row(page, m31.name).textContent(), /1 h 15 m lights, 1 dark/);

    // Keyboard: arrows to M31, Enter opens its sessions, Right opens the first session's frames.
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.locator('.lib-session').nth(1).waitFor();
    assert.equal(await page.locator('.lib-session').count(), 2);
    assert.match(await page.locator('.lib-session').first().textContent(), /2024-01-10 20:00 → 2024-01-10 23:00/);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowRight');
    await page.locator('.lib-frame').nth(3).waitFor();
    assert.equal(await page.locator('.lib-frame').count(), m31.sessions[0].n_images);
    const first = m31.images.find((f) => f.date_obs === '2024-01-10T20:00:00');
    const img = page.locator('.lib-frame img').first();
    await page.waitForFunction(() => [...document.querySelectorAll('.lib-frame img')].every((i) => i.complete && i.naturalWidth > 0));
    assert.equal(await img.getAttribute('src'), `api/images/${first.id}/preview?k=${encodeURIComponent(first.ingested_at)}`);

    assert.deepEqual(await serious_violations(page), [], 'objects, a session and its frames open');

    await page.keyboard.press('/');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'lib-search');

    // Rename Qzx Blob to the name of the other unresolved object: the dialog says both merge.
    assert.ok(fits_below(path.join(archive, 'Qzx Blob')).length === 2);
    await object_row(page, 'Qzx Blob').getByRole('button', { name: 'Rename or merge Qzx Blob' }).click();
    const dialog = page.getByRole('dialog', { name: 'Rename Qzx Blob' });
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /folder in the archive moves/);
    await dialog.getByLabel('New name').fill('Qzx Field');
    await dialog.getByText('the two merge into one object, 5 frames in one folder').waitFor();
    await dialog.getByRole('button', { name: 'Merge' }).click();
    await page.locator('.lib-object').nth(1).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.lib-object').length === 2);
    assert.equal(await object_row(page, 'Qzx Field').locator('.lib-counts').getAttribute('data-frames'), '5');
    assert.equal(await object_row(page, 'Qzx Blob').count(), 0);

    // On disk: the old folder is gone and every record leads to its file.
    assert.equal(fs.existsSync(path.join(archive, 'Qzx Blob')), false);
    assert.equal(fits_below(path.join(archive, 'Qzx Field')).length, 5);
    const after_merge = await program.api('GET', '/api/library');
    assert.deepEqual(after_merge.objects.map((g) => [g.name, g.n_images]), [[m31.name, 6], ['Qzx Field', 5]]);
    for (const g of after_merge.objects) for (const f of g.images) assert.ok(fs.existsSync(path.join(archive, f.file)), f.file);
    assert.deepEqual(errors, []);
  });
});

test('open folder: where the program cannot open a file manager the message shows and the buttons go', async (t) => {
  await with_page(browser, t, {}, async (page, errors) => {
    const asked = [];
    await page.route('**/api/library/open_folder', (route) => {
      asked.push(route.request().postDataJSON());
      return route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ detail: 'cannot open folder: xdg-open could not be started' }) });
    });
    await page.goto(program.url + '#/library');
    await ready(page, 'library');
    const lib = await program.api('GET', '/api/library');
    const m31 = lib.objects.find((g) => g.object_id === 'm31');
    await object_row(page, m31.name).getByRole('button', { name: /^Open folder of/ }).click();
    await page.locator('.toast', { hasText: 'cannot open folder: xdg-open could not be started' }).waitFor();
    assert.deepEqual(asked, [{ rel: m31.images[0].file.split('/')[0] }]);
    assert.equal(await page.locator('.lib-open:visible').count(), 0);
    await page.reload();
    await ready(page, 'library');
    assert.ok((await page.locator('.lib-open').count()) > 0);
    assert.equal(await page.locator('.lib-open:visible').count(), 0, 'hidden for the rest of the session');
    assert.deepEqual(errors.filter((e) => !/status of 500/.test(e)), []);
  });
});

test('re-index records a frame copied in by hand and says what it found; the exports download', async (t) => {
  await with_page(browser, t, {}, async (page, errors) => {
    await page.goto(program.url + '#/library');
    await ready(page, 'library');
    const known = (await program.api('GET', '/api/library')).total_images;
    fs.mkdirSync(path.join(archive, 'Qzx Hand', 'lights'), { recursive: true });
    fs.writeFileSync(path.join(archive, 'Qzx Hand', 'lights', 'h1.fits'), fits_frame(light('Something Else', '2024-01-14T20:00:00', 30)));
    await page.getByRole('button', { name: 'Re-index' }).click();
    await page.locator('#lib-status', { hasText: `Re-index: ${known + 1} found, 1 added, ${known} already known, 0 unreadable.` }).waitFor();
    await object_row(page, 'Qzx Hand').waitFor();
    assert.equal(await object_row(page, 'Qzx Hand').locator('.lib-counts').getAttribute('data-frames'), '1');
    for (const [link, name] of [['Export CSV', 'gloamwick-library.csv'], ['Export JSON', 'gloamwick-library.json']]) {
      const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('link', { name: link }).click()]);
      assert.equal(download.suggestedFilename(), name);
    }
    assert.deepEqual(errors, []);
  });
});

test('Tonight shows the archived exposure and filters what is not yet imaged; the detail says what was imaged', async (t) => {
  await with_page(browser, t, {}, async (page, errors) => {
    await page.goto(program.url + '#/tonight');
    await ready(page, 'tonight');
    await page.locator('.tonight[data-archive="ready"]').waitFor();
    await page.locator('#f-text').fill('m31');
    await page.locator('#tonight-count', { hasText: /^1 of 197/ }).waitFor();
    assert.equal(await page.locator('.vt-row .archived').first().textContent(), '1 h 15 m');
    await page.locator('#f-unimaged').check();
    await page.locator('#tonight-count', { hasText: /^0 of 197/ }).waitFor();
    await page.locator('#f-text').fill('');
    await page.locator('#tonight-count', { hasText: /^196 of 197/ }).waitFor();
    const ids = await page.evaluate(() => [...document.querySelectorAll('.vt-row .archived')].length);
    assert.equal(ids, 0, 'no imaged object among the rows shown');
    await page.locator('#f-unimaged').uncheck();

    await page.goto(program.url + '#/object/m31');
    await page.locator('article[data-archive="ready"]').waitFor();
    assert.match(await page.locator('#obj-archive').textContent(), /^Imaged so far: 1 h 15 m lights \(L 1 h 15 m\), 1 dark · in the library$/);
    // The link opens the library on this object, its sessions shown.
    await page.getByRole('link', { name: 'in the library' }).click();
    await ready(page, 'library');
    assert.equal(await page.locator('.lib-session').count(), 2);
    assert.equal(await page.locator('.lib-object[aria-selected="true"] a[href="#/object/m31"]').count(), 1);
    await page.goto(program.url + '#/object/m42');
    await page.locator('article[data-archive="ready"]').waitFor();
    assert.equal(await page.locator('#obj-archive').textContent(), 'Not yet imaged');
    assert.deepEqual(errors, []);
  });
});

test('an unresolved object is linked to the catalogue through a search, and a frame stored twice is listed', async (t) => {
  await upload_frames(program.base, [frame('orion_1.fits', light('Qzx Sword', '2024-01-15T20:00:00', 300)), frame('orion_2.fits', light('Qzx Sword', '2024-01-15T20:06:00', 300))]);
  await with_page(browser, t, {}, async (page, errors) => {
    await page.goto(program.url + '#/library');
    await ready(page, 'library');
    await page.locator('#lib-dups-none').waitFor();

    await object_row(page, 'Qzx Sword').getByRole('button', { name: 'Link Qzx Sword to the catalogue' }).click();
    const dialog = page.getByRole('dialog', { name: 'Link Qzx Sword to the catalogue' });
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /2 frames join the chosen object/);
    await dialog.getByLabel('Search the catalogue').fill('m42');
    const pick = dialog.getByLabel('Object');
    await page.waitForFunction(() => document.querySelector('#lib-link-pick').options.length > 0);
    assert.equal(await pick.inputValue(), 'm42', 'the exact designation comes first and is chosen');
    await dialog.getByRole('button', { name: 'Link' }).click();
    await page.locator('.toast', { hasText: 'Linked Qzx Sword to Orion Nebula: 2 frames' }).waitFor();
    await object_row(page, 'Orion Nebula').locator('a[href="#/object/m42"]').waitFor();
    assert.equal(await object_row(page, 'Qzx Sword').count(), 0);
    assert.equal(fs.existsSync(path.join(archive, 'Qzx Sword')), false);
    assert.equal(fits_below(path.join(archive, 'Orion Nebula')).length, 2);

    // A frame copied by hand into another folder: after a re-index both copies are listed.
    const lib = await program.api('GET', '/api/library');
    const orion = lib.objects.find((g) => g.object_id === 'm42');
    const source = orion.images[0].file;
    fs.mkdirSync(path.join(archive, 'Qzx Copies'), { recursive: true });
    fs.copyFileSync(path.join(archive, source), path.join(archive, 'Qzx Copies', 'again.fits'));
    await page.getByRole('button', { name: 'Re-index' }).click();
    await page.locator('#lib-dups-summary', { hasText: '1 frame is a copy of another frame in the archive.' }).waitFor();
    const listed = await page.locator('.lib-dup-file').allTextContents();
    assert.deepEqual(listed, [source, 'Qzx Copies/again.fits']);
    assert.deepEqual(await serious_violations(page), []);

    // Inspect a frame: the large preview in the chosen stretch, zoom steps, the whole header.
    await object_row(page, 'Orion Nebula').click();
    await page.locator('.lib-session').first().click();
    await page.getByRole('button', { name: 'Inspect orion_1.fits' }).click();
    const inspect = page.getByRole('dialog', { name: 'orion_1.fits' });
    await inspect.waitFor();
    await page.locator('#lib-inspect[data-ready="header"]').waitFor();
    const cards = Object.fromEntries(await inspect.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => [tr.querySelector('th').textContent, tr.querySelector('td').textContent])));
    assert.equal(cards.OBJECT, 'Qzx Sword');
    assert.equal(cards.EXPTIME, '300');
    assert.equal(cards.SIMPLE, 'T');
    const picture = inspect.locator('#lib-inspect-img');
    await page.waitForFunction(() => document.querySelector('#lib-inspect-img').naturalWidth === 32);
    assert.match(await picture.getAttribute('src'), /size=1600&stretch=auto&/);
    await inspect.getByLabel('Stretch').selectOption('asinh');
    assert.match(await picture.getAttribute('src'), /stretch=asinh/);
    await page.waitForFunction(() => !document.querySelector('#lib-inspect-img').classList.contains('loading'));
    await inspect.getByRole('button', { name: 'Zoom in' }).click();
    await page.waitForFunction(() => /^\d+ %$/.test(document.querySelector('#lib-zoom').textContent));
    assert.deepEqual(await serious_violations(page), []);
    await inspect.getByRole('button', { name: 'Close' }).click();
    assert.deepEqual(errors, []);
  });
});

test('calibration frames are their own section, grouped by what they calibrate, not one object per file', async (t) => {
  const dark = (name, date, gain) => frame(name, { IMAGETYP: 'Dark Frame', EXPTIME: 300, 'DATE-OBS': date, GAIN: gain, OFFSET: 30, 'SET-TEMP': -10 });
  await upload_frames(program.base, [
    dark('dark_001.fits', '2024-02-01T23:00:00', 120),
    dark('dark_002.fits', '2024-02-02T00:30:00', 120),
    dark('dark_003.fits', '2024-02-01T23:10:00', 200),
    frame('bias_001.fits', { IMAGETYP: 'Bias Frame', EXPTIME: 0.001, 'DATE-OBS': '2024-02-01T22:00:00' }),
  ]);
  await with_page(browser, t, {}, async (page, errors) => {
    await page.goto(program.url + '#/library');
    await ready(page, 'library');
    const table = page.locator('#lib-calib table');
    await table.waitFor();
    for (const name of ['dark_001', 'dark_002', 'dark_003', 'bias_001']) assert.equal(await object_row(page, name).count(), 0, name);
    // The M31 dark of the first journey is a calibration frame too (filed with its object).
    assert.deepEqual(await table.locator('.lib-calib-type').allTextContents(), ['Bias · 1 frame', 'Darks · 4 frames']);
    const darks = table.locator('tr[data-type="dark"]');
    assert.deepEqual(await darks.evaluateAll((rows) => rows.map((r) => r.dataset.frames)), ['2', '1', '1']);
    assert.match(await darks.first().textContent(), /300 s.*120 \/ 30.*-10 °C.*2024-02-01/);
    assert.deepEqual(await serious_violations(page), []);
    assert.deepEqual(errors, []);
  });
});

test('frames are rejected, deleted into the trash and brought back, a whole upload too; a goal shows its progress', async (t) => {
  const ha = (name, date) => frame(name, { OBJECT: 'M101', 'DATE-OBS': date, EXPTIME: 1800, IMAGETYP: 'Light Frame', FILTER: 'Ha' });
  await upload_frames(program.base, [ha('m101_1.fits', '2024-03-01T22:00:00'), ha('m101_2.fits', '2024-03-01T22:30:00'), ha('m101_3.fits', '2024-03-01T23:00:00')], { run_id: 'run-m101-0001' });
  await with_page(browser, t, {}, async (page, errors) => {
    // The goal, set on the object page: 3 frames of 30 min make 1 h 30 m of 2 h.
    await page.goto(program.url + '#/object/m101');
    await page.locator('#obj-goals[data-ready="goals"]').waitFor();
    await page.getByLabel('Filter', { exact: true }).fill('Ha');
    await page.getByLabel('Hours wanted').fill('2');
    await page.getByRole('button', { name: 'Set goal' }).click();
    await page.locator('.goals li', { hasText: '1 h 30 m of 2 h 00 m' }).waitFor();

    await page.goto(program.url + '#/library/m101');
    await ready(page, 'library');
    const m101 = object_row(page, 'Pinwheel Galaxy');
    await m101.locator('.lib-goals', { hasText: 'Ha 1 h 30 m of 2 h 00 m' }).waitFor();
    await page.locator('.lib-session', { hasText: '2024-03-01' }).click();
    await page.getByLabel('Select m101_1.fits').check();
    await page.getByRole('button', { name: 'Reject' }).click();
    await page.locator('.lib-frame.lib-rejected', { hasText: 'm101_1.fits' }).waitFor();
    await m101.locator('.lib-exp b', { hasText: '1 h 00 m' }).waitFor();
    await m101.locator('.lib-goals', { hasText: 'Ha 1 h 00 m of 2 h 00 m' }).waitFor();

    // Delete one frame: it asks first, then offers the undo.
    await page.getByLabel('Select m101_2.fits').check();
    await page.locator('#lib-delete').click();
    await page.getByRole('dialog', { name: 'Confirm' }).getByRole('button', { name: 'Delete' }).click();
    await page.locator('#lib-status', { hasText: 'Deleted 1 frame.' }).waitFor();
    await page.locator('.lib-frame', { hasText: 'm101_2.fits' }).waitFor({ state: 'detached' });
    assert.equal(fits_below(path.join(archive, '.trash')).length, 1);
    await page.locator('#lib-trash li', { hasText: '1 frame' }).waitFor();
    await page.locator('#lib-undo').click();
    await page.locator('.lib-frame', { hasText: 'm101_2.fits' }).waitFor();
    await page.locator('#lib-trash-none').waitFor();

    // The whole upload, from the import history, then back from the trash panel.
    await page.locator('[data-history-run="run-m101-0001"] button.hist-delete').click();
    await page.getByRole('dialog', { name: 'Confirm' }).getByRole('button', { name: 'Delete' }).click();
    await page.locator('#lib-status', { hasText: 'Deleted 3 frames.' }).waitFor();
    await object_row(page, 'Pinwheel Galaxy').waitFor({ state: 'detached' });
    await page.locator('[data-history-run="run-m101-0001"]').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Undo the delete of 3 frames' }).click();
    await object_row(page, 'Pinwheel Galaxy').waitFor();
    await page.locator('[data-history-run="run-m101-0001"]').waitFor();
    assert.equal(fits_below(path.join(archive, 'Pinwheel Galaxy')).length, 3);

    // Emptying the trash asks first and removes the files for good.
    await page.getByLabel('Select m101_3.fits').check();
    await page.locator('#lib-delete').click();
    await page.getByRole('dialog', { name: 'Confirm' }).getByRole('button', { name: 'Delete' }).click();
    await page.locator('#lib-status', { hasText: 'Deleted 1 frame.' }).waitFor();
    await page.getByRole('button', { name: 'Empty trash…' }).click();
    await page.getByRole('dialog', { name: 'Confirm' }).getByRole('button', { name: 'Empty trash' }).click();
    await page.locator('#lib-trash-none').waitFor();
    assert.equal(fits_below(archive).filter((f) => f.includes('m101_3')).length, 0);
    assert.deepEqual(await serious_violations(page), []);

    // Tonight: the object still needs an hour and a half, and the filter keeps only such objects.
    await page.goto(program.url + '#/tonight');
    await ready(page, 'tonight');
    await page.locator('.tonight[data-archive="ready"]').waitFor();
    await page.locator('#f-needs').check();
    await page.locator('#tonight-count', { hasText: /^1 of 197/ }).waitFor();
    assert.equal(await page.locator('.vt-row .needed').first().textContent(), '1 h 30 m');
    await page.locator('#f-needs').uncheck();
    assert.deepEqual(errors, []);
  });
});
