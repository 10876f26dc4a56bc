// Tonight: every object of the night ranked by usable time, with the altitude chart above.
// The parts live beside this module (tonight_*.js); mount keeps the state they share, the loading
// of the night and the routing of events between them.
import { create_chart } from '../chart.js';
import { get } from '../api.js';
import { html, raw, render, $, announce } from '../dom.js';
import { night_context, entry_of } from '../rank.js';
import { display_name } from '../types.js';
import { hhmm, long_date } from '../time.js';
import { show_night_chips } from '../app.js';
import { prepare } from '../search.js';
import { archive_by_object } from '../sessions.js';
import { PLAN_HTML, create_plan } from './tonight_plan.js';
import { on_add_clicks, add_to_list_dialog } from '../lists.js';
import { WORKERS, track_workers, advanced_tracks } from './tonight_tracks.js';
import { rank_rows, create_table } from './tonight_rows.js';
import { filters_html, create_filters } from './tonight_filters.js';
import { draw_night, summary_text } from './tonight_chart.js';
import { night_sky, show_sky } from './tonight_sky.js';
import { create_forecast } from './tonight_forecast.js';

const PREFS_KEY = 'gw.tonight';

function load_prefs() {
  try {
    return { sort: 'rank', dir: -1, type: '', maxmag: '', minsize: '', minhours: '', fit: '', fav: false, unimaged: false, needs: false, text: '', all_tracks: false, ...JSON.parse(localStorage.getItem(PREFS_KEY) || '{}') };
  } catch {
    return { sort: 'rank', dir: -1 };
  }
}

function screen_html(prefs) {
  return html`<section class="tonight" aria-labelledby="tonight-title">
      <div class="screen-head">
        <h1 id="tonight-title">Tonight</h1>
        <span class="sub" id="tonight-sub"></span>
      </div>
      <div class="moon-banner" id="moon-banner" role="status" hidden></div>
      <div id="tonight-chart" class="chart"></div>
      <div class="forecast-band" id="tonight-forecast" role="img" aria-label="Cloud forecast" hidden></div>
      ${raw(PLAN_HTML)}
      <div class="legend"><span aria-hidden="true"><i></i>usable</span><span aria-hidden="true"><i class="faint"></i>too low or in twilight</span><span aria-hidden="true"><i class="dots"></i>behind your horizon</span><span aria-hidden="true"><i class="moon"></i>Moon</span><span aria-hidden="true"><i class="min"></i>minimum altitude</span>
        <label class="all-tracks"><input type="checkbox" id="all-tracks" ${prefs.all_tracks ? 'checked' : ''}> Every object's track</label></div>
      <p class="muted twilight-times" id="tonight-twilight"></p>
      <p class="muted" id="tonight-summary"></p>
      ${filters_html(prefs)}
      <div id="tonight-list"></div>
    </section>`;
}

// The screen's keys outside the list: the arrows move into the list, l adds the selected object
// to a target list, Enter opens it.
function tonight_keys(e, ctx, st, table, lists_changed) {
  if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && document.activeElement !== table.body) {
    table.focus();
    const cur = table.selected();
    table.select_id(cur ? cur.id : table.rows()[0]?.id);
    return true;
  }
  if (e.key === 'l' && ctx.selected_id) {
    const r = st.rows.find((x) => x.id === ctx.selected_id);
    if (r)
      add_to_list_dialog(r.id, display_name(r.m))
        .then((id) => id !== null && lists_changed())
        .catch((err) => ctx.fail(err));
    return true;
  }
  if (e.key === 'Enter' && ctx.selected_id && document.activeElement === document.body) {
    ctx.go(`#/object/${encodeURIComponent(ctx.selected_id)}`);
    return true;
  }
  return false;
}

