import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  mosaic_panels,
  mosaic_extent,
  panels_needed,
  best_angle,
  mosaic_problem,
  mosaic_csv,
} from '../../../static/js/mosaic.js';

// An independent calculation with vectors and rotation matrices: the frame's unit vectors on the
// sphere at the centre (towards east and north), turned about the line of sight by the position
// angle, and the panel's point on the tangent plane pushed back onto the sphere by normalising.
const R = Math.PI / 180;
const unit = (ra_deg, dec_deg) => [Math.cos(dec_deg * R) * Math.cos(ra_deg * R), Math.cos(dec_deg * R) * Math.sin(ra_deg * R), Math.sin(dec_deg * R)];
const add = (a, b, k = 1) => a.map((v, i) => v + k * b[i]);
const norm = (a) => {
  const l = Math.hypot(...a);
  return a.map((v) => v / l);
};
// Rotation of v about the axis k by angle a (Rodrigues' formula as a matrix product).
function rotate(v, k, a) {
  const [x, y, z] = k;
  const c = Math.cos(a);
  const s = Math.sin(a);
  const t = 1 - c;
  const m = [
    [t * x * x + c, t * x * y - s * z, t * x * z + s * y],
    [t * x * y + s * z, t * y * y + c, t * y * z - s * x],
    [t * x * z - s * y, t * y * z + s * x, t * z * z + c],
  ];
  return m.map((row) => row[0] * v[0] + row[1] * v[1] + row[2] * v[2]);
}
function expected_centres({ ra_hours, dec_deg, fov_w, fov_h, rows, cols, overlap_pct, angle_deg }) {
  const c = unit(ra_hours * 15, dec_deg);
  const east = norm([-Math.sin(ra_hours * 15 * R), Math.cos(ra_hours * 15 * R), 0]);
  const north = [-Math.sin(dec_deg * R) * Math.cos(ra_hours * 15 * R), -Math.sin(dec_deg * R) * Math.sin(ra_hours * 15 * R), Math.cos(dec_deg * R)];
  // The frame's right is west at angle 0; turning by the position angle goes from north to east,
  // which is a turn about the line of sight pointing outwards from the observer's eye (-c).
  const up = rotate(north, c, -angle_deg * R);
  const right = rotate(east.map((v) => -v), c, -angle_deg * R);
  const keep = 1 - overlap_pct / 100;
  const out = [];
  for (let r = 0; r < rows; r++)
    for (let k = 0; k < cols; k++) {
      // Offsets in the tangent plane (in radians of the plane), back onto the sphere.
      const x = (((k - (cols - 1) / 2) * fov_w * keep) / 60) * R;
      const y = ((((rows - 1) / 2 - r) * fov_h * keep) / 60) * R;
      const p = norm(add(add(c, right, x), up, y));
      let ra = Math.atan2(p[1], p[0]) / R / 15;
      if (ra < 0) ra += 24;
      out.push({ ra_hours: ra, dec_deg: Math.asin(p[2]) / R });
    }
  return out;
}

// Angular distance in arcseconds, robust across RA 0h.
const sep_arcsec = (a, b) => {
  const u = unit(a.ra_hours * 15, a.dec_deg);
  const v = unit(b.ra_hours * 15, b.dec_deg);
  return (Math.atan2(Math.hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]), u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / R) * 3600;
};

test('panel centres agree with a calculation on the sphere, near the pole and across RA 0h', () => {
  const cases = [
    { what: 'M31 at 40°, 2 x 3', ra_hours: 0.7123, dec_deg: 41.27, fov_w: 201.9, fov_h: 134.1, rows: 2, cols: 3, overlap_pct: 10, angle_deg: 40 },
    { what: 'across RA 0h', ra_hours: 23.98, dec_deg: 10, fov_w: 300, fov_h: 200, rows: 3, cols: 4, overlap_pct: 15, angle_deg: 0 },
    { what: 'across RA 0h, turned', ra_hours: 0.01, dec_deg: -30, fov_w: 300, fov_h: 200, rows: 2, cols: 2, overlap_pct: 20, angle_deg: 117.5 },
    { what: 'near the north pole', ra_hours: 2.53, dec_deg: 89.26, fov_w: 180, fov_h: 120, rows: 3, cols: 3, overlap_pct: 10, angle_deg: 25 },
    { what: 'at the south pole', ra_hours: 0, dec_deg: -90, fov_w: 120, fov_h: 80, rows: 2, cols: 2, overlap_pct: 0, angle_deg: 300 },
    { what: 'wide field, 10 x 10', ra_hours: 12, dec_deg: 60, fov_w: 600, fov_h: 400, rows: 10, cols: 10, overlap_pct: 25, angle_deg: 73 },
  ];
  for (const c of cases) {
    const got = mosaic_panels(c);
    const want = expected_centres(c);
    assert.equal(got.length, c.rows * c.cols, c.what);
    got.forEach((p, i) => {
      assert.ok(p.ra_hours >= 0 && p.ra_hours < 24, `${c.what}: RA ${p.ra_hours} in 0-24 h`);
      assert.ok(sep_arcsec(p, want[i]) < 0.01, `${c.what}: panel ${i} off by ${sep_arcsec(p, want[i])}″`);
    });
  }
});

