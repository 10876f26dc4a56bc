import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  select_files,
  plan_batches,
  check_session,
  run_id_ok,
  frame_override,
  new_run_id,
  upload_fraction,
  percent,
  milestone,
  upload_summary,
  exposure_text,
  group_runs,
  SESSION_WARNING,
  REASONS,
  MAX_FRAME_BYTES,
} from '../../../static/js/upload.js';

const file = (name, size = 100, path = name) => ({ name, size, path });

test('requests hold at most 24 frames and know their bytes', () => {
  const cases = [
    [1, [1]],
    [24, [24]],
    [25, [24, 1]],
    [48, [24, 24]],
    [49, [24, 24, 1]],
    [0, []],
  ];
  for (const [n, want] of cases) {
    const files = Array.from({ length: n }, (_, i) => file(`f${i}.fits`, i + 1));
    const batches = plan_batches(files);
    assert.deepEqual(batches.map((b) => b.files.length), want, `${n} files`);
    // Every file once, in order, and the byte totals add up to the whole.
    assert.deepEqual(batches.flatMap((b) => b.files), files);
    for (const b of batches) assert.equal(b.bytes, b.files.reduce((s, f) => s + f.size, 0));
  }
  const sizes = plan_batches(Array.from({ length: 25 }, (_, i) => file(`f${i}.fit`, 50 * 1048576))).map((b) => b.bytes);
  assert.deepEqual(sizes, [24 * 50 * 1048576, 50 * 1048576]);
});

test('only .fit and .fits frames are sent; every other file has a reason', () => {
  const cases = [
    ['M31_001.fits', ''],
    ['M31_001.FITS', ''],
    ['m31.Fit', ''],
    ['m31.fts', REASONS.not_fits], // the server files .fit and .fits only
    ['m31.fits.fz', REASONS.not_fits],
    ['m31.fit.gz', REASONS.not_fits],
    ['notes.txt', REASONS.not_fits],
    ['README', REASONS.not_fits],
    ['fits', REASONS.not_fits],
    ['._M31_001.fits', REASONS.hidden], // the resource forks macOS leaves beside copied files
    ['.fits', REASONS.hidden],
  ];
  for (const [name, reason] of cases) {
    const got = select_files([file(name)]);
    assert.equal(got.skipped.length ? got.skipped[0].reason : '', reason, name);
  }
  assert.equal(select_files([file('a.fits', 1, 'night/.thumbs/a.fits')]).skipped[0].reason, REASONS.hidden_folder);
  assert.equal(select_files([file('a.fits', 1, '.night/a.fits')]).skipped[0].reason, REASONS.hidden_folder);
  assert.equal(select_files([file('a.fits', 1, 'night.1/a.fits')]).send.length, 1);
  // The server's 1 GiB limit: exactly 1 GiB is sent, one byte more is not.
  assert.equal(select_files([file('big.fits', MAX_FRAME_BYTES)]).send.length, 1);
  assert.equal(select_files([file('big.fits', MAX_FRAME_BYTES + 1)]).skipped[0].reason, 'file too large (max 1024 MB)');
});

test('frames go out in path order with numbers in numeric order', () => {
  const names = ['L/M31_10.fits', 'notes.txt', 'L/M31_9.fits', 'D/dark_2.fit', 'L/M31_100.fits'];
  const got = select_files(names.map((p) => file(p.split('/').pop(), 1, p)));
  assert.deepEqual(got.send.map((f) => f.path), ['D/dark_2.fit', 'L/M31_9.fits', 'L/M31_10.fits', 'L/M31_100.fits']);
  assert.deepEqual(got.skipped.map((s) => s.file.name), ['notes.txt']);
});

test('session names and run ids follow the server rules', () => {
  const sessions = [
    ['', ''],
    ['   ', ''],
    ['Night 1', 'Night 1'],
    ['  Night 1  ', 'Night 1'], // blanks at both ends are stripped, as the server does
    ['\u00a0Night 1\u2003', 'Night 1'],
    ['a'.repeat(40), 'a'.repeat(40)],
    ['a'.repeat(41), null],
    ['9_moon-light', '9_moon-light'],
    ['-night', null],
    ['_night', null],
    ['night/1', null],
    ['Nacht Ä', null],
    ['night\n2', null],
  ];
  for (const [text, want] of sessions) {
    const got = check_session(text);
    if (want === null) assert.deepEqual(got, { session: '', warning: SESSION_WARNING }, JSON.stringify(text));
    else assert.deepEqual(got, { session: want, warning: '' }, JSON.stringify(text));
  }
  const ids = [
    ['1234567', false],
    ['12345678', true],
    ['a'.repeat(64), true],
    ['a'.repeat(65), false],
    ['0b4e-AF', false],
    ['0b4e-AF9', true],
    ['run_0001', false],
    [' 12345678 ', true],
  ];
  for (const [id, ok] of ids) assert.equal(run_id_ok(id), ok, id);
  // Both ways of making one give an id the server accepts.
  assert.ok(run_id_ok(new_run_id()));
  const no_uuid = { getRandomValues: (a) => globalThis.crypto.getRandomValues(a) };
  const id = new_run_id(no_uuid);
  assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.ok(run_id_ok(id));
});

