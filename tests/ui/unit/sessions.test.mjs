// Texts of sessions and archive totals, and the archive per object from the summary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  exposure_text,
  types_text,
  archive_by_object,
  imaged,
  common_folder,
} from '../../../static/js/sessions.js';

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
