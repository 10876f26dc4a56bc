// The clear-sky forecast as the pages show it: hours of cloud cover cut to a night, a night's mean
// cover, and the words for both. DOM-free.

const HOUR_MS = 3600000;
const parse = (iso) => Date.parse(iso + 'Z');

// Cloud cover below CLEAR % counts as clear, from CLOUDY % on as cloudy, partly cloudy between.
export const CLEAR = 30;
export const CLOUDY = 70;

// The forecast's hours that overlap [from, to) (ms), each cut to it: { from, to, start, x, w,
// hour } where `start` is the hour's own start, x and w the cut piece as fractions of the span.
export function night_hours(forecast, from, to) {
  const out = [];
  if (!forecast || !(to > from)) return out;
  for (const hour of forecast.hours) {
    const start = parse(hour.time);
    const a = Math.max(start, from);
    const b = Math.min(start + HOUR_MS, to);
    if (b <= a) continue;
    out.push({ from: a, to: b, start, x: (a - from) / (to - from), w: (b - a) / (to - from), hour });
  }
  return out;
}

// The mean total cloud cover over [from, to), weighted by time; null unless the forecast has a
// figure for the whole span.
export function mean_cover(forecast, from, to) {
  const parts = night_hours(forecast, from, to);
  let covered = 0;
  let sum = 0;
  for (const p of parts) {
    const c = p.hour.cloud_cover;
    if (c === null || c === undefined) return null;
    covered += p.to - p.from;
    sum += c * (p.to - p.from);
  }
  // Hours run without gaps, so the pieces cover the span exactly when it lies inside the forecast.
  if (!parts.length || covered < to - from - 1000) return null;
  return sum / covered;
}

export function cover_level(pct) {
  if (pct === null || pct === undefined) return 'unknown';
  return pct < CLEAR ? 'clear' : pct < CLOUDY ? 'partly' : 'cloudy';
}

export const LEVEL_TEXT = { clear: 'clear', partly: 'partly cloudy', cloudy: 'cloudy', unknown: 'no figure' };

const pct = (v) => (v === null || v === undefined ? '—' : `${Math.round(v)} %`);
const num = (v, unit, digits = 0) => (v === null || v === undefined ? '—' : `${Number(v).toFixed(digits)} ${unit}`);

// One hour's figures in words; `at` names the hour ("21:00").
export function hour_text(hour, at) {
  return (
    `${at}: cloud ${pct(hour.cloud_cover)} (low ${pct(hour.cloud_low)}, mid ${pct(hour.cloud_mid)}, high ${pct(hour.cloud_high)}), ` +
    `humidity ${pct(hour.humidity)}, dew point ${num(hour.dew_point, '°C', 1)}, wind ${num(hour.wind_speed, 'km/h')}`
  );
}

// The night in one line for the chart's text summary: the mean and the range of the cover.
export function night_text(forecast, from, to) {
  const parts = night_hours(forecast, from, to).filter((p) => p.hour.cloud_cover !== null && p.hour.cloud_cover !== undefined);
  if (!parts.length) return '';
  const covers = parts.map((p) => p.hour.cloud_cover);
  const mean = mean_cover(forecast, from, to);
  const range = `${Math.round(Math.min(...covers))}–${Math.round(Math.max(...covers))} % cloud`;
  return mean === null ? `Forecast: ${range}.` : `Forecast: ${LEVEL_TEXT[cover_level(mean)]}, ${range}, ${Math.round(mean)} % on average.`;
}
