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

// Tracks of many objects over one time grid, as flat Float32Arrays [object * n + sample].
export function tracks_for(objects, times_ms, lat_deg, lon_deg) {
  const n = times_ms.length;
  const frames = times_ms.map((ms) => frame_of(julian_day_ms(ms), lon_deg));
  const sl = Math.sin(lat_deg * D2R);
  const cl = Math.cos(lat_deg * D2R);
  const alt = new Float32Array(objects.length * n);
  const az = new Float32Array(objects.length * n);
  objects.forEach((o, k) => {
    const ra = o.ra_hours * 15;
    for (let i = 0; i < n; i++) {
      const r = altaz_in(frames[i], ra, o.dec_deg, sl, cl);
      alt[k * n + i] = r[0];
      az[k * n + i] = r[1];
    }
  });
  return { alt, az };
}

// Great-circle separation in degrees of two directions given as altitude and azimuth.
export function separation_deg(alt1, az1, alt2, az2) {
  const c =
    Math.sin(alt1 * D2R) * Math.sin(alt2 * D2R) +
    Math.cos(alt1 * D2R) * Math.cos(alt2 * D2R) * Math.cos((az1 - az2) * D2R);
  return Math.acos(Math.max(-1, Math.min(1, c))) * R2D;
}
