import { test } from 'node:test';
import assert from 'node:assert/strict';
import { row_layout, row_top, row_height, visible_range } from '../../../static/js/virtual_rows.js';

// The library's mix: an object, its sessions and their frames.
const MIXED = [66, 46, 58, 58, 46, 58]; // tops 0 66 112 170 228 274, 332 in all
const mixed = () => row_layout(MIXED.length, (i) => MIXED[i]);

// Rows that overlap [y0, y1), the slow way.
function overlapping(heights, y0, y1) {
  let first = heights.length;
  let last = 0;
  let top = 0;
  heights.forEach((h, i) => {
    if (top < y1 && top + h > y0) {
      first = Math.min(first, i);
      last = i + 1;
    }
    top += h;
  });
  return first < last ? [first, last] : null;
}

test('the rows in a band of the list, for one height and for mixed heights', () => {
  const fixed = row_layout(100, 44); // 4400 px
  const cases = [
    [fixed, 0, 500, [0, 12], 'the top of the list'],
    [fixed, 44, 88, [1, 2], 'a band on row edges takes no neighbour'],
    [fixed, 43, 89, [0, 3], 'a pixel into a neighbour takes it'],
    [fixed, -176, 300, [0, 7], 'overscan above the first row'],
    [fixed, 4300, 4800, [97, 100], 'the last rows'],
    [fixed, 5000, 6000, [100, 100], 'below the end'],
    [row_layout(0, 44), 0, 600, [0, 0], 'no rows, one height'],
    [mixed(), 0, 66, [0, 1], 'the first row exactly'],
    [mixed(), 65, 67, [0, 2], 'across an edge'],
    [mixed(), 112, 170, [2, 3], 'one row in the middle'],
    [mixed(), 100, 200, [1, 4], 'rows cut at both ends'],
    [mixed(), -400, 10, [0, 1], 'overscan above the first row'],
    [mixed(), 300, 1000, [5, 6], 'the last row'],
    [mixed(), 332, 900, [6, 6], 'below the end'],
    [row_layout(0, (i) => MIXED[i]), -400, 600, [0, 0], 'no rows, mixed heights'],
  ];
  for (const [layout, y0, y1, want, what] of cases) assert.deepEqual(visible_range(layout, y0, y1), want, what);
});

test('row edges and bands agree with a row-by-row walk', () => {
  const heights = [58, 58, 66, 46, 46, 46, 58, 66, 58, 46];
  const layout = row_layout(heights.length, (i) => heights[i]);
  let top = 0;
  heights.forEach((h, i) => {
    assert.equal(row_top(layout, i), top, `top of row ${i}`);
    assert.equal(row_height(layout, i), h, `height of row ${i}`);
    top += h;
  });
  assert.equal(layout.total, top);
  // One height given as a number takes the arithmetic path, given as a function the summed one.
  const same = Array(12).fill(46);
  const lists = [
    [heights, layout, 'mixed'],
    [same, row_layout(same.length, 46), 'one height'],
    [same, row_layout(same.length, () => 46), 'one height, summed'],
  ];
  for (let y0 = -100; y0 < 700; y0 += 7) {
    for (const span of [1, 45, 46, 47, 300]) {
      for (const [hs, lay, what] of lists) {
        const [first, last] = visible_range(lay, y0, y0 + span);
        const walk = overlapping(hs, y0, y0 + span);
        if (walk) assert.deepEqual([first, last], walk, `${what} [${y0}, ${y0 + span})`);
        else assert.equal(first, last, `${what} [${y0}, ${y0 + span}) draws nothing`);
      }
    }
  }
});
