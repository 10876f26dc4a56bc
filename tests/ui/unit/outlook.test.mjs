import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { altaz, julian_day_ms } from '../../../static/js/sky.js';
import { moon_altaz, moon_illumination } from '../../../static/js/moon.js';
import { outlook_night, best_night } from '../../../static/js/outlook.js';

const SITE = { lat: 48, lon: 11 };
const iso = (ms) => new Date(ms).toISOString().slice(0, 19);

// A detail payload of M42 as the program sends it (4-minute grid, usable at 25 degrees and up).
function m42_detail(date, dusk_utc, dawn_utc) {
  const dusk = Date.parse(`${date}T${dusk_utc}Z`);
  const dawn = Date.parse(`${date}T${dawn_utc}Z`) + 86400000;
  const times = [];
  for (let t = dusk - 75 * 60000; t <= dawn + 45 * 60000; t += 4 * 60000) times.push(t);
  const track = times.map((t) => altaz(83.82, -5.39, julian_day_ms(t), SITE.lat, SITE.lon));
  const flags = times.map((t, i) => track[i][0] >= 25 && t >= dusk && t <= dawn);
  let best = null;
  for (let i = 0, s = -1; i <= flags.length; i++) {
    if (flags[i] && s < 0) s = i;
    else if (!flags[i] && s >= 0) {
      if (!best || i - s > best[1] - best[0]) best = [s, i];
      s = -1;
    }
  }
  return {
    times_iso: times.map(iso),
    dusk: iso(dusk),
    dawn: iso(dawn),
    step_min: 4,
    alt: track.map((x) => x[0]),
    az: track.map((x) => x[1]),
    vis: track.map((x) => x[0] >= 25),
    best,
  };
}

test('the Moon of the browser agrees with the program’s Moon of a real night', () => {
  const night = JSON.parse(fs.readFileSync(new URL('../fixtures/night_2024-01-15_48N_11E.json', import.meta.url)));
  night.timeline.times_iso.forEach((t, i) => {
    const [a, z] = moon_altaz(Date.parse(t + 'Z'), night.site.lat, night.site.lon);
    assert.ok(Math.abs(a - night.moon_alt[i]) < 0.5, `Moon altitude at ${t}: ${a} vs ${night.moon_alt[i]}`);
    if (a > 0) assert.ok(Math.abs(((z - night.moon_az[i] + 540) % 360) - 180) < 0.5, `Moon azimuth at ${t}`);
  });
  const mid = Date.parse(night.timeline.times_iso[night.timeline.n >> 1] + 'Z');
  assert.ok(Math.abs(moon_illumination(mid) - night.moon_illum) < 0.02);
  assert.ok(moon_illumination(Date.parse('2024-01-25T23:00:00Z')) > 0.98, 'full Moon');
  assert.ok(moon_illumination(Date.parse('2024-01-11T23:00:00Z')) < 0.02, 'new Moon');
});

test('the usable time of one target on a full-Moon and a new-Moon night, split by the Moon', () => {
  const full = m42_detail('2024-01-25', '17:50:00', '05:00:00');
  const fresh = m42_detail('2024-01-11', '17:35:00', '05:12:00');
  const sum = (n) => n.down + n.up_ok + n.up_bad;
  const fb = outlook_night(full, SITE, 'broadband');
  const nb = outlook_night(fresh, SITE, 'broadband');
  // Every usable hour lands in exactly one part.
  for (const n of [fb, nb]) assert.ok(Math.abs(sum(n) - n.hours) < 1e-9);
  assert.ok(fb.hours > 4 && nb.hours > 4);
  assert.equal(fb.phase, 'Full Moon');
  assert.equal(nb.phase, 'New Moon');
  assert.ok(fb.up_bad > 4, 'a full Moon spoils broadband');
  assert.equal(fb.dark, 0);
  assert.equal(nb.down, nb.hours, 'the new Moon is down all night');
  assert.equal(nb.dark, nb.hours);
  // Hydrogen-alpha tolerates a full Moon some 45 degrees away.
  const fh = outlook_night(full, SITE, 'narrowband_ha');
  assert.ok(fh.up_ok > 4 && fh.up_bad === 0, JSON.stringify(fh));
  // The full-Moon night is never the best one, even when it comes first and is longer; nor is a
  // gibbous Moon far from the target better than a new Moon.
  assert.equal(best_night([{ ...fb, hours: 12 }, nb]), 1);
  const gibbous = outlook_night(m42_detail('2024-01-29', '17:52:00', '05:02:00'), SITE, 'broadband');
  const later = outlook_night(m42_detail('2024-02-09', '17:58:00', '05:00:00'), SITE, 'broadband');
  assert.ok(gibbous.up_ok > 2 && gibbous.dark > later.dark, 'a far gibbous Moon counts as out of the way');
  assert.equal(best_night([gibbous, later]), 1);
  assert.equal(best_night([fb, null]), null);
});
