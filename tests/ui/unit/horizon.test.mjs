import { test } from 'node:test';
import assert from 'node:assert/strict';
import { az_of_x, x_of_az, alt_of_y, profiles, parse_horizon_text, horizon_text, offset_for_north, edges_for_level } from '../../../static/js/horizon.js';

const FULL = { az_offset: 0, fov: 360, alt_top: 60, alt_bottom: 0 };
const close = (a, b, eps = 1e-9) => Math.abs(a - b) < eps;

test('picture x and azimuth map both ways, wrapping past north', () => {
  const wrap = { az_offset: 300, fov: 120, alt_top: 30, alt_bottom: -10 };
  const cases = [
    // [calibration, x, azimuth]
    [FULL, 0, 0],
    [FULL, 0.25, 90],
    [FULL, 0.5, 180],
    [wrap, 0, 300],
    [wrap, 0.5, 0], // the middle of a 120-degree photo looking north
    [wrap, 0.75, 30],
  ];
  for (const [cal, x, az] of cases) {
    assert.ok(close(az_of_x(x, cal), az), `az_of_x(${x})`);
    assert.ok(close(x_of_az(az, cal), x), `x_of_az(${az})`);
  }
  assert.ok(close(az_of_x(1, FULL), 0), 'the right edge of a full circle is north again');
  assert.ok(close(x_of_az(60, wrap), 1), 'right edge');
  assert.equal(x_of_az(61, wrap), null, 'off the picture to the right');
  assert.equal(x_of_az(299, wrap), null, 'off the picture to the left');
  assert.ok(close(alt_of_y(0.25, wrap), 20));
  assert.ok(close(az_of_x(0.5, { ...wrap, az_offset: offset_for_north(0.5, 120) }), 0), 'click north');
  const lv = edges_for_level(0.5, 0, FULL);
  assert.ok(close(lv.alt_top, 30) && close(lv.alt_bottom, -30), 'click the horizon keeps the span');
});

const flat = (v) => new Array(720).fill(v);

test('profiles from strokes of both paint modes', () => {
  const skyline = { v: 1, tool: 'skyline', pts: [[0, 0.5], [1, 0.5]] };
  const overhang = { v: 1, tool: 'overhang', pts: [[0, 0.25], [1, 0.25]] };
  const cases = [
    ['nothing painted', [], 'obstacle', [], []],
    ['skyline blocks below', [skyline], 'obstacle', flat(30), []],
    ['overhang blocks above', [overhang], 'obstacle', [], flat(45)],
    ['both leave the band between', [skyline, overhang], 'obstacle', flat(30), flat(45)],
    ['open sky painted above the skyline', [{ v: 1, tool: 'rect', x0: 0, y0: 0, x1: 1, y1: 0.5 }], 'sky', flat(30), []],
    ['the skyline in sky mode opens the sky above it', [skyline], 'sky', flat(30), []],
    ['the eraser undoes the brush', [{ v: 1, tool: 'rect', x0: 0, y0: 0.5, x1: 1, y1: 1 }, { v: 1, tool: 'erase', pts: [[0, 0.75], [1, 0.75]], r: 0.5, aspect: 6 }], 'obstacle', [], []],
  ];
  for (const [name, strokes, mode, profile, top] of cases) {
    const got = profiles(strokes, FULL, mode);
    assert.deepEqual(got.profile, profile, `${name}: profile`);
    assert.deepEqual(got.profile_top, top, `${name}: profile_top`);
  }
});

test('bins outside a partial photo stay open, and numeric blocks wrap past north', () => {
  const cal = { az_offset: 150, fov: 60, alt_top: 40, alt_bottom: 0 };
  const { profile } = profiles([{ v: 1, tool: 'rect', x0: 0, y0: 0.5, x1: 1, y1: 1 }], cal, 'obstacle');
  assert.equal(profile.length, 720);
  assert.equal(profile[299], -90); // 149.5 degrees: left of the photo
  assert.equal(profile[300], 20); // 150 degrees: first bin of the photo
  assert.equal(profile[419], 20); // 209.5 degrees
  assert.equal(profile[420], -90);
  const blocks = profiles([{ v: 1, tool: 'block', alt: 25, az0: 350, az1: 10 }], FULL, 'obstacle').profile;
  assert.deepEqual([blocks[699], blocks[700], blocks[719], blocks[0], blocks[19], blocks[20]], [-90, 25, 25, 25, 25, -90]);
  const cover = profiles([{ v: 1, tool: 'cover', alt: 70, az0: 0, az1: 90 }], FULL, 'obstacle');
  assert.equal(cover.profile.length, 0);
  assert.equal(cover.profile_top[10], 70);
  assert.equal(cover.profile_top[400], 90);
});

test('profiles are rounded to a tenth of a degree', () => {
  const cal = { az_offset: 0, fov: 360, alt_top: 33.333, alt_bottom: 0 };
  const { profile } = profiles([{ v: 1, tool: 'skyline', pts: [[0, 0.5], [1, 0.5]] }], cal, 'obstacle');
  assert.ok(profile.every((v) => Math.round(v * 10) / 10 === v));
});

test('horizon text files in the separators users have', () => {
  const text = [
    '# exported from another planner',
    'az alt',
    '0 10',
    '90,20.5',
    '180, 30',
    '200;12,5',
    '270\t5,5',
    '// trailing comment',
    '',
    'garbage line',
  ].join('\r\n');
  const { points, skipped } = parse_horizon_text(text);
  assert.deepEqual(points, [[0, 10], [90, 20.5], [180, 30], [200, 12.5], [270, 5.5]]);
  assert.equal(skipped, 2);
  // Points become a profile by interpolation, wrapping from 270 back to 360.
  const { profile } = profiles([{ v: 1, tool: 'points', pts: points }], FULL, 'obstacle');
  assert.equal(profile[0], 10);
  assert.equal(profile[90], 15.3); // 45 degrees: half way from 10 to 20.5
  assert.equal(profile[630], 7.8); // 315 degrees: half way from 5.5 to 10
  // Export and import give the same profile back.
  const again = parse_horizon_text(horizon_text(profile)).points;
  assert.deepEqual(profiles([{ v: 1, tool: 'points', pts: again }], FULL, 'obstacle').profile, profile);
});
