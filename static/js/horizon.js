// Panorama calibration, painted strokes -> horizon profiles, and horizon text files. DOM-free.
//
// Calibration: `az_offset` is the azimuth at the picture's left edge, `fov` the azimuth span of its
// full width (growing to the right), `alt_top` / `alt_bottom` the altitudes of the top and bottom
// edges, linear in between. Strokes live in normalized picture coordinates (0..1), so a new
// calibration keeps them on the photo.
import { floor_mod } from './sky.js';

export const PROFILE_BINS = 720;
export const BIN_DEG = 0.5;
export const COLS_PER_DEG = 4;
export const NO_BLOCK = -90;
export const OPEN_TOP = 90;
export const STROKE_VERSION = 1;

export const az_of_x = (xn, cal) => floor_mod(cal.az_offset + cal.fov * xn, 360);

// Normalized x of an azimuth, or null when the picture does not show it.
export function x_of_az(az, cal) {
  const d = floor_mod(az - cal.az_offset, 360);
  if (cal.fov >= 360) return d / cal.fov;
  return d <= cal.fov ? d / cal.fov : null;
}

export const alt_of_y = (yn, cal) => cal.alt_top - (cal.alt_top - cal.alt_bottom) * yn;
export const y_of_alt = (alt, cal) => (cal.alt_top - alt) / (cal.alt_top - cal.alt_bottom);

// "Click north": the offset that puts azimuth 0 at normalized x.
export const offset_for_north = (xn, fov) => floor_mod(-fov * xn, 360);

// Altitudes of the edges that put altitude `alt` at normalized y, keeping the vertical span.
export function edges_for_level(yn, alt, cal) {
  const span = cal.alt_top - cal.alt_bottom;
  const top = alt + span * yn;
  return { alt_top: top, alt_bottom: top - span };
}

function polyline_y(pts, xn, pick) {
  let y = null;
  for (let k = 0; k + 1 < pts.length; k++) {
    const [x1, y1] = pts[k];
    const [x2, y2] = pts[k + 1];
    const lo = Math.min(x1, x2);
    const hi = Math.max(x1, x2);
    if (xn < lo || xn > hi) continue;
    const v = hi === lo ? Math.min(y1, y2) : y1 + ((y2 - y1) * (xn - x1)) / (x2 - x1);
    y = y === null ? v : pick(y, v);
  }
  return y;
}

function seg_dist2(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy;
  let t = len2 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
  t = Math.max(0, Math.min(1, t));
  const ex = ax + t * dx - px;
  const ey = ay + t * dy - py;
  return ex * ex + ey * ey;
}

