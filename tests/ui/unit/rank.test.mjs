import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usable, longest_run, family_for, moon_tolerance, rank_entry, why_line, night_context } from '../../../static/js/rank.js';

test('a sample is usable at the minimum, strictly above the obstruction and strictly below the cover', () => {
  const cases = [
    // alt, minalt, ceil, ceil_top, usable
    [25, 25, -90, undefined, true],
    [24.9, 25, -90, undefined, false],
    [30, 25, 30, undefined, false],
    [30.1, 25, 30, undefined, true],
    [40, 25, -90, 40, false],
    [39.9, 25, -90, 40, true],
    [40, 25, -90, null, true],
  ];
  for (const [a, m, c, t, want] of cases) assert.equal(usable(a, m, c, t), want, `${a} ${m} ${c} ${t}`);
});

test('longest run: half-open, earliest among equals', () => {
  const cases = [
    [[], null],
    [[true], [0, 1]],
    [[true, true, false, true, true], [0, 2]],
    [[false, true, true, true], [1, 4]],
    [[false, false], null],
  ];
  for (const [flags, want] of cases) assert.deepEqual(longest_run(flags), want, JSON.stringify(flags));
});

test('the Moon tolerance depends on the filter family that suits the object', () => {
  assert.equal(family_for('nebula', { broadband: true, narrowband_ha: true }), 'narrowband_ha');
  assert.equal(family_for('galaxy', { narrowband_ha: true }), 'broadband');
  assert.equal(family_for('planetary', { narrowband_oiii: true }), 'narrowband_oiii');
  assert.ok(moon_tolerance('broadband', 1) > moon_tolerance('narrowband_oiii', 1));
  assert.ok(moon_tolerance('narrowband_oiii', 1) > moon_tolerance('narrowband_ha', 1));
  assert.equal(moon_tolerance('broadband', 0), 0);
});

// Ten samples of 6 minutes, all dark, the Moon full and low in the south-east.
function night(moon_alt) {
  const times_iso = Array.from({ length: 10 }, (_, i) => `2024-01-15T2${Math.floor(i / 10)}:${String(i * 6).padStart(2, '0')}:00`);
  return night_context({
    timeline: { times_iso, step_min: 6 },
    dusk: times_iso[0],
    dawn: times_iso[9],
    moon_alt: new Array(10).fill(moon_alt),
    moon_az: new Array(10).fill(140),
    moon_illum: 1,
  });
}

test('ranking splits the lost time by cause and says so', () => {
  const e = {
    id: 'x',
    otype: 'galaxy',
    alt: Float32Array.from([20, 30, 30, 30, 30, 30, 30, 30, 30, 30]),
    az: Float32Array.from([100, 110, 120, 130, 250, 250, 250, 170, 180, 190]),
    ceil: Float32Array.from([-90, -90, -90, -90, 35, 35, 35, -90, -90, -90]),
    ceil_top: null,
    max_alt: 30,
    max_i: 1,
    popularity: 10,
  };
  const opts = { minalt: 25, moon_aware: false, filters: { broadband: true } };
  const ctx = night(-10);
  const r = rank_entry(e, ctx, opts);
  assert.deepEqual(r.best, [1, 4]);
  assert.ok(Math.abs(r.hours - 0.3) < 1e-9);
  assert.ok(Math.abs(r.lost_obst - 0.3) < 1e-9);
  assert.ok(Math.abs(r.lost_alt - 0.1) < 1e-9);
  assert.match(why_line(r, e, ctx, opts), /lost 0\.3 h behind the obstruction at az 250/);
  // A full Moon close by costs the broadband samples near it when ranking is Moon-aware.
  const moon_ctx = night(30);
  const aware = rank_entry(e, moon_ctx, { ...opts, moon_aware: true });
  const plain = rank_entry(e, moon_ctx, opts);
  assert.ok(aware.hours < plain.hours);
  assert.match(why_line(aware, e, moon_ctx, { ...opts, moon_aware: true }), /to the Moon .* at 100 % \(broadband needs 100°\)/);
});
