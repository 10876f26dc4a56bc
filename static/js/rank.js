// Usability of samples, usable hours, Moon-aware ranking and the "why" of every row. DOM-free.
import { separation_deg } from './sky.js';

// Moon tolerance: the separation (degrees) below which a full Moon spoils a sample for a filter
// family. It shrinks in proportion to the illuminated fraction; a Moon below the horizon is harmless.
export const MOON_TOLERANCE_FULL = {
  broadband: 100,
  narrowband_oiii: 50,
  narrowband_ha: 25,
};
export const FAMILY_LABELS = {
  broadband: 'broadband',
  narrowband_ha: 'Hα',
  narrowband_oiii: 'OIII',
};
// Types whose light is mostly emission lines, so narrowband filters help against the Moon.
export const EMISSION_TYPES = new Set(['nebula', 'planetary', 'supernova_remnant']);
// Ranking weight of popularity: a row's score is its hours times (1 - W + W * popularity share).
export const POPULARITY_WEIGHT = 0.25;
const POPULARITY_TOP = Math.log10(1 + 165530);

// The filter family used for an object: the most Moon-tolerant narrowband family the user owns
// for emission objects, broadband for everything else.
export function family_for(otype, filters) {
  if (EMISSION_TYPES.has(otype)) {
    if (filters?.narrowband_ha) return 'narrowband_ha';
    if (filters?.narrowband_oiii) return 'narrowband_oiii';
  }
  return 'broadband';
}

export function moon_tolerance(family, illum) {
  return MOON_TOLERANCE_FULL[family] * Math.max(0, Math.min(1, illum));
}

// A sample is usable at or above the minimum altitude, strictly above the obstruction and strictly
// below the upper profile where one exists.
export function usable(alt, minalt, ceil, ceil_top) {
  return alt >= minalt && alt > ceil && (ceil_top === undefined || ceil_top === null || alt < ceil_top);
}

// Longest run of true flags as a half-open [start, end), earliest among equals; null when none.
export function longest_run(flags) {
  let best = null;
  let start = -1;
  for (let i = 0; i <= flags.length; i++) {
    const f = i < flags.length && flags[i];
    if (f && start < 0) start = i;
    else if (!f && start >= 0) {
      if (!best || i - start > best[1] - best[0]) best = [start, i];
      start = -1;
    }
  }
  return best;
}

// Night context from the payload: sample instants and the range of samples between dusk and dawn.
export function night_context(payload) {
  const times = payload.timeline.times_iso.map((t) => Date.parse(t + 'Z'));
  const dusk = Date.parse(payload.dusk + 'Z');
  const dawn = Date.parse(payload.dawn + 'Z');
  let lo = times.findIndex((t) => t >= dusk);
  if (lo < 0) lo = times.length;
  let hi = times.length;
  while (hi > 0 && times[hi - 1] > dawn) hi--;
  return {
    times,
    n: times.length,
    step_h: payload.timeline.step_min / 60,
    dusk,
    dawn,
    lo,
    hi,
    moon_alt: payload.moon_alt,
    moon_az: payload.moon_az,
    moon_illum: payload.moon_illum,
  };
}

function az_label(az) {
  return Math.round(az / 5) * 5 % 360;
}

