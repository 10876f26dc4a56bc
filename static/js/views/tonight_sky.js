// The night's sky around Tonight's chart: twilight instants and bands, the line of twilight times
// under the chart and the bright-Moon banner above it.
import { esc, $ } from '../dom.js';
import { hhmm, duration_text } from '../time.js';
import { twilight_times, sky_bands } from '../twilight.js';

// A Moon at least this full and up in the dark is announced at the top of the screen.
const BANNER_MOON = 0.75;

// The night's twilight instants, the chart's bands and time range (sunset to sunrise).
export function night_sky(n, c) {
  const tw = twilight_times(n);
  const range = [tw.sunset ?? c.times[0], tw.sunrise ?? c.times[c.n - 1]];
  return { tw, range, bands: sky_bands(tw, range[0], range[1], n.site.lat, n.site.lon) };
}

// The twilight times under the chart and the bright-Moon banner above it.
export function show_sky(root, ctx, n, sky, nctx) {
  const t = (ms) => (ms === null ? '—' : hhmm(ms, ctx.tz()));
  const tw = sky.tw;
  const pair = (name) => (tw[name] ? [t(tw[name][0]), t(tw[name][1])] : ['—', '—']);
  const [cd, cu] = pair('civil');
  const [nd, nu] = pair('nautical');
  const [ad, au] = pair('astronomical');
  $('#tonight-twilight', root).textContent =
    `Sunset ${t(tw.sunset)} · civil dusk ${cd} · nautical ${nd} · astronomical ${ad} — ` +
    `astronomical dawn ${au} · nautical ${nu} · civil ${cu} · sunrise ${t(tw.sunrise)}`;
  const banner = $('#moon-banner', root);
  let up = 0;
  for (let i = nctx.lo; i < nctx.hi; i++) if (n.moon_alt[i] > 0) up++;
  const dark = Math.max(1, nctx.hi - nctx.lo);
  if (n.moon_illum >= BANNER_MOON && up / dark >= 0.25) {
    const pct = Math.round(n.moon_illum * 100);
    banner.hidden = false;
    banner.innerHTML =
      `<b>Bright Moon tonight:</b> ${pct} % lit and up for ${esc(duration_text((up * nctx.step_h)))} of the dark hours. ` +
      `Broadband targets near it lose that time; narrowband filters cope far better. ` +
      (ctx.state.moon_aware ? 'The list is ranked around the Moon.' : '<button type="button" id="moon-aware-on">Rank around the Moon</button>');
    $('#moon-aware-on', banner)?.addEventListener('click', () => ctx.save_settings({ moon_aware: true }).catch((e) => ctx.fail(e)));
  } else banner.hidden = true;
}
