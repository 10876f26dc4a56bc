import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parse_size, format_size, fov_arcmin, frame_fit, image_scale, format_scale } from '../../../static/js/sizes.js';

test('catalogue sizes parse into long and short axes', () => {
  const cases = [
    ['6x4', { major: 6, minor: 4 }],
    ['16', { major: 16, minor: 16 }],
    ['2.7x1.8', { major: 2.7, minor: 1.8 }],
    ['4 × 9', { major: 9, minor: 4 }],
    ['', null],
    [null, null],
    ['big', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(parse_size(text), want, String(text));
  assert.equal(format_size({ major: 6, minor: 4 }, 'arcsec'), '360 × 240″');
  assert.equal(format_size({ major: 90, minor: 90 }, 'deg'), '1.5°');
});

test('fields of view match the server formula and framing says when a mosaic is needed', () => {
  assert.equal(fov_arcmin(250, 5.57), 76.6);
  assert.equal(fov_arcmin(250, 3.13), 43.0);
  assert.equal(fov_arcmin(400, 23.5), 201.9);
  assert.equal(fov_arcmin(0, 23.5), null);
  const rig = { fov_w: 76.6, fov_h: 43 };
  assert.equal(frame_fit({ major: 85, minor: 60 }, rig).label, 'mosaic 2×2');
  assert.equal(frame_fit({ major: 6, minor: 4 }, rig).fits, true);
  // Orientation does not matter: a tall rig frames a wide object the same way.
  assert.deepEqual(frame_fit({ major: 70, minor: 40 }, { fov_w: 43, fov_h: 76.6 }), frame_fit({ major: 70, minor: 40 }, rig));
});

test('image scale in arcseconds per pixel needs a pixel size and a focal length', () => {
  const cases = [
    [3.76, 250, '3.10″/px'],
    [3.76, 2032 * 0.63, '0.61″/px'],
    [2.9, 400, '1.50″/px'],
  ];
  for (const [pixel, focal, want] of cases) assert.equal(format_scale(image_scale(pixel, focal)), want, `${pixel} µm at ${focal} mm`);
  for (const [pixel, focal] of [[null, 250], [0, 250], [3.76, 0], [undefined, undefined]]) assert.equal(image_scale(pixel, focal), null);
});
