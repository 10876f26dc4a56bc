import { test } from 'node:test';
import assert from 'node:assert/strict';
import { plan_night, move_edge, altitude_at, ra_text, dec_text, plan_rows, plan_csv, plan_text } from '../../../static/js/plan.js';

// Times in minutes after 18:00 UTC of 2024-01-15, as ms.
const T0 = Date.UTC(2024, 0, 15, 18, 0);
const at = (min) => T0 + min * 60000;
const minutes = (ms) => Math.round((ms - T0) / 60000);
const target = (id, from, to) => ({ id, start: at(from), end: at(to) });
const shape = (slots) => slots.map((s) => [s.id, minutes(s.start), minutes(s.end)]);

// Every slot inside its window, at least the minimum long, none overlapping, each target once.
function check_plan(slots, targets, min_slot) {
  const seen = new Set();
  for (let i = 0; i < slots.length; i++) {
    const s = slots[i];
    const t = targets.find((x) => x.id === s.id);
    assert.ok(s.start >= t.start && s.end <= t.end, `${s.id} outside its window`);
    assert.ok(s.end - s.start >= min_slot * 60000 - 1e-6, `${s.id} shorter than the minimum`);
    if (i) assert.ok(slots[i - 1].end <= s.start, `${slots[i - 1].id} overlaps ${s.id}`);
    assert.ok(!seen.has(s.id));
    seen.add(s.id);
  }
}

test('small nights: greedy in ranking order, grown into the free time', () => {
  const cases = [
    { name: 'empty', targets: [], want: [] },
    { name: 'one target takes its whole window', targets: [target('a', 60, 300)], want: [['a', 60, 300]] },
    {
      name: 'disjoint windows each kept whole',
      targets: [target('a', 0, 120), target('b', 200, 400)],
      want: [['a', 0, 120], ['b', 200, 400]],
    },
    {
      name: 'the same window: the better target keeps the middle, the other the longer free side',
      targets: [target('a', 0, 240), target('b', 0, 240)],
      want: [['b', 0, 105], ['a', 105, 240]],
    },
    {
      name: 'overlapping windows: the shared time split at the middle of the gap',
      targets: [target('a', 0, 300), target('b', 200, 500)],
      want: [['a', 0, 250], ['b', 250, 500]],
    },
    {
      name: 'a window shorter than the minimum is left out',
      targets: [target('a', 0, 300), target('short', 100, 120)],
      min: 30,
      want: [['a', 0, 300]],
    },
    {
      name: 'a target squeezed out by better ones is left out',
      targets: [target('a', 0, 40), target('b', 40, 80), target('c', 10, 70)],
      min: 30,
      want: [['a', 0, 40], ['b', 40, 80]],
    },
    {
      name: 'a wide window of a lower-ranked target: it gets the middle of its free side',
      targets: [target('a', 100, 200), target('b', 0, 400)],
      want: [['a', 100, 175], ['b', 175, 400]],
    },
    {
      name: 'the night shared by the number of targets asked for, the best in the middle',
      targets: [target('a', 0, 600), target('b', 0, 600)],
      max: 2,
      want: [['b', 0, 150], ['a', 150, 600]],
    },
    {
      name: 'at most max_targets',
      targets: [target('a', 0, 100), target('b', 100, 200), target('c', 200, 300)],
      max: 2,
      want: [['a', 0, 100], ['b', 100, 200]],
    },
  ];
  for (const c of cases) {
    const min = c.min ?? 30;
    const slots = plan_night(c.targets, { min_slot_min: min, max_targets: c.max ?? Infinity });
    check_plan(slots, c.targets, min);
    assert.deepEqual(shape(slots), c.want, c.name);
  }
});

test('thirty targets with random windows: never outside a window, never overlapping', () => {
  let seed = 7;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  for (let night = 0; night < 50; night++) {
    // Windows on whole minutes give slots on whole minutes.
    const targets = [];
    for (let i = 0; i < 30; i++) {
      const a = Math.floor(rand() * 600);
      targets.push(target(`t${i}`, a, a + Math.floor(rand() * 300)));
    }
    const min = 15 + Math.floor(rand() * 45);
    const slots = plan_night(targets, { min_slot_min: min });
    check_plan(slots, targets, min);
    for (const s of slots) assert.ok(s.start % 60000 === 0 && s.end % 60000 === 0);
  }
});

