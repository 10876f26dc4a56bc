// Framing geometry: a rig's field turned by an angle, a mosaic of panels around the object, the
// panel centres on the sky and how many panels the object needs. DOM-free.
//
// Angles of the frame and of the object's long axis are position angles: degrees from north
// through east. A frame at angle 0 has its height along north; turning it by 90 points its top
// east. Offsets are worked out in the plane tangent to the sky at the object (x towards west as
// on a picture with north up and east left, y towards north) and carried back onto the sphere by
// the gnomonic projection, so panel centres stay right near the poles and across RA 0h.

import { ra_text, dec_text, csv_cell } from './plan.js';

export const MAX_PANELS_PER_SIDE = 10;
const D2R = Math.PI / 180;
const ARCMIN = D2R / 60;

// A refusal for a mosaic beyond 10 x 10 (or rows/columns that are no whole number from 1), or
// an overlap outside 0-90 %; null when the mosaic can be made.
export function mosaic_problem(rows, cols, overlap_pct) {
  for (const n of [rows, cols])
    if (!Number.isInteger(n) || n < 1 || n > MAX_PANELS_PER_SIDE)
      return `A mosaic has 1 to ${MAX_PANELS_PER_SIDE} rows and 1 to ${MAX_PANELS_PER_SIDE} columns (${MAX_PANELS_PER_SIDE} × ${MAX_PANELS_PER_SIDE} panels at most)`;
  if (!Number.isFinite(overlap_pct) || overlap_pct < 0 || overlap_pct > 90) return 'The overlap must be 0 to 90 %';
  return null;
}

// The step from one panel centre to the next, in arcminutes along the frame's width and height.
function steps(fov_w, fov_h, overlap_pct) {
  const keep = 1 - overlap_pct / 100;
  return { sx: fov_w * keep, sy: fov_h * keep };
}

// Panel offsets in the frame's own axes (arcminutes; x to the right, y up), row by row from the
// top left, before turning.
export function panel_offsets({ fov_w, fov_h, rows, cols, overlap_pct }) {
  const { sx, sy } = steps(fov_w, fov_h, overlap_pct);
  const out = [];
  for (let r = 0; r < rows; r++)
    for (let c = 0; c < cols; c++) out.push({ row: r + 1, col: c + 1, x: (c - (cols - 1) / 2) * sx, y: ((rows - 1) / 2 - r) * sy });
  return out;
}

// A frame offset turned by the angle: tangent-plane offsets in arcminutes, x towards west (right
// on a north-up picture), y towards north.
export function turn(x, y, angle_deg) {
  const a = angle_deg * D2R;
  const c = Math.cos(a);
  const s = Math.sin(a);
  return { x: x * c - y * s, y: x * s + y * c };
}

// The sky position of a tangent-plane offset (arcminutes towards west and north) from the centre
// (hours, degrees): the inverse gnomonic projection.
export function deproject(ra_hours, dec_deg, west_am, north_am) {
  const xi = -west_am * ARCMIN; // towards east
  const eta = north_am * ARCMIN;
  const d0 = dec_deg * D2R;
  const denom = Math.cos(d0) - eta * Math.sin(d0);
  const ra = ra_hours * 15 * D2R + Math.atan2(xi, denom);
  const dec = Math.atan2(Math.sin(d0) + eta * Math.cos(d0), Math.hypot(xi, denom));
  const hours = (((ra / D2R / 15) % 24) + 24) % 24;
  return { ra_hours: hours >= 24 ? 0 : hours, dec_deg: dec / D2R };
}

// Every panel of the mosaic with its centre in J2000, row by row from the top left of the frame.
export function mosaic_panels({ ra_hours, dec_deg, fov_w, fov_h, rows, cols, overlap_pct, angle_deg }) {
  return panel_offsets({ fov_w, fov_h, rows, cols, overlap_pct }).map((p) => {
    const t = turn(p.x, p.y, angle_deg);
    return { row: p.row, col: p.col, ...deproject(ra_hours, dec_deg, t.x, t.y) };
  });
}

// The mosaic's whole extent in arcminutes along the frame's width and height.
export function mosaic_extent({ fov_w, fov_h, rows, cols, overlap_pct }) {
  const { sx, sy } = steps(fov_w, fov_h, overlap_pct);
  return { w: fov_w + (cols - 1) * sx, h: fov_h + (rows - 1) * sy };
}

// The extent of the object's ellipse (major and minor axes in arcminutes, long axis at `pa_deg`,
// or a circle of the major axis when the angle is unknown) along a frame turned by `angle_deg`.
export function object_extent({ major, minor, pa_deg }, angle_deg) {
  if (pa_deg === null || pa_deg === undefined) return { w: major, h: major };
  const psi = (pa_deg - angle_deg) * D2R; // long axis from the frame's top
  const a = major / 2;
  const b = minor / 2;
  const c = Math.cos(psi);
  const s = Math.sin(psi);
  return { w: 2 * Math.hypot(a * s, b * c), h: 2 * Math.hypot(a * c, b * s) };
}

// Panels needed along one side for an extent, with fields of `fov` stepping by `step`.
const needed = (extent, fov, step) => (extent <= fov + 1e-9 ? 1 : Math.ceil((extent - fov) / step - 1e-9) + 1);

// How many columns and rows of the frame at this angle (with this overlap) cover the object.
export function panels_needed(object, { fov_w, fov_h, overlap_pct }, angle_deg) {
  const e = object_extent(object, angle_deg);
  const { sx, sy } = steps(fov_w, fov_h, overlap_pct);
  const cols = needed(e.w, fov_w, sx);
  const rows = needed(e.h, fov_h, sy);
  return { cols, rows, panels: cols * rows };
}

// The angle in 0-180 (a frame turned by 180 covers the same sky) at which the object needs the
// fewest panels, by whole degrees; the smallest such angle, with its count.
export function best_angle(object, frame) {
  let best = null;
  for (let a = 0; a < 180; a++) {
    const n = panels_needed(object, frame, a);
    if (!best || n.panels < best.panels) best = { angle_deg: a, ...n };
  }
  return best;
}

export const MOSAIC_CSV_HEADER = ['panel', 'row', 'col', 'ra_hours', 'dec_deg', 'ra_hms', 'dec_dms'];

// "R1C2" style panel names.
export const panel_name = (p) => `R${p.row}C${p.col}`;

// The panel centres as CSV (J2000), lines ending CRLF.
export function mosaic_csv(panels) {
  const lines = [MOSAIC_CSV_HEADER.join(',')];
  for (const p of panels)
    lines.push([panel_name(p), p.row, p.col, p.ra_hours.toFixed(5), p.dec_deg.toFixed(5), ra_text(p.ra_hours), dec_text(p.dec_deg)].map(csv_cell).join(','));
  return lines.join('\r\n') + '\r\n';
}
