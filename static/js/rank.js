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
  return (Math.round(az / 5) * 5) % 360;
}

// Azimuths of the samples lost to obstructions, reused between calls (ranking runs per object).
let scratch = new Float32Array(512);
let scratch_top = new Float32Array(512);

// Cosine of the Moon separation at every sample of an entry, computed once per entry and night.
function moon_cos(e, ctx) {
  if (e.moon_cos && e.moon_ctx === ctx) return e.moon_cos;
  const D = Math.PI / 180;
  const out = new Float32Array(ctx.n);
  for (let i = 0; i < ctx.n; i++) {
    const a = e.alt[i] * D;
    const ma = ctx.moon_alt[i] * D;
    out[i] = Math.sin(a) * Math.sin(ma) + Math.cos(a) * Math.cos(ma) * Math.cos((e.az[i] - ctx.moon_az[i]) * D);
  }
  e.moon_cos = out;
  e.moon_ctx = ctx;
  return out;
}

// Everything the list needs about one object; one pass over the dark samples, no allocation.
// `e` holds alt, az, ceil (and ceil_top) per sample.
export function rank_entry(e, ctx, opts) {
  const { minalt, moon_aware, filters } = opts;
  const family = family_for(e.otype, filters);
  const tol = moon_tolerance(family, ctx.moon_illum);
  const cos_tol = Math.cos((tol * Math.PI) / 180);
  const mc = moon_aware && tol > 0 ? moon_cos(e, ctx) : null;
  if (scratch.length < ctx.n) {
    scratch = new Float32Array(ctx.n);
    scratch_top = new Float32Array(ctx.n);
  }
  let lost_alt = 0;
  let lost_obst = 0;
  let lost_top = 0;
  let lost_moon = 0;
  let run = -1;
  let best_s = -1;
  let best_e = -1;
  let mrun = -1;
  let mbest_s = -1;
  let mbest_e = -1;
  const alt = e.alt;
  const ceil = e.ceil;
  const top = e.ceil_top;
  for (let i = ctx.lo; i <= ctx.hi; i++) {
    let ok = false;
    let mok = false;
    if (i < ctx.hi) {
      const a = alt[i];
      if (a < minalt) lost_alt++;
      else if (!(a > ceil[i])) scratch[lost_obst++] = e.az[i];
      else if (top && !(a < top[i])) scratch_top[lost_top++] = e.az[i];
      else {
        ok = true;
        mok = !(mc && ctx.moon_alt[i] > 0 && mc[i] >= cos_tol);
        if (!mok) lost_moon++;
      }
    }
    if (ok && run < 0) run = i;
    else if (!ok && run >= 0) {
      if (i - run > best_e - best_s) (best_s = run), (best_e = i);
      run = -1;
    }
    if (mok && mrun < 0) mrun = i;
    else if (!mok && mrun >= 0) {
      if (i - mrun > mbest_e - mbest_s) (mbest_s = mrun), (mbest_e = i);
      mrun = -1;
    }
  }
  const plain = best_s >= 0 ? [best_s, best_e] : null;
  const with_moon = mc ? (mbest_s >= 0 ? [mbest_s, mbest_e] : null) : plain;
  const best = moon_aware ? with_moon : plain;
  const hours = best ? (best[1] - best[0]) * ctx.step_h : 0;
  const mid = best ? Math.min(ctx.n - 1, (best[0] + best[1]) >> 1) : e.max_i;
  if (e.pop_share === undefined) e.pop_share = Math.min(1, Math.log10(1 + (e.popularity || 0)) / POPULARITY_TOP);
  return new Ranked(e, ctx, mid, {
    hours,
    hours_plain: plain ? (plain[1] - plain[0]) * ctx.step_h : 0,
    best,
    score: hours * (1 - POPULARITY_WEIGHT + POPULARITY_WEIGHT * e.pop_share),
    lost_alt: lost_alt * ctx.step_h,
    lost_obst: lost_obst * ctx.step_h,
    lost_top: lost_top * ctx.step_h,
    lost_moon: lost_moon * ctx.step_h,
    obst_az: lost_obst ? az_label(scratch[lost_obst >> 1]) : null,
    top_az: lost_top ? az_label(scratch_top[lost_top >> 1]) : null,
    moon_up: ctx.moon_alt[mid] > 0,
    family,
    tol,
  });
}

// A ranking result; the Moon's separation (at the middle of the usable window, else at the
// highest point) is worked out when something reads it.
class Ranked {
  constructor(e, ctx, mid, fields) {
    Object.assign(this, fields);
    this.e = e;
    this.ctx = ctx;
    this.mid = mid;
    this.sep = undefined;
  }
  get moon_sep() {
    if (this.sep === undefined) {
      const { e, ctx, mid } = this;
      this.sep = separation_deg(e.alt[mid], e.az[mid], ctx.moon_alt[mid], ctx.moon_az[mid]);
    }
    return this.sep;
  }
}

// A tracked object of the night payload as the ranking takes it (typed arrays, catalogue record `m`).
export function entry_of(o, m) {
  return {
    id: o.id,
    alt: Float32Array.from(o.alt),
    az: Float32Array.from(o.az),
    ceil: Float32Array.from(o.ceil),
    ceil_top: o.ceil_top ? Float32Array.from(o.ceil_top) : null,
    max_alt: o.max_alt,
    max_i: o.max_i,
    m: m || { id: o.id },
    otype: m?.otype,
    popularity: m?.popularity || 0,
  };
}

// The usable window of a ranking result as instants: its first and its last usable sample (the
// list and the object page show the same two times).
export function window_of(r, ctx) {
  return r.best ? [ctx.times[r.best[0]], ctx.times[Math.min(ctx.n - 1, r.best[1] - 1)]] : null;
}

// Per-sample flags of a ranked entry (usable in the dark), for drawing its track.
export function usable_flags(e, ctx, minalt) {
  const flags = new Uint8Array(ctx.n);
  for (let i = ctx.lo; i < ctx.hi; i++) flags[i] = usable(e.alt[i], minalt, e.ceil[i], e.ceil_top ? e.ceil_top[i] : undefined) ? 1 : 0;
  return flags;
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
    if (!parts.length) parts.push('up through the whole dark window');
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