test('dragging an edge stays inside the window, clear of the neighbours and the minimum', () => {
  const targets = [target('a', 0, 200), target('b', 100, 400)];
  const slots = plan_night(targets);
  assert.deepEqual(shape(slots), [['a', 0, 175], ['b', 175, 400]]);
  const cases = [
    [0, 'end', 120, [['a', 0, 120], ['b', 175, 400]]],
    [0, 'end', 250, [['a', 0, 175], ['b', 175, 400]]], // the neighbour holds it
    [0, 'end', 10, [['a', 0, 30], ['b', 175, 400]]], // the minimum holds it
    [0, 'start', -50, [['a', 0, 175], ['b', 175, 400]]], // the window holds it
    [1, 'start', 150, [['a', 0, 175], ['b', 175, 400]]], // the neighbour holds it
    [1, 'start', 190, [['a', 0, 175], ['b', 190, 400]]],
    [1, 'end', 500, [['a', 0, 175], ['b', 175, 400]]],
    [1, 'end', 300, [['a', 0, 175], ['b', 175, 300]]],
  ];
  for (const [i, edge, t, want] of cases) assert.deepEqual(shape(move_edge(slots, i, edge, at(t))), want, `${i} ${edge} ${t}`);
  // Time freed by one slot can be taken by the next, as far as its window goes.
  const freed = move_edge(slots, 0, 'end', at(80));
  assert.deepEqual(shape(move_edge(freed, 1, 'start', at(60))), [['a', 0, 80], ['b', 100, 400]]);
});

test('coordinates in sexagesimal, rounding carried', () => {
  const cases = [
    [ra_text(5.5), '05h30m00.0s'],
    [ra_text(0.71231), '00h42m44.3s'],
    [ra_text(23.999999), '00h00m00.0s'],
    [dec_text(-5.25), "-05°15'00\""],
    [dec_text(41.26917), "+41°16'09\""],
    [dec_text(-0.0001), "-00°00'00\""],
    [dec_text(89.99999), "+90°00'00\""],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
  assert.equal(altitude_at([0, 10, 20], [10, 30, 20], 5), 20);
  assert.equal(altitude_at([0, 10, 20], [10, 30, 20], 25), 20);
});

test('exports: CSV with local and UTC times, a plain observing list', () => {
  const slots = plan_night([target('m31', 60, 180), target('x', 180, 240)]);
  const info = (id) =>
    id === 'm31'
      ? { name: 'Andromeda Galaxy', ra_hours: 0.71231, dec_deg: 41.26917, times: [at(0), at(300)], alt: [30, 60] }
      : { name: '=HYPERLINK("x"), "evil"', ra_hours: 5.5, dec_deg: -5.25, times: [at(0), at(300)], alt: [50, 20] };
  const rows = plan_rows(slots, info);
  const csv = plan_csv(rows, 'Europe/Berlin').split('\r\n');
  assert.equal(csv[0], 'name,ra_hours,dec_deg,ra_hms,dec_dms,start_local,end_local,start_utc,end_utc,usable_min,alt_start_deg,alt_end_deg');
  assert.equal(csv[1], `Andromeda Galaxy,0.71231,41.26917,00h42m44.3s,"+41°16'09""",2024-01-15 20:00,2024-01-15 22:00,2024-01-15T19:00:00Z,2024-01-15T21:00:00Z,120,36.0,48.0`);
  assert.ok(csv[2].startsWith(`"'=HYPERLINK(""x""), ""evil""",5.50000,-5.25000,`), csv[2]);
  assert.equal(csv[3], '');
  const text = plan_text(rows, 'Europe/Berlin', { title: 'Plan for Mon 15 Jan 2024' }).split('\n');
  assert.deepEqual(text.slice(0, 6), [
    'Plan for Mon 15 Jan 2024',
    "Times on the site's clock (UTC+01:00)",
    '',
    '1. 20:00-22:00  Andromeda Galaxy  (120 min)',
    '   RA 00h42m44.3s  Dec +41°16\'09"  (J2000: 0.7123 h, 41.2692°)',
    '   altitude 36° at start, 48° at end',
  ]);
});
