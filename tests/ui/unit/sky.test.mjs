import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { altaz, refraction_deg, julian_day_ms, tracks_for, gmst_deg } from '../../../static/js/sky.js';

const fixture = (name) => JSON.parse(fs.readFileSync(new URL(`../fixtures/${name}`, import.meta.url)));

test('the browser altitude formula reproduces the server tracks of a real night reply', () => {
  // A real /api/night reply (48N 11E, 2024-01-15, +60), cut to a few objects, and their coordinates.
  const night = fixture('night_2024-01-15_48N_11E.json');
  const coords = fixture('objects.json');
  const times = night.timeline.times_iso.map((t) => Date.parse(t + 'Z'));
  const { alt, az } = tracks_for(coords, times, night.site.lat, night.site.lon);
  const n = times.length;
  assert.ok(coords.length >= 5);
  coords.forEach((o, k) => {
    const server = night.objects.find((x) => x.id === o.id);
    for (let i = 0; i < n; i++) {
      // The server rounds to 0.1; the values must agree within that rounding.
      assert.ok(Math.abs(alt[k * n + i] - server.alt[i]) <= 0.0501, `${o.id} alt at ${i}: ${alt[k * n + i]} vs ${server.alt[i]}`);
      const daz = Math.abs(((az[k * n + i] - server.az[i] + 540) % 360) - 180);
      assert.ok(daz <= 0.0501 || server.alt[i] > 89.5, `${o.id} az at ${i}: ${az[k * n + i]} vs ${server.az[i]}`);
    }
  });
});

test('reference values of the astronomy formulas', () => {
  const jd = julian_day_ms(Date.parse('2024-01-15T22:00:00Z'));
  assert.ok(Math.abs(jd - 2460325.4166666665) < 1e-9);
  const [a, z] = altaz(83.82, -5.39, jd, 48, 11);
  assert.ok(Math.abs(a - 35.659) < 0.001, String(a));
  assert.ok(Math.abs(z - 194.433) < 0.001, String(z));
  assert.ok(Math.abs(gmst_deg(2446895.5) - 197.693195) < 1e-5);
  for (const [h, r] of [[0, 0.483], [10, 0.0901], [45, 0.0169], [-1.5, 0.7197], [-1.6, 0]]) {
    assert.ok(Math.abs(refraction_deg(h) - r) < 5e-4, `refraction at ${h}`);
  }
  // Fractions of a second are dropped, as the server does.
  assert.equal(julian_day_ms(Date.parse('2024-01-15T22:00:00.900Z')), jd);
});
