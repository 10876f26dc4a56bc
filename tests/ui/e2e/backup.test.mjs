// Journeys through the Backup screen and the archive folder (Settings and first run) in a real
// browser against the real program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { with_program } from '../support/server.mjs';
import { launch, with_page, ready, arrange_site, on_screen, first_run_site } from '../support/browser.mjs';
import { fits_frame, upload_frames } from '../support/fits.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const site_options = (page) => page.locator('#site-select option').allTextContents();
const rig_options = (page) => page.locator('#rig-select option').allTextContents();
// The browser reports every refused request on the console; a refusal under test is no fault.
const unexpected = (errors, status) => errors.filter((e) => !e.includes(`status of ${status}`));

test('backup round trip: export by the link, import with confirmation, and every screen shows the restored setup', async (t) => {
  await with_program(async (program) => {
    const old_archive = path.join(program.dir, 'archive-old');
    const new_archive = path.join(program.dir, 'archive-new');
    await arrange_site(program, { image_dir: old_archive });
    await program.api('POST', '/api/sites', { name: 'Ridge', lat: 47.5, lon: 12.2, elev: 1400 });
    const frame = fits_frame({ OBJECT: 'M31', IMAGETYP: 'Light Frame', EXPTIME: 120, 'DATE-OBS': '2024-01-10T21:00:00' });
    const { results } = await upload_frames(program.base, [{ name: 'm31_001.fits', bytes: frame }], { frame: 'light' });
    const stored = results[0].stored;
    assert.ok(stored, JSON.stringify(results));

    await with_page(browser, t, {}, async (page, errors) => {
      await page.goto(program.url + '#/backup');
      await ready(page, 'backup');
      const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('link', { name: 'Export the setup' }).click()]);
      assert.match(download.suggestedFilename(), /^gloamwick-setup-\d{8}-\d{4}\.zip$/);
      const bundle = await download.path();
      assert.equal(fs.readFileSync(bundle).subarray(0, 2).toString(), 'PK');

      // After the export: this PC moves its archive, gains a rig, and loses a site in Settings.
      await program.api('POST', '/api/settings', { image_dir: new_archive });
      await program.api('POST', '/api/rigs', { name: 'Temp rig', focal_mm: 500, sensor_w: 23.5, sensor_h: 15.6 });
      await page.goto(program.url + '#/settings');
      await ready(page, 'settings');
      await page.getByRole('button', { name: 'Delete Ridge' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Delete' }).click();
      await page.locator('#site-select option', { hasText: 'Ridge' }).waitFor({ state: 'detached' });

      await page.getByRole('link', { name: /Backup/ }).click();
      await ready(page, 'backup');
      await page.getByLabel(/Setup export/).setInputFiles(bundle);
      await page.getByRole('button', { name: 'Import…' }).click();
      const dialog = page.getByRole('dialog', { name: 'Replace the current setup?' });
      const question = await dialog.textContent();
      assert.ok(question.includes('gloamwick.backup-auto.zip'), question);
      assert.ok(question.includes(new_archive), 'names the archive folder the frames go to');
      await dialog.getByRole('button', { name: 'Replace and import' }).click();

      const summary = page.locator('#bk-summary');
      await summary.getByRole('heading', { name: 'Setup restored' }).waitFor();
      const text = (await summary.textContent()).replace(/\s+/g, ' ');
      for (const part of ['Sites2', 'Rigs1', 'Library records1 (1 frame file)', 'gloamwick.backup-auto.zip', old_archive, new_archive]) {
        assert.ok(text.includes(part), `summary lacks "${part}": ${text}`);
      }
      assert.ok(fs.existsSync(path.join(program.dir, 'data', 'gloamwick.backup-auto.zip')));
      assert.deepEqual(fs.readFileSync(path.join(new_archive, stored)), Buffer.from(frame), 'the frame is restored into the archive in use');

      // No reload: the top bar and the other screens show the restored setup.
      assert.deepEqual(await site_options(page), ['Home', 'Ridge']);
      assert.deepEqual(await rig_options(page), ['No rig', 'Seestar S50 (76.6′×43′)']);
      await page.getByRole('link', { name: /Settings/ }).click();
      await ready(page, 'settings');
      await assert.doesNotReject(page.getByRole('button', { name: 'Delete Ridge' }).waitFor());
      assert.equal(await page.getByLabel('Archive folder').inputValue(), new_archive);
      await page.getByRole('link', { name: /Tonight/ }).click();
      await ready(page, 'tonight');
      assert.deepEqual(errors, []);
    });
  });
});

