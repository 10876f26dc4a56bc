// Sunset, the three twilights and sunrise of a night, and the sky's bands between them, from a
// night payload: the payload gives sunset, sunrise and the darkest level's dusk and dawn; the other
// crossings come from a low-precision Sun (well under a minute). DOM-free.
import { altaz, julian_day_ms, floor_mod } from './sky.js';
import { sun_longitude } from './moon.js';

const D2R = Math.PI / 180;
const OBLIQUITY = 23.4393;
export const LEVELS = [
  ['civil', -6],
  ['nautical', -12],
  ['astronomical', -18],
];

// The Sun's apparent altitude (degrees) at a UTC instant in ms.
export function sun_alt(ms, lat, lon) {
  const jd = julian_day_ms(ms);
  const T = (jd - 2451545.0) / 36525;
  const l = (sun_longitude(jd) - 1.39697 * T) * D2R;
  const ra = floor_mod(Math.atan2(Math.cos(OBLIQUITY * D2R) * Math.sin(l), Math.cos(l)) / D2R, 360);
  const dec = Math.asin(Math.sin(OBLIQUITY * D2R) * Math.sin(l)) / D2R;
  return altaz(ra, dec, jd, lat, lon)[0];
}

// The instant in [a, b] where the Sun crosses `level`, by bisection; null when it does not.
function crossing(a, b, level, lat, lon) {
  let fa = sun_alt(a, lat, lon) - level;
  const fb = sun_alt(b, lat, lon) - level;
  if (fa === 0) return a;
  if (fa * fb > 0) return null;
  for (let k = 0; k < 30 && b - a > 1000; k++) {
    const m = (a + b) / 2;
    const fm = sun_alt(m, lat, lon) - level;
    if ((fm < 0) === (fa < 0)) {
      a = m;
      fa = fm;
    } else b = m;
  }
  return Math.round((a + b) / 2);
}

const STEP = 10 * 60000;

// First crossing of `level` going down (evening) in [from, to], or going up (morning).
function first_crossing(from, to, level, lat, lon, evening) {
  let prev = sun_alt(from, lat, lon);
  for (let t = from + STEP; t <= to + STEP; t += STEP) {
    const at = Math.min(t, to);
    const cur = sun_alt(at, lat, lon);
    const crossed = evening ? prev > level && cur <= level : prev < level && cur >= level;
    if (crossed) return crossing(at - STEP, at, level, lat, lon);
    prev = cur;
    if (at === to) break;
  }
  return null;
}

// { sunset, civil: [dusk, dawn], nautical: [...], astronomical: [...], sunrise }: instants in ms or
// null where the Sun does not reach that depth this night.
export function twilight_times(n) {
  const parse = (iso) => (iso ? Date.parse(iso + 'Z') : null);
  const { lat, lon } = n.site;
  const dusk = parse(n.dusk);
  const dawn = parse(n.dawn);
  const mid = (dusk + dawn) / 2;
  const sunset = parse(n.sunset);
  const sunrise = parse(n.sunrise);
  const from = sunset ?? dusk - 6 * 3600000;
  const to = sunrise ?? dawn + 6 * 3600000;
  const out = { sunset, sunrise };
  for (const [name, level] of LEVELS) {
    if (name === n.twilight_level) out[name] = [dusk, dawn];
    else {
      const d = first_crossing(from, mid, level, lat, lon, true);
      const u = d === null ? null : first_crossing(mid, to, level, lat, lon, false);
      out[name] = d !== null && u !== null ? [d, u] : null;
    }
  }
  return out;
}

// The sky between `from` and `to` as bands [{ from, to, kind }], kind one of day, civil, nautical,
// astronomical (twilight) or night, cut at the crossings of `tw`.
export function sky_bands(tw, from, to, lat, lon) {
  const cuts = new Set([from, to]);
  for (const t of [tw.sunset, tw.sunrise, ...LEVELS.flatMap(([name]) => tw[name] || [])]) if (t !== null && t > from && t < to) cuts.add(t);
  const sorted = [...cuts].sort((x, y) => x - y);
  const bands = [];
  for (let i = 0; i + 1 < sorted.length; i++) {
    const h = sun_alt((sorted[i] + sorted[i + 1]) / 2, lat, lon);
    const kind = h > 0 ? 'day' : h > -6 ? 'civil' : h > -12 ? 'nautical' : h > -18 ? 'astronomical' : 'night';
    const last = bands[bands.length - 1];
    if (last && last.kind === kind) last.to = sorted[i + 1];
    else bands.push({ from: sorted[i], to: sorted[i + 1], kind });
  }
  return bands;
}
