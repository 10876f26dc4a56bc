// Uploading frames through the Library screen in a real browser against the real program: requests
// of at most 24 frames sharing one run id, progress, a result per file, Cancel between requests and
// the import history grouped by run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { with_program, REPO } from '../support/server.mjs';
import { launch, with_page, ready, arrange_site } from '../support/browser.mjs';
import { fits_frame } from '../support/fits.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

const pad = (n) => String(n).padStart(2, '0');

// 30 frames of one night: M 31 lights and darks, M 42 lights and lights of an object no catalogue
// knows, and a text file that is not sent.
function night_files() {
  const files = [];
  const add = (prefix, n, cards) => {
    for (let i = 1; i <= n; i++) {
      const date = new Date(Date.UTC(2024, 0, 15, cards.hour, i * 3));
      const obs = date.toISOString().slice(0, 19);
      files.push({
        name: `${prefix}_${pad(i)}.fits`,
        mimeType: 'application/fits',
        buffer: Buffer.from(fits_frame({ OBJECT: cards.object, IMAGETYP: cards.type, 'DATE-OBS': obs, EXPTIME: cards.exp })),
      });
    }
  };
  add('M31_Light', 12, { object: 'M 31', type: 'Light Frame', exp: 120, hour: 19 });
  add('M31_Dark', 6, { object: 'M 31', type: 'Dark Frame', exp: 120, hour: 23 });
  add('M42_Light', 8, { object: 'M 42', type: 'Light Frame', exp: 60, hour: 21 });
  add('Zzyzx_Light', 4, { object: 'Comet Zzyzx', type: 'Light Frame', exp: 30, hour: 22 });
  files.push({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('seeing 3/5\n') });
  return files;
}

async function arrange(program) {
  const archive = path.join(program.dir, 'archive');
  await arrange_site(program, { image_dir: archive });
  return archive;
}

// The form fields of a captured ingest request.
function form_field(req, name) {
  const body = req.postDataBuffer()?.toString('latin1') || '';
  const m = body.match(new RegExp(`name="${name}"\\r\\n\\r\\n([^\\r]*)\\r\\n`));
  return m ? m[1] : null;
}

async function open_library(page, program) {
  await page.goto(program.url + '#/library');
  await ready(page, 'library');
  await page.locator('[data-upload]').waitFor();
}

