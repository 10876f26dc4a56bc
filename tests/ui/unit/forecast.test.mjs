import { test } from 'node:test';
import assert from 'node:assert/strict';
import { night_hours, mean_cover, cover_level, hour_text, night_text } from '../../../static/js/forecast.js';

const T0 = Date.parse('2024-01-15T00:00:00Z');
const H = 3600000;
const iso = (ms) => new Date(ms).toISOString().slice(0, 19);
// Hours from T0, total cover as given.
const forecast = (covers) => ({ site_id: 1, hours: covers.map((c, i) => ({ time: iso(T0 + i * H), cloud_cover: c, cloud_low: 1, cloud_mid: 2, cloud_high: 3, humidity: 90, dew_point: -1.5, wind_speed: 12.4 })) });

test('hours are cut to the night and placed as fractions of it', () => {
  const f = forecast([0, 10, 20, 30, 40]);
  // From 00:30 to 03:00: half of hour 0, hours 1 and 2 whole.
  const cells = night_hours(f, T0 + H / 2, T0 + 3 * H);
  assert.deepEqual(
    cells.map((c) => [c.hour.cloud_cover, c.start, +c.x.toFixed(3), +c.w.toFixed(3)]),
    [
      [0, T0, 0, 0.2],
      [10, T0 + H, 0.2, 0.4],
      [20, T0 + 2 * H, 0.6, 0.4],
    ],
  );
  assert.deepEqual(night_hours(f, T0 + 10 * H, T0 + 12 * H), []);
  assert.deepEqual(night_hours(null, T0, T0 + H), []);
  assert.deepEqual(night_hours(f, T0 + H, T0 + H), []);
});

test('a night has a mean cover only when the forecast has figures for all of it', () => {
  const f = forecast([0, 100, 50, null, 20]);
  const cases = [
    ['two whole hours', T0, T0 + 2 * H, 50],
    ['weighted by time', T0 + H / 2, T0 + 2 * H, 200 / 3],
    ['an hour without a figure', T0 + 2 * H, T0 + 4 * H, null],
    ['past the forecast', T0 + 4 * H, T0 + 6 * H, null],
    ['before the forecast', T0 - H, T0 + H, null],
  ];
  for (const [name, from, to, want] of cases) {
    const got = mean_cover(f, from, to);
    if (want === null) assert.equal(got, null, name);
    else assert.ok(Math.abs(got - want) < 1e-9, `${name}: ${got}`);
  }
});

test('cover levels and words', () => {
  for (const [pct, level] of [[0, 'clear'], [29.9, 'clear'], [30, 'partly'], [69.9, 'partly'], [70, 'cloudy'], [100, 'cloudy'], [null, 'unknown']]) assert.equal(cover_level(pct), level, String(pct));
  const hour = forecast([42]).hours[0];
  assert.equal(hour_text(hour, '21:00'), '21:00: cloud 42 % (low 1 %, mid 2 %, high 3 %), humidity 90 %, dew point -1.5 °C, wind 12 km/h');
  assert.equal(hour_text({ time: iso(T0), cloud_cover: null }, '01:00'), '01:00: cloud — (low —, mid —, high —), humidity —, dew point —, wind —');
  assert.equal(night_text(forecast([10, 80]), T0, T0 + 2 * H), 'Forecast: partly cloudy, 10–80 % cloud, 45 % on average.');
  assert.equal(night_text(forecast([10, 80]), T0 + 5 * H, T0 + 6 * H), '');
});
