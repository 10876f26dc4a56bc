// Session membership against the real program's grouping (fixture made by
// tests/ui/fixtures/make_library_sessions.mjs), dates read as local time, and archive totals.
process.env.TZ = 'Europe/Berlin'; // the zone the fixture was made in

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  compute_sessions,
  date_epoch,
  exposure_text,
  types_text,
  archive_by_object,
  imaged,
  common_folder,
} from '../../../static/js/sessions.js';

const LIB = JSON.parse(fs.readFileSync(new URL('../fixtures/library_sessions.json', import.meta.url), 'utf8'));
const group = (name) => LIB.objects.find((g) => g.name === name);
const round1 = (x) => Math.round(x * 10) / 10;

test('every object: sessions, their frames and totals reproduce the server', () => {
  assert.ok(LIB.objects.length >= 7);
  for (const g of LIB.objects) {
    const mine = compute_sessions(g.images);
    assert.equal(mine.length, g.sessions.length, g.name);
    mine.forEach((s, k) => {
      const want = g.sessions[k];
      const at = `${g.name} session ${k}`;
      assert.equal(s.start, want.start, at);
      assert.equal(s.end, want.end, at);
      assert.equal(s.n_images, want.n_images, at);
      assert.equal(s.exposure, want.exposure, at); // unrounded, to the last bit
      assert.equal(!!s.undated, !!want.undated, at);
      for (const key of ['types', 'filters']) {
        assert.deepEqual(Object.keys(s[key]), Object.keys(want[key]), `${at} ${key}`);
        for (const [k2, v] of Object.entries(want[key])) assert.deepEqual({ n: s[key][k2].n, exposure: round1(s[key][k2].exposure) }, v, `${at} ${key} ${k2}`);
      }
      assert.equal(s.frames.length, s.n_images, at);
    });
    // Every frame in exactly one session.
    const ids = mine.flatMap((s) => s.frames.map((f) => f.id)).sort((a, b) => a - b);
    assert.deepEqual(ids, g.images.map((f) => f.id).sort((a, b) => a - b), g.name);
  }
});

test('rejected frames stay in their sessions but count in no total', () => {
  const rejected = LIB.objects.flatMap((g) => g.images.filter((f) => f.rejected));
  assert.equal(rejected.length, 2);
  const g = group('Qzx Same Time');
  const [s] = compute_sessions(g.images);
  assert.equal(s.n_images, 4);
  assert.equal(s.frames.filter((f) => f.rejected).length, 1);
  assert.equal(s.types.light.n, 3);
  assert.equal(round1(s.types.light.exposure), 0.3); // the 60 s frame rejected
  assert.equal(round1(g.total_exposure), 30.3);
});

test('the fixture holds the cases that matter', () => {
  const shape = (name) => group(name).sessions.map((s) => (s.undated ? `undated:${s.n_images}` : `${s.start}..${s.end}:${s.n_images}`));
  const cases = [
    ['Qzx Gap Under', ['2024-01-10T20:00:00..2024-01-11T07:59:00:2']],
    ['Qzx Gap Exact', ['2024-01-10T20:00:00..2024-01-10T20:00:00:1', '2024-01-11T08:00:00..2024-01-11T08:00:00:1']],
    ['Qzx Chain', ['2024-01-10T00:00:00..2024-01-12T18:00:00:12']],
    ['Qzx Same Time', ['2024-01-15T21:00:00..2024-01-15T22:00:00:4']],
    ['Qzx Undated', ['2024-02-01T21:00:00..2024-02-02T01:00:00:2', 'undated:4']],
    ['Qzx Spring', ['2024-03-30T22:00:00..2024-03-31T10:00:00:2']],
    ['Qzx Autumn', ['2024-10-26T22:00:00..2024-10-26T22:00:00:1', '2024-10-27T09:30:00..2024-10-27T09:30:00:1']],
  ];
  for (const [name, want] of cases) assert.deepEqual(shape(name), want, name);
  assert.deepEqual(group('Qzx Same Time').sessions[0].filters.OIII, { n: 2, exposure: 0.3 });
});