test('the export note says "Preparing…" until the download begins, then that it started, or that the export failed', async (t) => {
  await on_screen(browser, t, { screen: 'backup' }, async (page, program, errors) => {
    const preparing = 'Preparing the backup — this can take a while with a large library';
    const note = page.locator('#bk-preparing');
    // Every text the note shows, in order.
    const notes = () => page.evaluate(() => window.notes.splice(0));
    await note.evaluate((el) => {
      window.notes = [];
      new MutationObserver(() => window.notes.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
    });
    const setup_only = page.getByRole('link', { name: 'Setup only, without frames' });
    const [download] = await Promise.all([page.waitForEvent('download'), setup_only.click()]);
    assert.match(download.url(), /\/api\/export\?frames=false&download_token=[0-9a-f]{32}$/);
    await note.filter({ hasText: 'Download started' }).waitFor();
    assert.deepEqual(await notes(), [preparing, 'Download started']);
    assert.match(download.suggestedFilename(), /^gloamwick-setup-only-\d{8}-\d{4}\.zip$/);
    assert.equal(await page.evaluate(() => document.cookie), '', 'the cookie is cleared once read');

    // A file stands where the data folder was, so the export cannot be written: the note says so,
    // and the links work again.
    const data = path.join(program.dir, 'data');
    fs.renameSync(data, `${data}-away`);
    fs.writeFileSync(data, 'in the way');
    try {
      await page.getByRole('link', { name: 'Export the setup' }).click();
      await note.filter({ hasText: 'The export could not be made; try again' }).waitFor();
    } finally {
      fs.rmSync(data, { force: true });
      fs.renameSync(`${data}-away`, data);
    }
    assert.deepEqual(await notes(), [preparing, 'The export could not be made; try again']);
    assert.equal(await setup_only.getAttribute('aria-disabled'), null);
    await Promise.all([page.waitForEvent('download'), page.getByRole('link', { name: 'Export the setup' }).click()]);
    await note.filter({ hasText: 'Download started' }).waitFor();
    assert.deepEqual(await notes(), [preparing, 'Download started']);
    assert.deepEqual(errors, []);
  });
});

test('an import of a file that is not a ZIP shows the server\'s reason and changes nothing', async (t) => {
  await on_screen(browser, t, { screen: 'backup' }, async (page, program, errors) => {
    await page.getByLabel(/Setup export/).setInputFiles({ name: 'setup.zip', mimeType: 'application/zip', buffer: Buffer.from('just some text') });
    await page.getByRole('button', { name: 'Import…' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Replace and import' }).click();
    const error = page.locator('#bk-error');
    await error.filter({ hasText: /\S/ }).waitFor();
    assert.match(await error.textContent(), /^Not a valid Gloamwick export: \S/);
    assert.equal(await page.locator('#bk-summary').isHidden(), true);
    assert.equal(await page.getByRole('button', { name: 'Import…' }).isEnabled(), true, 'the form can be used again');
    const state = await program.api('GET', '/api/state');
    assert.deepEqual(state.sites.map((s) => s.name), ['Home']);
    assert.equal(fs.existsSync(path.join(program.dir, 'data', 'gloamwick.backup-auto.zip')), false);
    assert.deepEqual(unexpected(errors, 400), []);
  });
});

test('Settings: a typed archive folder is stored trimmed, an empty one returns to the default; Browse in a browser asks the program for the desktop\'s dialog', async (t) => {
  const headless = { env: { DISPLAY: '', WAYLAND_DISPLAY: '' } };
  await on_screen(browser, t, { screen: 'settings', program: headless }, async (page, program, errors) => {
    const default_dir = (await program.api('GET', '/api/state')).image_dir;
    const chosen = path.join(program.dir, 'Astro frames');
    const field = page.getByLabel('Archive folder');
    assert.equal(await field.inputValue(), default_dir);

    // No desktop here: the program says so and the field keeps its folder.
    const browse = page.getByRole('button', { name: 'Browse…' });
    await browse.click();
    await page.getByText("No desktop to show a folder dialog on - type the folder's path instead").waitFor();
    assert.equal(await field.inputValue(), default_dir);

    await field.fill(`  ${chosen}  `);
    await field.press('Enter');
    await page.getByText('Archive folder saved').waitFor();
    assert.equal((await program.api('GET', '/api/state')).image_dir, chosen);
    assert.equal(await field.inputValue(), chosen);

    await field.fill('');
    await field.press('Enter');
    await page.getByText('Archive folder: back to the default').waitFor();
    assert.equal((await program.api('GET', '/api/state')).image_dir, default_dir);
    assert.equal(await field.inputValue(), default_dir, 'the field shows the folder in use');

    // The dialog's answers (the program's reply stood in for): a cancel changes nothing, a folder
    // is taken and saved, and each dialog starts in the field's folder.
    const answers = [null, '/srv/astro/Frames'];
    const asked = [];
    await page.route('**/api/pick-folder', (route) => {
      asked.push(route.request().postDataJSON());
      route.fulfill({ json: { path: answers.shift() ?? null } });
    });
    await browse.click();
    await page.waitForFunction(() => !document.querySelector('[data-browse]').disabled);
    assert.equal(await field.inputValue(), default_dir, 'a cancelled pick changes nothing');
    assert.equal(await page.locator('#set-imgdir-pick').textContent(), '', 'the earlier message is gone');
    // The typed save's toast may still be showing on a slow machine: only the pick's own counts.
    await page.evaluate(() => document.getElementById('toasts').replaceChildren());
    await browse.click();
    await page.getByText('Archive folder saved').waitFor();
    assert.equal((await program.api('GET', '/api/state')).image_dir, '/srv/astro/Frames');
    assert.deepEqual(asked, [{ start: default_dir }, { start: default_dir }]);
    assert.deepEqual(unexpected(errors, 409), []);
  });
});

test('first run in the desktop window: site, rig skipped, archive folder from the picker, then Tonight; Browse in Settings too', async (t) => {
  await with_program(async (program) => {
    const default_dir = (await program.api('GET', '/api/state')).image_dir;
    await with_page(browser, t, {}, async (page, errors) => {
      // The window's bridge: a promise of the chosen folder, or null when the dialog is cancelled.
      await page.addInitScript(() => {
        const picks = [null, '/home/astro/Frames', '/mnt/astro/Frames 2'];
        window.picked_from = [];
        window.pick_archive_dir = async (current) => {
          window.picked_from.push(current);
          return picks.shift() ?? null;
        };
      });
      await first_run_site(page, program);
      await page.getByRole('button', { name: 'Skip: no rig yet' }).click();
      await ready(page, 'setup-3');
      await page.getByRole('button', { name: 'Next', exact: true }).click();
      await ready(page, 'setup-4');
      const field = page.getByLabel('Archive folder');
      assert.equal(await field.inputValue(), default_dir);
      const browse = page.getByRole('button', { name: 'Browse…' });
      await browse.click();
      await page.waitForFunction(() => window.picked_from.length === 1);
      assert.equal(await field.inputValue(), default_dir, 'a cancelled pick changes nothing');
      await browse.click();
      await page.waitForFunction((v) => document.querySelector('#setup-imgdir').value === v, '/home/astro/Frames');
      await page.getByRole('button', { name: 'Finish' }).click();
      await ready(page, 'tonight');
      let state = await program.api('GET', '/api/state');
      assert.equal(state.image_dir, '/home/astro/Frames');
      assert.equal(state.wizard_done, true);

      await page.getByRole('link', { name: /Settings/ }).click();
      await ready(page, 'settings');
      await page.getByRole('button', { name: 'Browse…' }).click();
      await page.getByText('Archive folder saved').waitFor();
      state = await program.api('GET', '/api/state');
      assert.equal(state.image_dir, '/mnt/astro/Frames 2');
      assert.deepEqual(await page.evaluate(() => window.picked_from), [default_dir, default_dir, '/home/astro/Frames']);
      assert.deepEqual(errors, []);
    });
  });
});
