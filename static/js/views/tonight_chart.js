// What Tonight's altitude chart draws: the tracks of the list's first rows, the favourites and the
// selected object (or of every row on request), and the summary that describes the chart.
// `st` is the screen's shared state (night, nctx, sky, rows).
import { STYLE_BEHIND, STYLE_FAINT, STYLE_USABLE } from '../chart.js';
import { usable_flags } from '../rank.js';
import { display_name } from '../types.js';
import { hhmm, duration_text } from '../time.js';

const MAX_TRACKS = 200;
// The chart names this many of the list's first rows (and every favourite) by default.
const TOP_TRACKS = 12;

// Per-sample chart styles: usable in the dark, dotted where the painted horizon hides an object
// that is above the real one, faint otherwise.
function styles_of(e, flags) {
  const st = new Uint8Array(e.alt.length);
  for (let i = 0; i < st.length; i++) {
    const a = e.alt[i];
    const painted = e.ceil[i] > -90 || e.ceil_top;
    const hidden = !(a > e.ceil[i]) || (e.ceil_top && !(a < e.ceil_top[i]));
    st[i] = flags[i] ? STYLE_USABLE : painted && hidden && a > 0 ? STYLE_BEHIND : STYLE_FAINT;
  }
  return st;
}

// Draws the night with the tracks of `list`, the rows the list shows.
export function draw_night(chart, ctx, st, list, all_tracks) {
  const { nctx, sky, night, rows } = st;
  const tz = ctx.tz();
  // The list's first rows and the favourites, named at their peaks; every other row only on request.
  const named = new Set(list.slice(0, TOP_TRACKS).map((r) => r.id));
  for (const r of list) if (ctx.is_favorite(r.id)) named.add(r.id);
  const drawn = all_tracks ? list.slice(0, MAX_TRACKS) : list.filter((r) => named.has(r.id));
  for (const r of list) if (named.has(r.id) && !drawn.includes(r)) drawn.push(r);
  const sel = ctx.selected_id && !drawn.some((r) => r.id === ctx.selected_id) ? rows.find((r) => r.id === ctx.selected_id) : null;
  if (sel) drawn.push(sel);
  chart.set({
    times: nctx.times,
    tz,
    bands: sky.bands,
    range: sky.range,
    dim_rest: true,
    moon_alt: night.moon_alt,
    dusk: nctx.dusk,
    dawn: nctx.dawn,
    now: Date.now(),
    minalt: ctx.minalt(),
    selected: ctx.selected_id,
    tracks: drawn.map((r) => ({
      id: r.id,
      label: display_name(r.m),
      alt: r.e.alt,
      style: styles_of(r.e, usable_flags(r.e, nctx, ctx.minalt())),
      label_at: named.has(r.id) ? r.e.max_i : null,
    })),
  });
}

// The text under the chart (the chart's description): the dark hours, the best rows and what the
// chart shows of the list.
export function summary_text(ctx, st, list, all_tracks) {
  const { nctx, rows } = st;
  let good = 0;
  for (const r of rows) if (r.r.hours >= 3) good++;
  const top = list.slice(0, 3).filter((r) => r.r.hours > 0).map((r) => `${display_name(r.m)} (${duration_text(r.r.hours)})`);
  return (
    `Dark from ${hhmm(nctx.dusk, ctx.tz())} to ${hhmm(nctx.dawn, ctx.tz())}. ${good} objects are usable for 3 hours or more` +
    (top.length ? `; best: ${top.join(', ')}.` : '.') +
    (all_tracks
      ? list.length > MAX_TRACKS
        ? ` The chart shows the first ${MAX_TRACKS} rows.`
        : ''
      : ` The chart names the first ${Math.min(TOP_TRACKS, list.length)} rows and your favourites.`)
  );
}