test('frames with equal times keep their upload order inside a session', () => {
  const g = group('Qzx Same Time');
  const [s] = compute_sessions(g.images);
  const ids = g.images.filter((f) => f.date_obs === '2024-01-15T22:00:00').map((f) => f.id);
  assert.deepEqual(s.frames.slice(1).map((f) => f.id), ids);
});

test('date_epoch reads the fixed form as local time and refuses impossible dates', () => {
  const cases = [
    ['2024-01-15T22:00:00', Date.UTC(2024, 0, 15, 21) / 1000],
    ['2024-07-01T00:00:00', Date.UTC(2024, 5, 30, 22) / 1000],
    ['2024-07-01 00:00', Date.UTC(2024, 5, 30, 22) / 1000],
    ['2024-07-01T00:00:00Z', Date.UTC(2024, 6, 1) / 1000],
    ['2024-07-01T02:00:00+02:00', Date.UTC(2024, 6, 1) / 1000],
    ['2024-07-01T00:00:00.5Z', Date.UTC(2024, 6, 1) / 1000 + 0.5],
    ['2024-02-29T12:00:00', Date.UTC(2024, 1, 29, 11) / 1000],
    ['2024-13-01T00:00:00', null],
    ['2024-02-30T01:00:00', null],
    ['2023-02-29T01:00:00', null],
    ['2024-01-01T24:00:00', null],
    ['2024-01-01T00:00:00+0200:00', null],
    ['01/03/2024 21:30', null],
    ['', null],
    [null, null],
  ];
  for (const [text, want] of cases) assert.equal(date_epoch(text), want, String(text));
});

test('exposure and frame-type texts', () => {
  for (const [s, want] of [[0, '0 s'], [20, '20 s'], [59.4, '59 s'], [60, '1 m'], [2700, '45 m'], [3600, '1 h 00 m'], [12000, '3 h 20 m'], [12029, '3 h 20 m'], [12030, '3 h 21 m']]) {
    assert.equal(exposure_text(s), want, String(s));
  }
  assert.equal(
    types_text({ bias: { n: 30, exposure: 0 }, dark: { n: 20, exposure: 6000 }, light: { n: 40, exposure: 12000 }, flat: { n: 15, exposure: 15 } }),
    '3 h 20 m lights, 20 darks, 15 flats, 30 bias',
  );
  assert.equal(types_text({ dark: { n: 1, exposure: 60 }, flat: { n: 2, exposure: 2 }, bias: { n: 1, exposure: 0 } }), '1 dark, 2 flats, 1 bias');
});

test('archive per catalogue object from the summary: lights, frames by type and light per filter', () => {
  const summary = {
    objects: {
      m31: { n_images: 4, types: { light: { n: 3, exposure: 720 }, dark: { n: 1, exposure: 300 } }, light_filters: { Ha: 600, '?': 120 } },
      m42: { n_images: 2, types: { dark: { n: 2, exposure: 60 } }, light_filters: {} },
    },
  };
  const a = archive_by_object(summary);
  assert.deepEqual([...a.keys()], ['m31', 'm42']);
  assert.equal(a.get('m31').light, 720);
  assert.equal(a.get('m31').n, 4);
  assert.deepEqual(a.get('m31').light_filters, { Ha: 600, '?': 120 });
  assert.equal(a.get('m42').light, 0);
  assert.equal(imaged(a.get('m31')), true);
  assert.equal(imaged(a.get('m42')), false);
  assert.equal(imaged(undefined), false);
  assert.equal(archive_by_object(null).size, 0);
});

test('common folder of frames: the majority, and none for files directly in the archive', () => {
  const f = (file) => ({ file });
  const frames = [f('M 31/2024-01-10_2000/lights/a.fits'), f('M 31/2024-01-10_2000/darks/b.fits'), f('M 31/undated/lights/c.fits'), f('loose.fits')];
  assert.equal(common_folder(frames, 1), 'M 31');
  assert.equal(common_folder(frames, 2), 'M 31/2024-01-10_2000');
  assert.equal(common_folder([f('loose.fits')], 1), null);
});
