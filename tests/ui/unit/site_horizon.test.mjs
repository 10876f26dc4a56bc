import { test } from 'node:test';
import assert from 'node:assert/strict';
import { planning_zone, site_panorama, site_choice, FLAT_HORIZON } from '../../../static/js/site_horizon.js';
import { zone_label } from '../../../static/js/time.js';

const state = (site, extra = {}) => ({
  sites: [site, { id: 9, name: 'Other', timezone: null, pano_id: null }],
  active_site_id: site.id,
  timezone: 'Europe/Berlin',
  panoramas: [{ id: 'trees', name: 'Trees' }],
  ...extra,
});

test("the plan uses the site's own zone, else the display zone, else the computer's", () => {
  const cases = [
    [{ id: 1, timezone: 'Australia/Sydney' }, {}, 'Australia/Sydney'],
    [{ id: 1, timezone: null }, {}, 'Europe/Berlin'],
    [{ id: 1, timezone: 'Mars/Olympus' }, {}, 'Europe/Berlin'], // unknown to the engine
    [{ id: 1, timezone: null }, { timezone: '' }, ''],
  ];
  for (const [site, extra, want] of cases) assert.equal(planning_zone(state(site, extra)), want, JSON.stringify(site));
});

test("the horizon is the site's panorama; none, or one that is gone, is flat", () => {
  assert.equal(site_panorama(state({ id: 1, pano_id: 'trees' })).name, 'Trees');
  assert.equal(site_panorama(state({ id: 1, pano_id: null })), null);
  assert.equal(site_panorama(state({ id: 1, pano_id: 'deleted' })), null);
  assert.match(FLAT_HORIZON, /^[^A-Za-z0-9]/, 'never a panorama id');
  // Choosing a site brings its horizon ('' leaves no panorama in use).
  assert.deepEqual(site_choice(state({ id: 1, pano_id: 'trees' }), 1), { active_site_id: 1, active_pano_id: 'trees' });
  assert.deepEqual(site_choice(state({ id: 1, pano_id: 'trees' }), 9), { active_site_id: 9, active_pano_id: '' });
});

test('a time axis names its zone with the offset in force', () => {
  const jan = Date.UTC(2024, 0, 15, 20);
  assert.equal(zone_label('Australia/Sydney', jan), 'Australia/Sydney (UTC+11)');
  assert.equal(zone_label('America/St_Johns', jan), 'America/St_Johns (UTC−3:30)');
  assert.equal(zone_label('UTC', jan), 'UTC (UTC)');
});