// The painted mask: C columns (4 per degree of azimuth) by R rows; 1 = blocked.
export function rasterize(strokes, cal, mode) {
  const C = Math.max(1, Math.round(Math.abs(cal.fov) * COLS_PER_DEG));
  const R = Math.max(60, Math.min(1200, Math.round(Math.abs(cal.alt_top - cal.alt_bottom) * 10)));
  const sky = mode === 'sky';
  const mask = new Uint8Array(C * R).fill(sky ? 1 : 0);
  const paint = sky ? 0 : 1;
  const set = (c, r, v) => {
    mask[r * C + c] = v;
  };
  for (const s of strokes || []) {
    if (!s || typeof s !== 'object') continue;
    if (s.tool === 'skyline' || s.tool === 'overhang') {
      const pts = s.pts || [];
      if (pts.length < 2) continue;
      // The skyline means ground below, sky above; the overhang means cover above, sky below.
      const below = (s.tool === 'skyline') !== sky;
      const pick = s.tool === 'skyline' ? Math.min : Math.max;
      for (let c = 0; c < C; c++) {
        const y = polyline_y(pts, (c + 0.5) / C, pick);
        if (y === null) continue;
        for (let r = 0; r < R; r++) {
          const yn = (r + 0.5) / R;
          if (below ? yn >= y : yn <= y) set(c, r, paint);
        }
      }
    } else if (s.tool === 'brush' || s.tool === 'erase') {
      const pts = s.pts || [];
      if (!pts.length) continue;
      const v = s.tool === 'brush' ? paint : 1 - paint;
      const aspect = s.aspect > 0 ? s.aspect : 1;
      const rad = s.r > 0 ? s.r : 0.02;
      const xs = pts.map((p) => p[0]);
      const ys = pts.map((p) => p[1]);
      const c0 = Math.max(0, Math.floor((Math.min(...xs) - rad / aspect) * C));
      const c1 = Math.min(C - 1, Math.ceil((Math.max(...xs) + rad / aspect) * C));
      const r0 = Math.max(0, Math.floor((Math.min(...ys) - rad) * R));
      const r1 = Math.min(R - 1, Math.ceil((Math.max(...ys) + rad) * R));
      const rad2 = rad * rad;
      for (let c = c0; c <= c1; c++) {
        const px = ((c + 0.5) / C) * aspect;
        for (let r = r0; r <= r1; r++) {
          const py = (r + 0.5) / R;
          for (let k = 0; k < pts.length; k++) {
            const a = pts[k];
            const b = pts[Math.min(k + 1, pts.length - 1)];
            if (seg_dist2(px, py, a[0] * aspect, a[1], b[0] * aspect, b[1]) <= rad2) {
              set(c, r, v);
              break;
            }
          }
        }
      }
    } else if (s.tool === 'rect') {
      const xa = Math.min(s.x0, s.x1);
      const xb = Math.max(s.x0, s.x1);
      const ya = Math.min(s.y0, s.y1);
      const yb = Math.max(s.y0, s.y1);
      for (let c = 0; c < C; c++) {
        const xn = (c + 0.5) / C;
        if (xn < xa || xn > xb) continue;
        for (let r = 0; r < R; r++) {
          const yn = (r + 0.5) / R;
          if (yn >= ya && yn <= yb) set(c, r, paint);
        }
      }
    }
  }
  return { mask, C, R };
}

// Per column the largest clear run: its bottom is the obstruction, its top the ceiling. Of two
// equal runs the upper one is taken: the sky is above.
function column_limits(mask, C, R, c, cal) {
  let best = null;
  let start = -1;
  for (let r = 0; r <= R; r++) {
    const clear = r < R && mask[r * C + c] === 0;
    if (clear && start < 0) start = r;
    else if (!clear && start >= 0) {
      if (!best || r - start > best[1] - best[0]) best = [start, r];
      start = -1;
    }
  }
  if (!best) return [cal.alt_top, OPEN_TOP];
  const obst = best[1] === R ? NO_BLOCK : alt_of_y(best[1] / R, cal);
  const top = best[0] === 0 ? OPEN_TOP : alt_of_y(best[0] / R, cal);
  return [obst, top];
}

const round1 = (v) => Math.round(v * 10) / 10 + 0;

// Azimuth arc test, clockwise from az0 to az1.
function in_arc(az, az0, az1) {
  const span = floor_mod(az1 - az0, 360);
  return floor_mod(az - az0, 360) <= (span === 0 ? 360 : span);
}

// Linear interpolation over (az, alt) points, wrapping past north.
export function interpolate_points(points, az) {
  const pts = points.slice().sort((a, b) => a[0] - b[0]);
  const n = pts.length;
  if (!n) return null;
  if (n === 1) return pts[0][1];
  const i = pts.findIndex((p) => p[0] > az) < 0 ? n : pts.findIndex((p) => p[0] > az);
  const a = i === 0 ? [pts[n - 1][0] - 360, pts[n - 1][1]] : pts[i - 1];
  const b = i === n ? [pts[0][0] + 360, pts[0][1]] : pts[i];
  if (b[0] === a[0]) return Math.max(a[1], b[1]);
  return a[1] + ((b[1] - a[1]) * (az - a[0])) / (b[0] - a[0]);
}