// Serious accessibility faults inside the upload panel and the history.
async function serious_violations(page) {
  await page.addScriptTag({ path: path.join(REPO, 'node_modules/axe-core/axe.min.js') });
  const result = await page.evaluate(() =>
    window.axe.run({ include: [['[data-upload]'], ['[data-history]']] }, { resultTypes: ['violations'] }),
  );
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' '))}`);
}

const rows = (page, state) => page.locator(`[data-upload-row][data-state="${state}"]`);

test('30 frames go up in two requests of one run, with progress, a result per file and one history entry per object, session and type', async (t) => {
  await with_program(async (program) => {
    const archive = await arrange(program);
    await with_page(browser, t, {}, async (page, errors) => {
      // Routed (and let through at once) so that the form bodies can be read.
      const requests = [];
      await page.route('**/api/images/ingest', (route) => {
        requests.push(route.request());
        return route.continue();
      });
      await open_library(page, program);
      await page.locator('[data-upload-input]').setInputFiles(night_files());
      await assert.doesNotReject(page.getByText('30 frames').first().waitFor());
      assert.equal(await rows(page, 'skipped').count(), 1);
      assert.match(await rows(page, 'skipped').innerText(), /notes\.txt[\s\S]*not a \.fit\/\.fits file/);

      await page.getByRole('button', { name: 'Upload 30 frames' }).click();
      await page.locator('[data-upload-summary]', { hasText: 'Done: 30 of 30 frames filed' }).waitFor();
      assert.equal(await page.locator('[data-upload-progress]').evaluate((p) => p.value), 100);
      assert.equal(await page.locator('[data-upload-percent]').innerText(), '100 %');

      // Two requests of 24 and 6 frames, both carrying the same run id.
      assert.equal(requests.length, 2);
      const ids = requests.map((r) => form_field(r, 'run_id'));
      assert.match(ids[0], /^[0-9a-f-]{36}$/);
      assert.equal(ids[1], ids[0]);
      assert.deepEqual(requests.map((r) => (r.postDataBuffer().toString('latin1').match(/name="files"/g) || []).length), [24, 6]);

      // Every frame's result; the unknown object is filed under its own name.
      assert.equal(await rows(page, 'filed').count(), 30);
      const unknown = page.locator('[data-upload-row][data-name="Zzyzx_Light_01.fits"]');
      assert.match(await unknown.innerText(), /light → Comet Zzyzx\/2024-01-15_\d{4}\/lights\/Zzyzx_Light_01\.fits/);
      assert.equal((await program.api('GET', '/api/library')).total_images, 30);
      assert.ok(fs.existsSync(path.join(archive, 'Comet Zzyzx')));

      // The history, refreshed as the requests filed frames: one run, one entry per object, session
      // and frame type; M 42's lights came in both requests and are one entry.
      const run = page.locator(`[data-history-run="${ids[0]}"]`);
      await run.locator('caption', { hasText: '· 30 frames ·' }).waitFor();
      const entries = await run.locator('[data-history-entry]').evaluateAll((trs) =>
        trs.map((tr) => [tr.dataset.object, tr.dataset.frame, Number(tr.dataset.files)]).sort(),
      );
      const stored = (await program.api('GET', '/api/library/imports')).filter((b) => b.run_id === ids[0]);
      assert.deepEqual(stored.map((b) => [b.frame, b.n_files]).sort(), [['dark', 6], ['light', 12], ['light', 4], ['light', 8]]);
      assert.deepEqual(entries, stored.map((b) => [b.object_name, b.frame, b.n_files]).sort());
      assert.ok(entries.some(([name]) => name === 'Comet Zzyzx'));
      assert.equal(await page.locator('[data-history-run]').count(), 1);
      // The same after a reload.
      await page.reload();
      await ready(page, 'library');
      assert.equal(await page.locator(`[data-history-run="${ids[0]}"] [data-history-entry]`).count(), 4);
      assert.deepEqual(errors, []);
    });
  });
});

test('Cancel during the first request, after leaving the screen and coming back, lets it finish, never sends the second and says so', async (t) => {
  await with_program(async (program) => {
    await arrange(program);
    await with_page(browser, t, {}, async (page, errors) => {
      const seen = [];
      let release;
      const released = new Promise((r) => (release = r));
      let first_arrived;
      const arrived = new Promise((r) => (first_arrived = r));
      await page.route('**/api/images/ingest', async (route) => {
        seen.push(route.request());
        if (seen.length === 1) {
          first_arrived();
          await released;
        }
        await route.continue();
      });
      await open_library(page, program);
      const session = page.locator('[data-upload-session]');
      await session.fill('-tonight');
      await assert.doesNotReject(page.getByText('this one will be ignored and sessions worked out per night').waitFor());
      await page.locator('[data-upload-input]').setInputFiles(night_files());
      await page.getByRole('button', { name: 'Upload 30 frames' }).click();
      await arrived;
      // The upload goes on while another screen is open, and the Library shows it again.
      await page.goto(program.url + '#/settings');
      await ready(page, 'settings');
      await page.goto(program.url + '#/library');
      await ready(page, 'library');
      assert.equal(await rows(page, 'sending').count(), 24);
      await page.getByRole('button', { name: 'Cancel' }).click();
      await page.getByRole('button', { name: 'Stopping after this request…' }).waitFor();
      release();
      await page.locator('[data-upload-summary]', { hasText: 'Cancelled: 24 of 30 frames filed, 6 not sent' }).waitFor();

      assert.equal(seen.length, 1, 'the second request is never sent');
      assert.equal(form_field(seen[0], 'session'), '', 'a session name the server would ignore is not sent');
      assert.equal(await rows(page, 'filed').count(), 24);
      assert.equal(await rows(page, 'not_sent').count(), 6);
      assert.equal((await program.api('GET', '/api/library')).total_images, 24);
      // What was not sent stays chosen for another try.
      await assert.doesNotReject(page.getByRole('button', { name: 'Upload 6 frames' }).waitFor());
      assert.deepEqual(errors, []);
    });
  });
});

test('a chosen folder sends its frames with their paths, skips hidden and other files, and applies the session name and frame type', async (t) => {
  await with_program(async (program) => {
    await arrange(program);
    const night = path.join(program.dir, 'pick', 'night');
    const put = (rel, bytes) => {
      fs.mkdirSync(path.dirname(path.join(night, rel)), { recursive: true });
      fs.writeFileSync(path.join(night, rel), bytes);
    };
    const frame = (i) => fits_frame({ OBJECT: 'M 42', 'DATE-OBS': `2024-01-15T21:0${i}:00`, EXPTIME: 60 });
    put('lights/M42_002.fits', frame(2));
    put('lights/M42_001.FIT', frame(1));
    put('lights/._M42_001.FIT', Buffer.from('resource fork'));
    put('.thumbs/M42_001.fits', frame(1));
    put('log.txt', Buffer.from('guiding 0.6"\n'));
    await with_page(browser, t, {}, async (page, errors) => {
      await open_library(page, program);
      await page.locator('[data-upload-folder]').setInputFiles(night);
      await page.getByRole('button', { name: 'Upload 2 frames' }).waitFor();
      const skipped = await rows(page, 'skipped').evaluateAll((trs) => trs.map((tr) => tr.innerText.replace(/\s+/g, ' ').trim()).sort());
      assert.deepEqual(skipped, [
        'night/.thumbs/M42_001.fits in a hidden folder Skipped',
        'night/lights/._M42_001.FIT hidden file Skipped',
        'night/log.txt not a .fit/.fits file Skipped',
      ]);
      await page.getByLabel('Frame type').selectOption('flat');
      await page.getByLabel('Session name').fill('  Night 1 ');
      await page.getByRole('button', { name: 'Upload 2 frames' }).click();
      await page.locator('[data-upload-summary]', { hasText: 'Done: 2 of 2 frames filed' }).waitFor();
      const filed = await rows(page, 'filed').evaluateAll((trs) => trs.map((tr) => tr.innerText.replace(/\s+/g, ' ').trim()));
      assert.equal(filed.length, 2);
      assert.match(filed[0], /^night\/lights\/M42_001\.FIT flat → [^/]+\/Night 1\/flats\/M42_001\.FIT Filed$/);
      assert.match(filed[1], /^night\/lights\/M42_002\.fits flat → [^/]+\/Night 1\/flats\/M42_002\.fits Filed$/);
      await page.locator('[data-history-entry]').first().waitFor();
      assert.deepEqual(await serious_violations(page), []);

      // A drop on the panel chooses the dropped files the same way.
      await page.evaluate(() => {
        const dt = new DataTransfer();
        dt.items.add(new File([new Uint8Array(2880)], 'M42_003.fits'));
        dt.items.add(new File(['x'], 'readme.md'));
        document.querySelector('[data-upload]').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      });
      await page.getByRole('button', { name: 'Upload 1 frame' }).waitFor();
      assert.equal(await rows(page, 'skipped').count(), 1);
      assert.deepEqual(errors, []);
    });
  });
});