test('a 1 x 1 mosaic is the object itself; panels sit one overlapped field apart; the top is north at 0°', () => {
  const base = { ra_hours: 5.5, dec_deg: 0, fov_w: 120, fov_h: 60, overlap_pct: 20 };
  const [one] = mosaic_panels({ ...base, rows: 1, cols: 1, angle_deg: 33 });
  assert.ok(sep_arcsec(one, base) < 1e-6);
  const [top, bottom] = mosaic_panels({ ...base, rows: 2, cols: 1, angle_deg: 0 });
  assert.ok(top.dec_deg > bottom.dec_deg);
  assert.ok(Math.abs(sep_arcsec(top, bottom) - 48 * 60) < 1);
  // Turned by 90°, the top points east: the first row has the larger RA.
  const [east, west] = mosaic_panels({ ...base, rows: 2, cols: 1, angle_deg: 90 });
  assert.ok(east.ra_hours > west.ra_hours);
  assert.deepEqual(mosaic_extent({ fov_w: 120, fov_h: 60, rows: 2, cols: 3, overlap_pct: 20 }), { w: 312, h: 108 });
});

test('panels needed follow the angle: M31 fits one frame turned along its long axis', () => {
  const m31 = { major: 178, minor: 63, pa_deg: 35 };
  const rig = { fov_w: 201.9, fov_h: 134.1, overlap_pct: 10 };
  const cases = [
    [0, { cols: 1, rows: 2, panels: 2 }],
    [125, { cols: 1, rows: 1, panels: 1 }],
    [35, { cols: 1, rows: 2, panels: 2 }],
  ];
  for (const [angle, want] of cases) assert.deepEqual(panels_needed(m31, rig, angle), want, `at ${angle}°`);
  const best = best_angle(m31, rig);
  assert.equal(best.panels, 1);
  // Unknown angle: the object counts as a circle of its long axis, whatever the turn.
  assert.deepEqual(panels_needed({ major: 150, minor: 40, pa_deg: null }, rig, 77), { cols: 1, rows: 2, panels: 2 });
  // Without overlap a mosaic just as long as the object still counts whole panels.
  assert.deepEqual(panels_needed({ major: 400, minor: 100, pa_deg: 90 }, { fov_w: 200, fov_h: 100, overlap_pct: 0 }, 0), { cols: 2, rows: 1, panels: 2 });
});

test('mosaics beyond 10 x 10 and odd overlaps are refused with a message', () => {
  for (const [rows, cols, overlap] of [[11, 1, 10], [1, 11, 10], [0, 2, 10], [2.5, 2, 10], [2, 2, -1], [2, 2, 95], [2, 2, NaN]])
    assert.match(mosaic_problem(rows, cols, overlap), /10 × 10|overlap/, `${rows} x ${cols}, ${overlap} %`);
  assert.match(mosaic_problem(11, 1, 10), /10 × 10 panels at most/);
  assert.equal(mosaic_problem(10, 10, 0), null);
});

test('the CSV names each panel with decimal and sexagesimal J2000 centres', () => {
  const csv = mosaic_csv([
    { row: 1, col: 1, ra_hours: 23.99999, dec_deg: -0.5 },
    { row: 1, col: 2, ra_hours: 0.0125, dec_deg: 89.99 },
  ]);
  assert.equal(
    csv,
    'panel,row,col,ra_hours,dec_deg,ra_hms,dec_dms\r\n' +
      'R1C1,1,1,23.99999,-0.50000,00h00m00.0s,"-00°30\'00"""\r\n' +
      'R1C2,1,2,0.01250,89.99000,00h00m45.0s,"+89°59\'24"""\r\n',
  );
});
