// Apparent altitude and azimuth of J2000 positions, the same formulas as the program's planner:
// IAU 1976 precession to the date, Meeus' sidereal time and Saemundsson's refraction.
// DOM-free: runs in the page, in the track worker and under Node.

const D2R = Math.PI / 180;
const R2D = 180 / Math.PI;
const ASEC2DEG = 1 / 3600;

export const floor_mod = (x, m) => x - Math.floor(x / m) * m;

// Julian day of a UTC instant in milliseconds; fractions of a second are dropped as the server does.
export function julian_day_ms(ms) {
  return Math.floor(ms / 1000) / 86400 + 2440587.5;
}

export function gmst_deg(jd) {
  const d = jd - 2451545.0;
  const t = d / 36525;
  return floor_mod(280.46061837 + 360.98564736629 * d + 0.000387933 * t * t - (t * t * t) / 38710000, 360);
}

export function refraction_deg(h) {
  if (h < -1.5) return 0;
  const hh = Math.max(-1.5, h);
  return 1.02 / Math.tan((hh + 10.3 / (hh + 5.11)) * D2R) / 60;
}

// Per-instant constants shared by every object: the precession rotation and the sidereal time.
export function frame_of(jd, lon_deg) {
  const t = (jd - 2451545.0) / 36525;
  const zeta = (2306.2181 * t + 0.30188 * t * t + 0.017998 * t * t * t) * ASEC2DEG * D2R;
  const z = (2306.2181 * t + 1.09468 * t * t + 0.018203 * t * t * t) * ASEC2DEG;
  const theta = (2004.3109 * t - 0.42665 * t * t - 0.041833 * t * t * t) * ASEC2DEG * D2R;
  return { zeta, z, ct: Math.cos(theta), st: Math.sin(theta), lst: gmst_deg(jd) + lon_deg };
}

// [apparent altitude, azimuth] in degrees of (ra, dec) J2000 degrees for a frame and a latitude.
export function altaz_in(frame, ra_deg, dec_deg, sin_lat, cos_lat) {
  const d0 = dec_deg * D2R;
  const a0 = ra_deg * D2R + frame.zeta;
  const cd = Math.cos(d0);
  const sd = Math.sin(d0);
  const ca = Math.cos(a0);
  const A = cd * Math.sin(a0);
  const B = frame.ct * cd * ca - frame.st * sd;
  const C = frame.st * cd * ca + frame.ct * sd;
  const ra = floor_mod(Math.atan2(A, B) * R2D + frame.z, 360);
  const dec = Math.asin(Math.max(-1, Math.min(1, C)));
  let H = floor_mod(frame.lst - ra, 360);
  if (H > 180) H -= 360;
  const h = H * D2R;
  const sdec = Math.sin(dec);
  const cdec = Math.cos(dec);
  const ch = Math.cos(h);
  const s = sdec * sin_lat + cdec * cos_lat * ch;
  const alt = Math.asin(Math.max(-1, Math.min(1, s))) * R2D;
  const az = floor_mod(Math.atan2(-cdec * Math.sin(h), sdec * cos_lat - cdec * sin_lat * ch) * R2D, 360);
  return [alt + refraction_deg(alt), az];
}

export function altaz(ra_deg, dec_deg, jd, lat_deg, lon_deg) {
  const p = lat_deg * D2R;
  return altaz_in(frame_of(jd, lon_deg), ra_deg, dec_deg, Math.sin(p), Math.cos(p));
}

// One 3x3 matrix per instant taking a J2000 unit vector straight to (sin altitude, east, north):
// the same precession rotation, sidereal time and hour-angle formulas as altaz_in, composed once
// per sample so that each object costs a matrix product, asin, atan2 and the refraction.
export function horizon_matrix(jd, lat_deg, lon_deg) {
  const f = frame_of(jd, lon_deg);
  const cz = Math.cos(f.zeta);
  const sz = Math.sin(f.zeta);
  const cZ = Math.cos(f.z * D2R);
  const sZ = Math.sin(f.z * D2R);
  // P = Rz(z) . Ry(theta) . Rz(zeta)
  const r1 = [
    [cz, -sz, 0],
    [sz, cz, 0],
    [0, 0, 1],
  ];
  const r2 = [
    [f.ct, 0, -f.st],
    [0, 1, 0],
    [f.st, 0, f.ct],
  ];
  const r3 = [
    [cZ, -sZ, 0],
    [sZ, cZ, 0],
    [0, 0, 1],
  ];
  const mul = (a, b) => a.map((row) => [0, 1, 2].map((j) => row[0] * b[0][j] + row[1] * b[1][j] + row[2] * b[2][j]));
  const P = mul(r3, mul(r2, r1));
  const cl = Math.cos(f.lst * D2R);
  const sl = Math.sin(f.lst * D2R);
  // Hour-angle frame: x = cos(dec) cos(H), y = cos(dec) sin(H), z = sin(dec), with H = LST - ra.
  const Hm = [
    [cl, sl, 0],
    [sl, -cl, 0],
    [0, 0, 1],
  ];
  const sp = Math.sin(lat_deg * D2R);
  const cp = Math.cos(lat_deg * D2R);
  // (sin h, E, N) = (sp z + cp x, -y, cp z - sp x)
  const Lm = [
    [cp, 0, sp],
    [0, -1, 0],
    [-sp, 0, cp],
  ];
  return mul(Lm, mul(Hm, P)).flat();
}

// Tracks of many objects over one time grid, as flat Float32Arrays [object * n + sample].
export function tracks_for(objects, times_ms, lat_deg, lon_deg) {
  const n = times_ms.length;
  const mats = times_ms.map((ms) => horizon_matrix(julian_day_ms(ms), lat_deg, lon_deg));
  const alt = new Float32Array(objects.length * n);
  const az = new Float32Array(objects.length * n);
  for (let k = 0; k < objects.length; k++) {
    const o = objects[k];
    const ra = o.ra_hours * 15 * D2R;
    const dec = o.dec_deg * D2R;
    const cd = Math.cos(dec);
    const x = cd * Math.cos(ra);
    const y = cd * Math.sin(ra);
    const z = Math.sin(dec);
    for (let i = 0; i < n; i++) {
      const m = mats[i];
      const s = m[0] * x + m[1] * y + m[2] * z;
      const e = m[3] * x + m[4] * y + m[5] * z;
      const nn = m[6] * x + m[7] * y + m[8] * z;
      const h = Math.asin(s > 1 ? 1 : s < -1 ? -1 : s) * R2D;
      let a = Math.atan2(e, nn) * R2D;
      if (a < 0) a += 360;
      alt[k * n + i] = h < -1.5 ? h : h + refraction_deg(h);
      az[k * n + i] = a >= 360 ? 0 : a;
    }
  }
  return { alt, az };
}

// Great-circle separation in degrees of two directions given as altitude and azimuth.
export function separation_deg(alt1, az1, alt2, az2) {
  const c =
    Math.sin(alt1 * D2R) * Math.sin(alt2 * D2R) +
    Math.cos(alt1 * D2R) * Math.cos(alt2 * D2R) * Math.cos((az1 - az2) * D2R);
  return Math.acos(Math.max(-1, Math.min(1, c))) * R2D;
}
