// The Moon for any night in the browser (the outlook asks the program only for the object's
// track): the Astronomical Almanac's low-precision lunar series (about 0.3 degree), geocentric like
// the program's own Moon, and the illuminated fraction from the Sun's low-precision longitude.
// Plenty for "up or down" and for a separation tolerance of 25 degrees and more. DOM-free.
import { altaz, julian_day_ms, floor_mod } from './sky.js';

const D2R = Math.PI / 180;
const R2D = 180 / Math.PI;
const sind = (x) => Math.sin(x * D2R);
const cosd = (x) => Math.cos(x * D2R);
// Ecliptic longitudes of the date back to J2000 (general precession, degrees per century).
const PRECESSION_DEG_PER_CENTURY = 1.39697;
const OBLIQUITY_J2000 = 23.4392911;

// Geocentric ecliptic longitude and latitude (J2000, degrees).
export function moon_ecliptic(jd) {
  const T = (jd - 2451545.0) / 36525;
  const lon =
    218.32 + 481267.881 * T +
    6.29 * sind(135.0 + 477198.87 * T) - 1.27 * sind(259.3 - 413335.36 * T) +
    0.66 * sind(235.7 + 890534.22 * T) + 0.21 * sind(269.9 + 954397.74 * T) -
    0.19 * sind(357.5 + 35999.05 * T) - 0.11 * sind(186.5 + 966404.03 * T);
  const lat =
    5.13 * sind(93.3 + 483202.02 * T) + 0.28 * sind(228.2 + 960400.89 * T) -
    0.28 * sind(318.3 + 6003.15 * T) - 0.17 * sind(217.6 - 407332.21 * T);
  return { lon: floor_mod(lon - PRECESSION_DEG_PER_CENTURY * T, 360), lat };
}

// The Sun's geocentric ecliptic longitude (of the date, degrees).
export function sun_longitude(jd) {
  const d = jd - 2451545.0;
  const g = 357.528 + 0.9856003 * d;
  return floor_mod(280.46 + 0.9856474 * d + 1.915 * sind(g) + 0.02 * sind(2 * g), 360);
}

function to_equatorial(lon, lat) {
  const e = OBLIQUITY_J2000;
  const ra = Math.atan2(sind(lon) * cosd(e) - Math.tan(lat * D2R) * sind(e), cosd(lon)) * R2D;
  const dec = Math.asin(sind(lat) * cosd(e) + cosd(lat) * sind(e) * sind(lon)) * R2D;
  return [floor_mod(ra, 360), dec];
}

// Geocentric apparent altitude and azimuth of the Moon (degrees) at a UTC instant in ms.
export function moon_altaz(ms, lat_deg, lon_deg) {
  const jd = julian_day_ms(ms);
  const m = moon_ecliptic(jd);
  const [ra, dec] = to_equatorial(m.lon, m.lat);
  return altaz(ra, dec, jd, lat_deg, lon_deg);
}

// Illuminated fraction of the Moon's disc (0 new .. 1 full) at a UTC instant in ms.
export function moon_illumination(ms) {
  const jd = julian_day_ms(ms);
  const m = moon_ecliptic(jd);
  const T = (jd - 2451545.0) / 36525;
  const elong = Math.acos(cosd(m.lat) * cosd(m.lon + PRECESSION_DEG_PER_CENTURY * T - sun_longitude(jd))) * R2D;
  return (1 - cosd(elong)) / 2;
}

// A short phase name from the illuminated fraction.
export function phase_name(illum) {
  const pct = Math.round(illum * 100);
  return pct < 3 ? 'New Moon' : pct > 97 ? 'Full Moon' : pct < 40 ? 'Crescent' : pct < 60 ? 'Quarter' : 'Gibbous';
}
