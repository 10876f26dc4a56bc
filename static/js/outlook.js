// The nights ahead for one object, with the Moon on every night: the usable time split into Moon
// down, Moon up but far enough away, and Moon up and in the way, and the night to name as the
// best. DOM-free.
import { moon_altaz, moon_illumination, phase_name } from './moon.js';
import { separation_deg } from './sky.js';
import { moon_tolerance } from './rank.js';

// A Moon at least this full is never harmless to a broadband target, whatever the separation:
// the whole sky is bright.
export const BRIGHT_MOON = 0.85;

const parse = (iso) => Date.parse(iso + 'Z');

// One night of a detail payload: hours of the longest usable run (`hours`) split by the Moon
// (`down`, `up_ok`, `up_bad`), the longest run with the Moon out of the way (`dark`), the phase,
// the dark hours (`dusk`, `dawn` in ms),
// and the night's worth (`score`): Moon-down hours, plus Moon-up hours out of the way discounted
// by the Moon's light (a gibbous Moon far away still brightens the sky).
export function outlook_night(detail, site, family) {
  const times = detail.times_iso.map(parse);
  const dusk = parse(detail.dusk);
  const dawn = parse(detail.dawn);
  const illum = moon_illumination((dusk + dawn) / 2);
  const tol = moon_tolerance(family, illum);
  const step_h = detail.step_min / 60;
  const bright = family === 'broadband' && illum >= BRIGHT_MOON;
  const best = detail.best;
  let down = 0;
  let up_ok = 0;
  let up_bad = 0;
  let run = 0;
  let dark = 0;
  for (let i = 0; i < times.length; i++) {
    const usable = detail.vis[i] && times[i] >= dusk && times[i] <= dawn;
    let ok = false;
    if (usable) {
      const [ma, mz] = moon_altaz(times[i], site.lat, site.lon);
      const up = ma > 0;
      ok = !up || (!bright && separation_deg(detail.alt[i], detail.az[i], ma, mz) > tol);
      if (best && i >= best[0] && i < best[1]) {
        if (!up) down++;
        else if (ok) up_ok++;
        else up_bad++;
      }
    }
    run = ok ? run + 1 : 0;
    dark = Math.max(dark, run);
  }
  const hours = best ? (best[1] - best[0]) * step_h : 0;
  return {
    hours,
    down: down * step_h,
    up_ok: up_ok * step_h,
    up_bad: up_bad * step_h,
    dark: dark * step_h,
    score: (down + up_ok * (1 - illum)) * step_h,
    illum,
    phase: phase_name(illum),
    bright,
    dusk,
    dawn,
  };
}

// Index of the night to name as the best: the highest score; null when no night has any.
export function best_night(nights) {
  let best = null;
  nights.forEach((n, k) => {
    if (n && n.score > 0 && (best === null || n.score > nights[best].score)) best = k;
  });
  return best;
}