test('a frame-type override is sent only when the server honours it', () => {
  const cases = [['Dark', 'dark'], [' flat ', 'flat'], ['BIAS', 'bias'], ['light', 'light'], ['darks', ''], ['', ''], ['master dark', '']];
  for (const [v, want] of cases) assert.equal(frame_override(v), want, v);
});

test('progress counts finished requests whole and the one in flight by its share', () => {
  const MB = 1048576;
  const total = 30 * MB;
  const cases = [
    [{ total, done: 0, current: 24 * MB, loaded: 0, sent: 0 }, 0],
    // Half of the first request's form: half of its frames' bytes, whatever the form overhead.
    [{ total, done: 0, current: 24 * MB, loaded: 12 * MB + 500, sent: 24 * MB + 1000 }, 0.4],
    [{ total, done: 0, current: 24 * MB, loaded: 24 * MB + 1000, sent: 24 * MB + 1000 }, 0.8],
    [{ total, done: 24 * MB, current: 6 * MB, loaded: 0, sent: 6 * MB + 400 }, 0.8],
    [{ total, done: 24 * MB, current: 6 * MB, loaded: 3 * MB + 200, sent: 6 * MB + 400 }, 0.9],
    [{ total, done: total }, 1],
    // An event that overshoots never takes the bar past the whole.
    [{ total, done: 24 * MB, current: 6 * MB, loaded: 9 * MB, sent: 6 * MB }, 1],
    [{ total: 0, done: 0 }, 0],
  ];
  for (const [p, want] of cases) assert.ok(Math.abs(upload_fraction(p) - want) < 1e-12, `${JSON.stringify(p)} -> ${upload_fraction(p)}`);
  assert.equal(percent(0.999), 99);
  assert.equal(percent(0.29), 29); // 0.29 * 100 is 28.999...
  assert.equal(percent(1), 100);
  const steps = [
    [0, 0.2, null],
    [0.2, 0.25, 25],
    [0.2, 0.8, 75],
    [0.75, 0.99, null],
    [0.99, 1, 100],
    [1, 1, null],
  ];
  for (const [a, b, want] of steps) assert.equal(milestone(a, b), want, `${a} -> ${b}`);
});

test('the summary says what was filed, what failed and what was never sent', () => {
  const cases = [
    [{ total: 30, filed: 24, not_sent: 6, cancelled: true }, 'Cancelled: 24 of 30 frames filed, 6 not sent'],
    [{ total: 30, filed: 29, failed: 1 }, 'Done: 29 of 30 frames filed, 1 failed'],
    [{ total: 1, filed: 1 }, 'Done: 1 of 1 frame filed'],
    [{ total: 30, filed: 0, failed: 24, not_sent: 6, error: 'the program did not answer' }, 'Stopped: 0 of 30 frames filed, 24 failed, 6 not sent (the program did not answer)'],
  ];
  for (const [args, want] of cases) assert.equal(upload_summary(args), want);
  const times = [[0, '0 s'], [42.5, '42.5 s'], [60, '1 m'], [750, '12 m 30 s'], [3600, '1 h 00 m'], [11100, '3 h 05 m']];
  for (const [s, want] of times) assert.equal(exposure_text(s), want, String(s));
});

test('the import history groups the batches of a run and keeps batches without a run alone', () => {
  const b = (id, run_id, object_name, frame, n_files, total_exposure, created_at) => ({
    id, created_at, object_id: null, object_name, slug: object_name, session: 'S', frame, n_files, total_exposure, first_obs: null, image_dir: '/a', run_id,
  });
  // Newest first, as the server lists them.
  const batches = [
    b(7, null, 'M 42', 'light', 3, 90, '2024-01-16T20:00:00'),
    b(6, 'run-bbbbbbbb', 'M 31', 'dark', 5, 50, '2024-01-16T19:00:00'),
    b(5, 'run-bbbbbbbb', 'M 31', 'light', 20, 6000, '2024-01-16T19:00:00'),
    b(4, null, 'M 81', 'light', 1, 30, '2024-01-15T22:00:00'),
    b(3, null, 'M 81', 'light', 1, 30, '2024-01-15T21:00:00'),
    b(2, 'run-aaaaaaaa', 'M 1', 'flat', 2, 2, '2024-01-15T20:10:00'),
    b(1, 'run-aaaaaaaa', 'M 1', 'light', 4, 120, '2024-01-15T20:00:00'),
  ];
  const runs = group_runs(batches);
  assert.deepEqual(
    runs.map((r) => [r.run_id, r.batches.map((x) => x.id), r.n_files, r.total_exposure, r.created_at]),
    [
      [null, [7], 3, 90, '2024-01-16T20:00:00'],
      ['run-bbbbbbbb', [5, 6], 25, 6050, '2024-01-16T19:00:00'],
      [null, [4], 1, 30, '2024-01-15T22:00:00'],
      [null, [3], 1, 30, '2024-01-15T21:00:00'],
      ['run-aaaaaaaa', [1, 2], 6, 122, '2024-01-15T20:00:00'],
    ],
  );
  assert.deepEqual(group_runs([]), []);
});
