import { test } from 'node:test';
import assert from 'node:assert/strict';
import { noon_offset, planning_date, offset_at, local_to_utc, shift_date, hhmm, duration_text } from '../../../static/js/time.js';

test('offset sent for a planning date is the one in force at local noon, across daylight-saving changes', () => {
  const cases = [
    ['Europe/Berlin', '2024-03-30', 60],
    ['Europe/Berlin', '2024-03-31', 120], // clocks went forward at 02:00 that morning
    ['Europe/Berlin', '2024-10-26', 120],
    ['Europe/Berlin', '2024-10-27', 60],
    ['America/New_York', '2024-03-09', -300],
    ['America/New_York', '2024-03-10', -240],
    ['America/New_York', '2024-11-03', -300],
    ['Australia/Sydney', '2024-04-06', 660],
    ['Australia/Sydney', '2024-04-07', 600], // southern autumn: back to standard time
    ['Asia/Kolkata', '2024-06-01', 330],
    ['UTC', '2024-06-01', 0],
  ];
  for (const [tz, date, want] of cases) assert.equal(noon_offset(date, tz), want, `${tz} ${date}`);
});

test('the planning date is today from local noon on and yesterday before it', () => {
  const cases = [
    ['2024-01-15T10:59:59Z', 'Europe/Berlin', '2024-01-14'], // 11:59:59 local
    ['2024-01-15T11:00:00Z', 'Europe/Berlin', '2024-01-15'], // 12:00 local
    ['2024-01-15T23:30:00Z', 'Europe/Berlin', '2024-01-15'], // 00:30 local on the 16th: still the 15th's night
    ['2024-03-01T04:00:00Z', 'America/New_York', '2024-02-29'], // 23:00 local on a leap day
    ['2024-03-01T16:59:00Z', 'America/New_York', '2024-02-29'], // 11:59 local on March 1st
    ['2024-03-01T17:00:00Z', 'America/New_York', '2024-03-01'],
  ];
  for (const [iso, tz, want] of cases) {
    assert.equal(planning_date(Date.parse(iso), tz), want, `${iso} ${tz}`);
  }
});

test('local wall times map to UTC with the offset of that instant', () => {
  assert.equal(new Date(local_to_utc('2024-03-31', 12, 0, 'Europe/Berlin')).toISOString(), '2024-03-31T10:00:00.000Z');
  assert.equal(new Date(local_to_utc('2024-03-30', 12, 0, 'Europe/Berlin')).toISOString(), '2024-03-30T11:00:00.000Z');
  assert.equal(offset_at(Date.parse('2024-07-01T00:00:00Z'), 'America/Los_Angeles'), -420);
  assert.equal(hhmm(Date.parse('2024-01-15T17:40:28Z'), 'Europe/Berlin'), '18:40');
  assert.equal(hhmm(Date.parse('2024-01-15T23:10:00Z'), 'Europe/Berlin'), '00:10');
});

test('date arithmetic and durations', () => {
  assert.equal(shift_date('2024-02-28', 1), '2024-02-29');
  assert.equal(shift_date('2024-03-01', -1), '2024-02-29');
  assert.equal(shift_date('2024-12-31', 1), '2025-01-01');
  assert.equal(duration_text(4.75), '4 h 45 m');
  assert.equal(duration_text(0.1), '6 m');
});