// Everything the list shows about one object. `e` holds alt, az, ceil (and ceil_top) per sample.
export function rank_entry(e, ctx, opts) {
  const { minalt, moon_aware, filters } = opts;
  const family = family_for(e.otype, filters);
  const tol = moon_tolerance(family, ctx.moon_illum);
  const cos_tol = Math.cos((tol * Math.PI) / 180);
  const flags = new Uint8Array(ctx.n);
  const moon_flags = new Uint8Array(ctx.n);
  let lost_alt = 0;
  let lost_obst = 0;
  let lost_top = 0;
  let lost_moon = 0;
  let obst_az = [];
  let top_az = [];
  const D = Math.PI / 180;
  for (let i = ctx.lo; i < ctx.hi; i++) {
    const a = e.alt[i];
    const top = e.ceil_top ? e.ceil_top[i] : undefined;
    if (a < minalt) {
      lost_alt++;
      continue;
    }
    if (!(a > e.ceil[i])) {
      lost_obst++;
      obst_az.push(e.az[i]);
      continue;
    }
    if (top !== undefined && !(a < top)) {
      lost_top++;
      top_az.push(e.az[i]);
      continue;
    }
    flags[i] = 1;
    const ma = ctx.moon_alt[i];
    let ok = true;
    if (ma > 0 && tol > 0) {
      const c =
        Math.sin(a * D) * Math.sin(ma * D) +
        Math.cos(a * D) * Math.cos(ma * D) * Math.cos((e.az[i] - ctx.moon_az[i]) * D);
      ok = c < cos_tol;
    }
    if (ok) moon_flags[i] = 1;
    else lost_moon++;
  }
  const best_plain = longest_run(flags);
  const best_moon = longest_run(moon_flags);
  const best = moon_aware ? best_moon : best_plain;
  const hours = best ? (best[1] - best[0]) * ctx.step_h : 0;
  const mid = best ? Math.min(ctx.n - 1, (best[0] + best[1]) >> 1) : e.max_i;
  const moon_up = ctx.moon_alt[mid] > 0;
  const moon_sep = separation_deg(e.alt[mid], e.az[mid], ctx.moon_alt[mid], ctx.moon_az[mid]);
  const pop_share = Math.log10(1 + (e.popularity || 0)) / POPULARITY_TOP;
  return {
    hours,
    hours_plain: best_plain ? (best_plain[1] - best_plain[0]) * ctx.step_h : 0,
    hours_moon: best_moon ? (best_moon[1] - best_moon[0]) * ctx.step_h : 0,
    best,
    score: hours * (1 - POPULARITY_WEIGHT + POPULARITY_WEIGHT * Math.min(1, pop_share)),
    lost_alt: lost_alt * ctx.step_h,
    lost_obst: lost_obst * ctx.step_h,
    lost_top: lost_top * ctx.step_h,
    lost_moon: lost_moon * ctx.step_h,
    obst_az: obst_az.length ? az_label(obst_az[obst_az.length >> 1]) : null,
    top_az: top_az.length ? az_label(top_az[top_az.length >> 1]) : null,
    moon_up,
    moon_sep,
    family,
    tol,
    flags,
  };
}

const h1 = (h) => `${h.toFixed(1)} h`;

// One line that says where the time went.
export function why_line(r, e, ctx, opts) {
  const parts = [];
  if (!r.hours_plain) {
    if (e.max_alt < opts.minalt) parts.push(`peaks at ${Math.round(e.max_alt)}°, below your ${opts.minalt}°`);
    else if (r.lost_obst > 0) parts.push(`hidden behind the obstruction at az ${r.obst_az}`);
    else if (r.lost_top > 0) parts.push(`under the overhang at az ${r.top_az}`);
    else parts.push('only up in twilight');
  } else {
    if (r.lost_obst >= 0.1) parts.push(`lost ${h1(r.lost_obst)} behind the obstruction at az ${r.obst_az}`);
    if (r.lost_top >= 0.1) parts.push(`lost ${h1(r.lost_top)} under the overhang at az ${r.top_az}`);
    if (r.lost_alt >= 0.1 && parts.length < 2) parts.push(`${h1(r.lost_alt)} below ${opts.minalt}°`);
  }
  const pct = Math.round(ctx.moon_illum * 100);
  if (opts.moon_aware && r.lost_moon >= 0.1) {
    parts.push(
      `lost ${h1(r.lost_moon)} to the Moon ${Math.round(r.moon_sep)}° away at ${pct} % ` +
        `(${FAMILY_LABELS[r.family]} needs ${Math.round(r.tol)}°)`,
    );
  } else if (r.moon_up && pct >= 5) {
    parts.push(`Moon ${Math.round(r.moon_sep)}° away at ${pct} %`);
  } else if (pct < 5 || !r.moon_up) {
    parts.push(pct < 5 ? 'no Moon' : 'Moon down');
  }
  return parts.join('; ');
}