export async function mount(root, ctx) {
  const prefs = load_prefs();
  const save_prefs = () => localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
  render(root, screen_html(prefs));
  const section = $('.tonight', root);
  // State the parts share. sky: the night's twilight instants, the chart's bands and time range
  // (sunset to sunrise). archive: light exposure per object from the library, null until it
  // arrives (after the list); needed: object id -> hours its goals still need (objects with goals
  // only). list_ids: the entries of the target list Tonight is narrowed to, null for every object.
  const st = { night: null, nctx: null, sky: null, rows: [], archive: null, archive_failed: false, needed: null, list_ids: null };
  let entries = [];
  let meta = new Map();
  let alive = true;
  const tz = () => ctx.tz();

  const chart = create_chart($('#tonight-chart', root), {
    label: 'Altitude of tonight’s objects through the night',
    on_select: (id) => select(id, true),
    on_open: (id) => ctx.go(`#/object/${encodeURIComponent(id)}`),
  });
  $('#tonight-chart canvas', root).setAttribute('aria-describedby', 'tonight-summary');
  // The rows the list shows, for the plan: it is made from them in their ranking order.
  let shown = [];
  const plan = create_plan($('#tonight-plan', root), chart, () =>
    st.nctx && st.sky ? { rows: shown.slice().sort((a, b) => a.rank - b.rank), nctx: st.nctx, range: st.sky.range, tz: tz(), date: st.night.date_local, site: ctx.site() } : null,
  );

  const table = create_table($('#tonight-list', root), ctx, st, root.clientWidth, {
    on_select: (r) => select(r.id, false),
    on_sort: (s) => {
      prefs.sort = s.key;
      prefs.dir = s.dir;
      save_prefs();
      show();
    },
  });
  table.set_sort(prefs.sort, prefs.dir);
  // A list changed: its count in the filter, and the rows when Tonight shows that list.
  const lists_changed = () => filters.load_list().then(() => st.nctx && show());
  on_add_clicks($('#tonight-list', root), (e) => ctx.fail(e), lists_changed);
  const filters = create_filters(root, ctx, st, { prefs, save_prefs, on_change: () => st.nctx && show() });
  const forecast = create_forecast(root, ctx, chart, { sky: () => st.sky, alive: () => alive });

  function select(id, from_chart) {
    ctx.selected_id = id;
    chart.select(id);
    if (from_chart) table.select_id(id, { notify: false });
  }

  // Ranks every entry: no request, only the tracks already here.
  function rank_all() {
    performance.mark('gw-rerank-start');
    const o = { minalt: ctx.minalt(), moon_aware: !!ctx.state.moon_aware, filters: ctx.state.filters || {} };
    st.rows = rank_rows(entries, st.nctx, o, ctx.rig(), tz);
    performance.mark('gw-rank-core');
    performance.measure('gw-rank-core', 'gw-rerank-start', 'gw-rank-core');
    show();
    performance.mark('gw-rerank-end');
    performance.measure('gw-rerank', 'gw-rerank-start', 'gw-rerank-end');
  }

  function show() {
    const s = table.sort_state();
    // Rows come ranked: only another order needs a sort.
    const list = s.key === 'rank' && s.dir === -1 ? filters.filter() : table.sorted(filters.filter(), (a, b) => a.rank - b.rank);
    draw_night(chart, ctx, st, list, prefs.all_tracks);
    // The chart first, the list's DOM after it: no layout is forced between the two.
    table.set_rows(list);
    shown = list;
    plan.redraw();
    filters.show_count(list);
    if (ctx.selected_id) table.select_id(ctx.selected_id, { scroll: false, notify: false });
    $('#tonight-summary', root).textContent = summary_text(ctx, st, list, prefs.all_tracks);
  }

  // The archive column: one library request per visit, asked for once the list stands.
  let archive_pending = null;
  async function load_archive() {
    try {
      const [summary, goals] = await Promise.all([get('/api/library/summary'), get('/api/goals')]);
      if (!alive) return;
      st.archive = archive_by_object(summary);
      st.needed = new Map(goals.objects.map((o) => [o.object_id, o.still_needed_hours]));
      if (st.nctx) {
        if (prefs.unimaged || prefs.needs || ['archived', 'needed'].includes(table.sort_state().key)) show();
        else table.refresh();
      }
      section.dataset.archive = 'ready';
    } catch (e) {
      st.archive_failed = true;
      if (alive) table.refresh();
      ctx.fail(e);
    }
  }

  let load_seq = 0;
  async function load() {
    // A newer load (another night, site or horizon) makes this one stop at its next step.
    const my = ++load_seq;
    const stale = () => !alive || my !== load_seq;
    section.removeAttribute('data-ready');
    root.removeAttribute('data-ready');
    $('#tonight-sub', root).textContent = 'Computing the night…';
    try {
      const adv = !!ctx.state.adv_mode;
      // Workers start while the night is fetched.
      if (adv) track_workers(WORKERS);
      const [n, cat] = await Promise.all([ctx.night(adv), ctx.catalog(adv), filters.load_list()]);
      if (stale()) return;
      const night = (st.night = n);
      const nctx = (st.nctx = night_context(night));
      st.sky = night_sky(night, nctx);
      plan.reset();
      meta = new Map(cat.map((o) => [o.id, o]));
      show_night_chips(night, tz(), hhmm);
      show_sky(root, ctx, night, st.sky, nctx);
      const site = ctx.site();
      $('#tonight-sub', root).textContent = `${site ? site.name + ' · ' : ''}${long_date(night.date_local)} · dark ${hhmm(nctx.dusk, tz())}–${hhmm(nctx.dawn, tz())}`;
      entries = night.objects.filter((o) => !o.adv).map((o) => entry_of(o, meta.get(o.id)));
      rank_all();
      performance.mark('gw-tonight-filled');
      performance.measure('gw-tonight', 'gw-nav-tonight', 'gw-tonight-filled');
      // Not awaited: the forecast never holds up the night.
      forecast.load();
      if (!archive_pending) archive_pending = load_archive();
      const advanced = night.objects.filter((o) => o.adv);
      if (advanced.length) {
        $('#tonight-count', root).textContent += ' · computing the advanced catalogue…';
        const more = await advanced_tracks(advanced, { pano: ctx.horizon(), night, nctx, meta });
        if (stale()) return;
        entries = entries.concat(more);
        rank_all();
      }
      root.dataset.ready = 'tonight';
      // The catalogue screen's search text, made while the user reads tonight's list.
      (window.requestIdleCallback || setTimeout)(() => prepare(cat));
      announce(`Tonight: ${st.rows.filter((r) => r.r.hours > 0).length} usable objects`);
    } catch (e) {
      $('#tonight-sub', root).textContent = '';
      ctx.fail(e);
    }
  }

  $('#all-tracks', root).addEventListener('change', (e) => {
    prefs.all_tracks = e.target.checked;
    save_prefs();
    if (st.nctx) show();
  });
  ctx.on('settings', (v) => {
    if ('moon_aware' in v && st.night) show_sky(root, ctx, st.night, st.sky, st.nctx);
    if ('weather_auto' in v && st.nctx) forecast.load();
    if ('active_site_id' in v || 'active_pano_id' in v || 'adv_mode' in v || 'timezone' in v) load();
    else if (st.nctx) rank_all();
  });
  ctx.on('date', () => load());
  ctx.on('favorites', () => (st.nctx ? show() : table.refresh()));
  ctx.on('theme', () => chart.redraw());
  ctx.view_keys = (e) => tonight_keys(e, ctx, st, table, lists_changed);
  ctx.tonight_plan = () => plan.slots();
  ctx.tonight_rows = () => st.rows.map((r) => ({ id: r.id, hours: r.r.hours, rank: r.rank, why: r.why }));
  await load();
  return () => {
    alive = false;
    chart.destroy();
  };
}
