import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CAMERAS, TELESCOPES, telescope_choices } from '../../../static/js/equipment.js';

test('camera sensors carry the published imaging areas and pixel sizes', () => {
  const by_chip = (chip) => CAMERAS.find((c) => c.name.startsWith(chip));
  const cases = [
    ['IMX571', 23.49, 15.7, 3.76],
    ['IMX455', 36.01, 24.02, 3.76],
    ['IMX533', 11.31, 11.31, 3.76],
    ['IMX585', 11.14, 6.26, 2.9],
    ['IMX294', 19.19, 13.07, 4.63],
    ['IMX183', 13.19, 8.81, 2.4],
    ['IMX462', 5.61, 3.18, 2.9],
  ];
  for (const [chip, w, h, pixel] of cases) {
    const c = by_chip(chip);
    assert.deepEqual([c.sensor_w, c.sensor_h, c.pixel_um], [w, h, pixel], chip);
  }
  for (const c of CAMERAS) assert.ok(c.sensor_w >= c.sensor_h && c.pixel_um > 0 && c.pixel_um <= 100, c.name);
  assert.equal(new Set(CAMERAS.map((c) => c.name)).size, CAMERAS.length);
});

test('each telescope is offered natively and with each of its reducers', () => {
  const choices = telescope_choices([
    { name: 'C8', focal_mm: 2032, reducers: [0.63] },
    { name: '80 mm', focal_mm: 480, reducers: [0.8, 0.75] },
    { name: 'RASA 8', focal_mm: 400 },
  ]);
  assert.deepEqual(choices, [
    { name: 'C8', focal_mm: 2032 },
    { name: 'C8 + 0.63x reducer', focal_mm: 1280 },
    { name: '80 mm', focal_mm: 480 },
    { name: '80 mm + 0.8x reducer', focal_mm: 384 },
    { name: '80 mm + 0.75x reducer', focal_mm: 360 },
    { name: 'RASA 8', focal_mm: 400 },
  ]);
  assert.equal(telescope_choices().length, TELESCOPES.length + TELESCOPES.reduce((n, t) => n + (t.reducers?.length || 0), 0));
});