// The 720-bin obstruction and upper profiles of a panorama, [] where nothing blocks.
export function profiles(strokes, cal, mode) {
  const obst = new Array(PROFILE_BINS).fill(NO_BLOCK);
  const top = new Array(PROFILE_BINS).fill(OPEN_TOP);
  const painted = (strokes || []).some((s) => s && ['skyline', 'overhang', 'brush', 'erase', 'rect'].includes(s.tool));
  if ((painted || mode === 'sky') && cal.fov > 0 && cal.alt_top !== cal.alt_bottom) {
    const { mask, C, R } = rasterize(strokes, cal, mode);
    const seen = new Uint8Array(PROFILE_BINS);
    for (let c = 0; c < C; c++) {
      const az = az_of_x((c + 0.5) / C, cal);
      const bin = Math.min(PROFILE_BINS - 1, Math.floor(az / BIN_DEG));
      const [o, t] = column_limits(mask, C, R, c, cal);
      if (!seen[bin]) {
        seen[bin] = 1;
        obst[bin] = o;
        top[bin] = t;
      } else {
        obst[bin] = Math.max(obst[bin], o);
        top[bin] = Math.min(top[bin], t);
      }
    }
  }
  for (const s of strokes || []) {
    if (!s) continue;
    if (s.tool === 'block' || s.tool === 'cover') {
      for (let i = 0; i < PROFILE_BINS; i++) {
        if (!in_arc(i * BIN_DEG + BIN_DEG / 2, s.az0, s.az1)) continue;
        if (s.tool === 'block') obst[i] = Math.max(obst[i], s.alt);
        else top[i] = Math.min(top[i], s.alt);
      }
    } else if (s.tool === 'points' && Array.isArray(s.pts) && s.pts.length) {
      for (let i = 0; i < PROFILE_BINS; i++) obst[i] = Math.max(obst[i], interpolate_points(s.pts, i * BIN_DEG));
    }
  }
  const p = obst.map((v) => round1(Math.max(NO_BLOCK, Math.min(90, v))));
  const q = top.map((v) => round1(Math.max(NO_BLOCK, Math.min(OPEN_TOP, v))));
  return {
    profile: p.every((v) => v <= NO_BLOCK) ? [] : p,
    profile_top: q.every((v) => v >= OPEN_TOP) ? [] : q,
  };
}

// A horizon text file: one "azimuth altitude" pair per line. Blank, comma or semicolon separated,
// decimal commas where the separator allows them; comments (# or //) and header lines are skipped.
export function parse_horizon_text(text) {
  const points = [];
  let skipped = 0;
  for (const raw of String(text).split(/\r?\n/)) {
    const line = raw.replace(/(#|\/\/).*$/, '').trim();
    if (!line) continue;
    let fields;
    if (line.includes(';')) fields = line.split(';').map((f) => f.trim().replace(',', '.'));
    else if (/^[^,]+,[^,]+$/.test(line) && /\s/.test(line) === false) fields = line.split(',');
    else if (/^\S+\s*,\s+\S+$/.test(line)) fields = line.split(',').map((f) => f.trim());
    else fields = line.split(/\s+/).map((f) => f.replace(',', '.'));
    const nums = fields.filter((f) => f !== '').map(Number);
    if (nums.length < 2 || !Number.isFinite(nums[0]) || !Number.isFinite(nums[1])) {
      skipped++;
      continue;
    }
    points.push([floor_mod(nums[0], 360), Math.max(-90, Math.min(90, nums[1]))]);
  }
  return { points, skipped };
}

export function horizon_text(profile) {
  const lines = ['# Gloamwick horizon: azimuth altitude (degrees)'];
  const p = profile && profile.length === PROFILE_BINS ? profile : new Array(PROFILE_BINS).fill(0);
  p.forEach((v, i) => lines.push(`${(i * BIN_DEG).toFixed(1)} ${v.toFixed(1)}`));
  return lines.join('\n') + '\n';
}

// Where an object's track crosses the picture: [{xn, yn}] with null where it leaves the photo.
export function track_on_photo(alt, az, cal) {
  return Array.from(alt, (a, i) => {
    const xn = x_of_az(az[i], cal);
    return xn === null ? null : { xn, yn: y_of_alt(a, cal) };
  });
}
