// Tonight: every object of the night ranked by usable time, with the altitude chart above.
import { create_chart, STYLE_BEHIND, STYLE_FAINT, STYLE_USABLE } from '../chart.js';
import { create_vtable } from '../vtable.js';
import { get } from '../api.js';
import { esc, html, raw, render, $, picture_html, debounce, announce, object_link } from '../dom.js';
import { night_context, rank_entry, why_line, usable_flags, entry_of, window_of } from '../rank.js';
import { format_size, frame_fit } from '../sizes.js';
import { TYPE_LABELS, type_label, display_name } from '../types.js';
import { hhmm, duration_text, long_date } from '../time.js';
import { twilight_times, sky_bands } from '../twilight.js';
import { show_night_chips } from '../app.js';
import { prepare, prepare_record, search, tokens_of } from '../search.js';
import { archive_by_object, imaged, exposure_text } from '../sessions.js';
import { night_hours, night_text, hour_text } from '../forecast.js';
import { PLAN_HTML, create_plan } from './tonight_plan.js';
import { target_lists, tonight_list, set_tonight_list, add_button_html, on_add_clicks, add_to_list_dialog } from '../lists.js';

const MAX_TRACKS = 200;
// The chart names this many of the list's first rows (and every favourite) by default.
const TOP_TRACKS = 12;
// A Moon at least this full and up in the dark is announced at the top of the screen.
const BANNER_MOON = 0.75;

// Track workers live as long as the page: starting one costs a module fetch and compile.
const WORKERS = Math.max(1, Math.min(4, navigator.hardwareConcurrency || 2));
const pool = [];
let job_seq = 0;
function track_workers(count) {
  while (pool.length < count) pool.push(new Worker(new URL('../track_worker.js', import.meta.url), { type: 'module' }));
  return pool.slice(0, count);
}
function run_job(worker, message) {
  const job = ++job_seq;
  return new Promise((resolve, reject) => {
    const done = (ev) => {
      if (ev.data.job !== job) return;
      worker.removeEventListener('message', done);
      resolve(ev.data);
    };
    worker.addEventListener('message', done);
    worker.onerror = (ev) => reject(new Error(ev.message || 'track worker failed'));
    worker.postMessage({ ...message, job });
  });
}
const PREFS_KEY = 'gw.tonight';

// One row of the list; the "why" and the window text are made when the row is drawn.
class Row {
  constructor(e, r, nctx, o, tz) {
    this.id = e.id;
    this.e = e;
    this.m = e.m;
    this.r = r;
    this.size = e.size;
    this.fit = e.fit;
    this.nctx = nctx;
    this.o = o;
    this.tz = tz;
    this.rank = 0;
    this.why_text = null;
    this.window_text = null;
  }
  update(r, o) {
    this.r = r;
    this.o = o;
    this.fit = this.e.fit;
    this.why_text = null;
    this.window_text = null;
  }
  get why() {
    return (this.why_text ??= why_line(this.r, this.e, this.nctx, this.o));
  }
  get window() {
    const w = window_of(this.r, this.nctx);
    return (this.window_text ??= w ? `${hhmm(w[0], this.tz())}–${hhmm(w[1], this.tz())}` : '—');
  }
}

function load_prefs() {
  try {
    return { sort: 'rank', dir: -1, type: '', maxmag: '', minsize: '', minhours: '', fit: '', fav: false, unimaged: false, needs: false, text: '', all_tracks: false, ...JSON.parse(localStorage.getItem(PREFS_KEY) || '{}') };
  } catch {
    return { sort: 'rank', dir: -1 };
  }
}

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

export async function mount(root, ctx) {
  const prefs = load_prefs();
  const save_prefs = () => localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
  render(
    root,
    html`<section class="tonight" aria-labelledby="tonight-title">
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
      <form class="toolbar" id="tonight-filters" role="search" aria-label="Filter tonight's objects" onsubmit="return false">
        <input type="search" data-search id="f-text" placeholder="Filter by name…  ( / )" aria-label="Filter by name" value="${prefs.text || ''}">
        <label>Type <select id="f-type"><option value="">All</option>${raw(
          Object.entries(TYPE_LABELS).map(([k, v]) => `<option value="${k}" ${prefs.type === k ? 'selected' : ''}>${esc(v)}</option>`).join(''),
        )}</select></label>
        <label>Mag ≤ <input id="f-mag" type="number" step="0.5" min="-2" max="20" value="${prefs.maxmag}"></label>
        <label>Size ≥ <input id="f-size" type="number" step="1" min="0" value="${prefs.minsize}">′</label>
        <label>Hours ≥ <input id="f-hours" type="number" step="0.5" min="0" max="24" value="${prefs.minhours}"></label>
        <label>Fit <select id="f-fit"><option value="">Any</option><option value="fits" ${prefs.fit === 'fits' ? 'selected' : ''}>Fits the frame</option><option value="mosaic" ${prefs.fit === 'mosaic' ? 'selected' : ''}>Needs a mosaic</option></select></label>
        <label>List <select id="f-list"><option value="">All objects</option></select></label>
        <label><input type="checkbox" id="f-fav" ${prefs.fav ? 'checked' : ''}> Favourites</label>
        <label><input type="checkbox" id="f-unimaged" ${prefs.unimaged ? 'checked' : ''}> Not yet imaged</label>
        <label title="Objects with a goal that the archive does not meet yet"><input type="checkbox" id="f-needs" ${prefs.needs ? 'checked' : ''}> Still needs data</label>
        <span class="muted" id="tonight-count" role="status"></span>
      </form>
      <div id="tonight-list"></div>
    </section>`,
  );
  const section = $('.tonight', root);
  let night = null;
  let nctx = null;
  // The night's twilight instants, the chart's bands and time range (sunset to sunrise).
  let sky = null;
  let entries = [];
  let rows = [];
  let meta = new Map();
  // Light exposure per object from the library; null until it arrives (after the list).
  let archive = null;
  let archive_failed = false;
  let needed = null; // object id -> hours its goals still need (objects with goals only)
  let alive = true;
  const tz = () => ctx.tz();
  const unit = () => ctx.state.size_unit || 'arcmin';
  const pics = () => Number(ctx.state.edge_space) > 0;

  const chart = create_chart($('#tonight-chart', root), {
    label: 'Altitude of tonight’s objects through the night',
    on_select: (id) => select(id, true),
    on_open: (id) => ctx.go(`#/object/${encodeURIComponent(id)}`),
  });
  $('#tonight-chart canvas', root).setAttribute('aria-describedby', 'tonight-summary');
  // The rows the list shows, for the plan: it is made from them in their ranking order.
  let shown = [];
  const plan = create_plan($('#tonight-plan', root), chart, () =>
    nctx && sky ? { rows: shown.slice().sort((a, b) => a.rank - b.rank), nctx, range: sky.range, tz: tz(), date: night.date_local, site: ctx.site() } : null,
  );

  // Narrow windows drop the columns that matter least, so nothing scrolls sideways.
  const narrow = root.clientWidth < 1150;
  const mid = root.clientWidth < 1260;
  const all_columns = [
    { key: 'rank', label: '#', width: '44px', align: 'r', cell: (r) => `<span class="faint">${r.rank}</span>`, sort: (r) => r.r.score, first_dir: -1 },
    ...(pics() ? [{ key: 'pic', label: 'Picture', width: '48px', cell: (r) => picture_html(r.m, 'thumb') }] : []),
    {
      key: 'name',
      label: 'Object',
      width: narrow ? 'minmax(140px, 3fr)' : 'minmax(220px, 3fr)',
      cell: (r) =>
        `<span class="name">${ctx.is_favorite(r.id) ? '<span class="fav" aria-label="favourite">★</span> ' : ''}${object_link(r.id, display_name(r.m))}` +
        `${r.m.messier && r.m.primary_name ? ` <span class="faint">${esc(r.m.messier)}</span>` : ''}<span class="why" title="${esc(r.why)}">${esc(r.why)}</span></span>`,
      sort: (r) => display_name(r.m).toLowerCase(),
      first_dir: 1,
    },
    { key: 'type', label: 'Type', width: 'minmax(90px, 1fr)', cell: (r) => esc(type_label(r.m.otype)), sort: (r) => r.m.otype || '', first_dir: 1 },
    { key: 'con', label: 'Con', width: '52px', wide: true, cell: (r) => esc(r.m.constellation || ''), sort: (r) => r.m.constellation || '', first_dir: 1 },
    { key: 'mag', label: 'Mag', width: '52px', align: 'r', cell: (r) => (r.m.vmag ?? '') === '' ? '' : esc(Number(r.m.vmag).toFixed(1)), sort: (r) => r.m.vmag ?? null, first_dir: 1 },
    { key: 'size', label: 'Size', width: narrow ? '96px' : '104px', align: 'r', cell: (r) => esc(format_size(r.size, unit())), sort: (r) => (r.size ? r.size.major : null) },
    { key: 'fit', label: 'Fit', width: '100px', align: 'r', cell: (r) => esc(r.fit ? r.fit.label : '—'), sort: (r) => (r.fit ? r.fit.fill : null) },
    {
      key: 'hours',
      label: 'Usable',
      width: '96px',
      align: 'r',
      cell: (r) => `<span class="hours" data-hours="${r.r.hours.toFixed(2)}">${r.r.hours ? r.r.hours.toFixed(1) + ' h' : '—'}</span>`,
      sort: (r) => r.r.hours,
    },
    { key: 'window', label: 'Window', width: narrow ? '96px' : '104px', align: 'r', cell: (r) => esc(r.window), sort: (r) => (r.r.best ? r.r.best[0] : null), first_dir: 1 },
    { key: 'transit', label: 'Highest', width: '92px', wide: true, align: 'r', cell: (r) => esc(`${hhmm(nctx.times[r.e.max_i], tz())} ${Math.round(r.e.max_alt)}°`), sort: (r) => r.e.max_alt },
    {
      key: 'archived',
      label: 'Archived',
      width: narrow ? '72px' : '84px',
      align: 'r',
      cell: (r) => {
        if (!archive) return archive_failed ? '' : '<span class="faint">…</span>';
        const a = archive.get(r.id);
        return a && a.light > 0 ? `<span class="archived" data-light="${a.light}">${esc(exposure_text(a.light))}</span>` : '<span class="faint">—</span>';
      },
      sort: (r) => (archive ? archive.get(r.id)?.light || 0 : null),
    },
    {
      key: 'needed',
      label: 'Still needed',
      width: '92px',
      wide: true,
      align: 'r',
      cell: (r) => {
        if (!needed) return archive_failed ? '' : '<span class="faint">…</span>';
        const h = needed.get(r.id);
        if (h === undefined) return '<span class="faint">—</span>';
        return h > 0 ? `<span class="needed" data-hours="${h}">${esc(exposure_text(h * 3600))}</span>` : '<span class="faint">goal met</span>';
      },
      sort: (r) => (needed ? needed.get(r.id) ?? -1 : null),
      first_dir: -1,
    },
    { key: 'moon', label: 'Moon', width: '64px', align: 'r', cell: (r) => `${Math.round(r.r.moon_sep)}°`, sort: (r) => r.r.moon_sep },
    { key: 'pop', label: 'Popular', width: '92px', wide: true, mid: true, align: 'r', cell: (r) => esc((r.m.popularity || 0).toLocaleString('en')), sort: (r) => r.m.popularity || 0 },
    { key: 'add', label: 'Add to a list', width: '40px', cell: (r) => add_button_html(r.id, display_name(r.m)) },
  ];
  const columns = all_columns.filter((c) => !(narrow && c.wide) && !(mid && c.mid));
  const table = create_vtable($('#tonight-list', root), {
    columns,
    label: 'Objects ranked by usable time tonight',
    row_height: 46,
    on_select: (r) => select(r.id, false),
    on_open: (r) => ctx.go(`#/object/${encodeURIComponent(r.id)}`),
    on_sort: (s) => {
      prefs.sort = s.key;
      prefs.dir = s.dir;
      save_prefs();
      show();
    },
    empty: 'No object matches the filters.',
  });
  table.set_sort(prefs.sort, prefs.dir);
  // A list changed: its count in the filter, and the rows when Tonight shows that list.
  on_add_clicks($('#tonight-list', root), (e) => ctx.fail(e), () => load_list_filter().then(() => nctx && show()));

  // The target list Tonight is narrowed to: the ids of its entries, null for every object.
  let list_ids = null;
  async function load_list_filter() {
    const pick = $('#f-list', root);
    let lists = [];
    try {
      lists = await target_lists();
    } catch (e) {
      ctx.fail(e);
    }
    let id = tonight_list();
    if (id !== null && !lists.some((l) => l.id === id)) id = null;
    pick.innerHTML =
      '<option value="">All objects</option>' +
      lists.map((l) => `<option value="${l.id}" ${l.id === id ? 'selected' : ''}>${esc(l.name)} (${l.count})</option>`).join('');
    list_ids = null;
    if (id !== null) {
      try {
        const list = await get(`/api/lists/${id}`);
        list_ids = new Set(list.entries.map((e) => e.object_id));
      } catch (e) {
        id = null;
        pick.value = '';
        ctx.fail(e);
      }
    }
    set_tonight_list(id);
    section.dataset.list = id === null ? '' : String(id);
  }

  function select(id, from_chart) {
    ctx.selected_id = id;
    chart.select(id);
    if (from_chart) table.select_id(id, { notify: false });
  }

  function opts() {
    return { minalt: ctx.minalt(), moon_aware: !!ctx.state.moon_aware, filters: ctx.state.filters || {} };
  }

  // Ranks every entry: no request, only the tracks already here.
  function rank_all() {
    performance.mark('gw-rerank-start');
    const o = opts();
    const rig = ctx.rig();
    const fit_key = rig ? `${rig.fov_w}x${rig.fov_h}` : '';
    rows = entries.map((e) => {
      const m = e.m;
      if (e.size === undefined) e.size = prepare_record(m).size;
      if (e.fit_key !== fit_key) {
        e.fit = frame_fit(e.size, rig);
        e.fit_key = fit_key;
      }
      // Rows are kept with their entries and only re-ranked: fewer objects for a big catalogue.
      const r = rank_entry(e, nctx, o);
      if (!e.row || e.row.nctx !== nctx) e.row = new Row(e, r, nctx, o, tz);
      else e.row.update(r, o);
      return e.row;
    });
    rows.sort((a, b) => b.r.score - a.r.score || (b.m.popularity || 0) - (a.m.popularity || 0));
    rows.forEach((r, i) => (r.rank = i + 1));
    performance.mark('gw-rank-core');
    performance.measure('gw-rank-core', 'gw-rerank-start', 'gw-rank-core');
    show();
    performance.mark('gw-rerank-end');
    performance.measure('gw-rerank', 'gw-rerank-start', 'gw-rerank-end');
  }

  function filtered() {
    const toks = tokens_of(prefs.text);
    const maxmag = prefs.maxmag === '' ? null : Number(prefs.maxmag);
    const minsize = prefs.minsize === '' ? null : Number(prefs.minsize);
    const minhours = prefs.minhours === '' ? null : Number(prefs.minhours);
    // Until the library arrives nothing counts as imaged or not.
    const unimaged = prefs.unimaged && archive;
    const needs = prefs.needs && needed;
    if (!toks.length && !prefs.type && maxmag === null && minsize === null && minhours === null && !prefs.fit && !prefs.fav && !unimaged && !needs && !list_ids) return rows.slice();
    return search(rows, toks, (r) => {
      if (list_ids && !list_ids.has(r.id)) return false;
      if (prefs.type && r.m.otype !== prefs.type) return false;
      if (maxmag !== null && !(r.m.vmag !== null && r.m.vmag !== undefined && r.m.vmag <= maxmag)) return false;
      if (minsize !== null && !(r.size && r.size.major >= minsize)) return false;
      if (minhours !== null && r.r.hours < minhours) return false;
      if (prefs.fit === 'fits' && !(r.fit && r.fit.fits)) return false;
      if (prefs.fit === 'mosaic' && !(r.fit && !r.fit.fits)) return false;
      if (prefs.fav && !ctx.is_favorite(r.id)) return false;
      if (needs && !(needed.get(r.id) > 0)) return false;
      return !(unimaged && imaged(archive.get(r.id)));
    }, (r) => r.m);
  }

  function show() {
    const st = table.sort_state();
    // Rows come ranked: only another order needs a sort.
    const list = st.key === 'rank' && st.dir === -1 ? filtered() : table.sorted(filtered(), (a, b) => a.rank - b.rank);
    // The list's first rows and the favourites, named at their peaks; every other row only on request.
    const named = new Set(list.slice(0, TOP_TRACKS).map((r) => r.id));
    for (const r of list) if (ctx.is_favorite(r.id)) named.add(r.id);
    const drawn = prefs.all_tracks ? list.slice(0, MAX_TRACKS) : list.filter((r) => named.has(r.id));
    for (const r of list) if (named.has(r.id) && !drawn.includes(r)) drawn.push(r);
    const sel = ctx.selected_id && !drawn.some((r) => r.id === ctx.selected_id) ? rows.find((r) => r.id === ctx.selected_id) : null;
    if (sel) drawn.push(sel);
    chart.set({
      times: nctx.times,
      tz: tz(),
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
    // The chart first, the list's DOM after it: no layout is forced between the two.
    table.set_rows(list);
    shown = list;
    plan.redraw();
    let count = `${list.length} of ${rows.length} objects`;
    if (list_ids) {
      // Entries of the list that tonight's objects do not hold: unknown here, or advanced ones
      // while the advanced catalogue is off.
      let absent = 0;
      const here = new Set(rows.map((r) => r.id));
      for (const id of list_ids) if (!here.has(id)) absent++;
      if (absent) count += ` · ${absent} of the list not among tonight’s objects`;
    }
    $('#tonight-count', root).textContent = count;
    if (ctx.selected_id) table.select_id(ctx.selected_id, { scroll: false, notify: false });
    let good = 0;
    for (const r of rows) if (r.r.hours >= 3) good++;
    const top = list.slice(0, 3).filter((r) => r.r.hours > 0).map((r) => `${display_name(r.m)} (${duration_text(r.r.hours)})`);
    $('#tonight-summary', root).textContent =
      `Dark from ${hhmm(nctx.dusk, tz())} to ${hhmm(nctx.dawn, tz())}. ${good} objects are usable for 3 hours or more` +
      (top.length ? `; best: ${top.join(', ')}.` : '.') +
      (prefs.all_tracks
        ? list.length > MAX_TRACKS
          ? ` The chart shows the first ${MAX_TRACKS} rows.`
          : ''
        : ` The chart names the first ${Math.min(TOP_TRACKS, list.length)} rows and your favourites.`);
  }

  function night_sky(n, c) {
    const tw = twilight_times(n);
    const range = [tw.sunset ?? c.times[0], tw.sunrise ?? c.times[c.n - 1]];
    return { tw, range, bands: sky_bands(tw, range[0], range[1], n.site.lat, n.site.lon) };
  }

  // The twilight times under the chart and the bright-Moon banner above it.
  function show_sky(n) {
    const t = (ms) => (ms === null ? '—' : hhmm(ms, tz()));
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

  // Advanced objects arrive as coordinates: their tracks come from the worker on the same grid.
  async function advanced_tracks(adv) {
    const pano = ctx.horizon();
    let profile = [];
    let profile_top = [];
    if (pano) {
      const full = (await get('/api/panoramas')).find((p) => p.id === pano.id);
      if (full) {
        profile = full.profile || [];
        profile_top = full.profile_top || [];
      }
    }
    // One worker per core (at most four), each on a slice of the objects.
    const count = Math.max(1, Math.min(WORKERS, Math.ceil(adv.length / 1000)));
    const size = Math.ceil(adv.length / count);
    const workers = track_workers(count);
    performance.mark('gw-worker-start');
    const parts = await Promise.all(
      workers.map((w, j) =>
        run_job(w, {
          objects: adv.slice(j * size, (j + 1) * size).map((o) => ({ ra_hours: o.ra_hours, dec_deg: o.dec_deg })),
          times: nctx.times,
          lat: night.site.lat,
          lon: night.site.lon,
          profile,
          profile_top,
        }),
      ),
    );
    performance.mark('gw-worker-end');
    performance.measure('gw-worker', 'gw-worker-start', 'gw-worker-end');
    return adv.map((o, idx) => {
      const result = parts[Math.floor(idx / size)];
      const k = idx % size;
      const n = result.n;
      const alt = result.alt.subarray(k * n, (k + 1) * n);
      const m = meta.get(o.id) || { id: o.id, otype: o.otype, vmag: o.vmag, popularity: o.popularity };
      return {
        id: o.id,
        alt,
        az: result.az.subarray(k * n, (k + 1) * n),
        ceil: result.ceil.subarray(k * n, (k + 1) * n),
        ceil_top: result.ceil_top ? result.ceil_top.subarray(k * n, (k + 1) * n) : null,
        max_i: result.max_i[k],
        max_alt: alt[result.max_i[k]],
        m,
        otype: o.otype,
        popularity: o.popularity || 0,
        adv: true,
      };
    });
  }

  // The archive column: one library request per visit, asked for once the list stands.
  let archive_pending = null;
  async function load_archive() {
    try {
      const [summary, goals] = await Promise.all([get('/api/library/summary'), get('/api/goals')]);
      if (!alive) return;
      archive = archive_by_object(summary);
      needed = new Map(goals.objects.map((o) => [o.object_id, o.still_needed_hours]));
      if (nctx) {
        if (prefs.unimaged || prefs.needs || ['archived', 'needed'].includes(table.sort_state().key)) show();
        else table.refresh();
      }
      section.dataset.archive = 'ready';
    } catch (e) {
      archive_failed = true;
      if (alive) table.refresh();
      ctx.fail(e);
    }
  }

  // The clear-sky forecast: a band of cloud cover per hour under the chart, asked for only when
  // the user turned it on, and only once the night is drawn. Kept for the visit (the program
  // caches it for an hour too).
  const band = $('#tonight-forecast', root);
  let forecast = null;
  let forecast_seq = 0;
  async function load_forecast() {
    const my = ++forecast_seq;
    const site = ctx.site();
    if (!ctx.state.weather_auto || !site) {
      band.hidden = true;
      band.innerHTML = '';
      delete band.dataset.state;
      return;
    }
    band.hidden = false;
    if (!forecast || forecast.site_id !== site.id) {
      band.dataset.state = 'loading';
      try {
        forecast = await get(`/api/forecast?site_id=${encodeURIComponent(site.id)}`);
      } catch {
        forecast = null;
      }
      if (!alive || my !== forecast_seq) return;
    }
    show_forecast();
  }
  function show_forecast() {
    const g = chart.geometry();
    if (!g || !sky) return;
    // The band lines up with the chart's plot area (inside the chart's border), whose margins
    // are fixed.
    const host = $('#tonight-chart', root);
    band.style.marginLeft = `${host.clientLeft + g.plot.l}px`;
    band.style.marginRight = `${Math.max(0, host.offsetWidth - host.clientLeft - g.plot.l - g.plot.w)}px`;
    if (!forecast) {
      band.dataset.state = 'unavailable';
      band.setAttribute('aria-label', 'Forecast unavailable');
      band.innerHTML = '<span class="forecast-note">forecast unavailable</span>';
      return;
    }
    const [from, to] = sky.range;
    const cells = night_hours(forecast, from, to);
    if (!cells.length) {
      band.dataset.state = 'none';
      band.setAttribute('aria-label', 'The forecast does not reach this night');
      band.innerHTML = '<span class="forecast-note">the forecast does not reach this night</span>';
      return;
    }
    // Darker is cloudier; an hour without a figure is hatched.
    band.innerHTML = cells
      .map((c) => {
        const cover = c.hour.cloud_cover;
        const known = cover !== null && cover !== undefined;
        const style = `left:${(c.x * 100).toFixed(3)}%;width:${(c.w * 100).toFixed(3)}%` + (known ? `;--cover:${Math.max(0, Math.min(100, cover)).toFixed(0)}%` : '');
        return `<i${known ? '' : ' class="none"'} style="${style}" data-time="${esc(c.hour.time)}" data-cover="${known ? cover : ''}" title="${esc(hour_text(c.hour, hhmm(c.start, tz())))}"></i>`;
      })
      .join('');
    band.setAttribute('aria-label', night_text(forecast, from, to) || 'Forecast without cloud figures for this night');
    band.dataset.state = 'ready';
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
      const [n, cat] = await Promise.all([ctx.night(adv), ctx.catalog(adv), load_list_filter()]);
      if (stale()) return;
      night = n;
      nctx = night_context(night);
      sky = night_sky(night, nctx);
      plan.reset();
      meta = new Map(cat.map((o) => [o.id, o]));
      show_night_chips(night, tz(), hhmm);
      show_sky(night);
      const site = ctx.site();
      $('#tonight-sub', root).textContent = `${site ? site.name + ' · ' : ''}${long_date(night.date_local)} · dark ${hhmm(nctx.dusk, tz())}–${hhmm(nctx.dawn, tz())}`;
      entries = night.objects.filter((o) => !o.adv).map((o) => entry_of(o, meta.get(o.id)));
      rank_all();
      performance.mark('gw-tonight-filled');
      performance.measure('gw-tonight', 'gw-nav-tonight', 'gw-tonight-filled');
      // Not awaited: the forecast never holds up the night.
      load_forecast();
      if (!archive_pending) archive_pending = load_archive();
      const advanced = night.objects.filter((o) => o.adv);
      if (advanced.length) {
        $('#tonight-count', root).textContent += ' · computing the advanced catalogue…';
        const more = await advanced_tracks(advanced);
        if (stale()) return;
        entries = entries.concat(more);
        rank_all();
      }
      root.dataset.ready = 'tonight';
      // The catalogue screen's search text, made while the user reads tonight's list.
      (window.requestIdleCallback || setTimeout)(() => prepare(cat));
      announce(`Tonight: ${rows.filter((r) => r.r.hours > 0).length} usable objects`);
    } catch (e) {
      $('#tonight-sub', root).textContent = '';
      ctx.fail(e);
    }
  }

  const rerank = () => {
    if (nctx) rank_all();
  };
  // A filter change still waiting when the screen goes away is kept: it reaches the stored preferences.
  const on_filter = debounce(() => {
    prefs.text = $('#f-text', root).value;
    prefs.type = $('#f-type', root).value;
    prefs.maxmag = $('#f-mag', root).value;
    prefs.minsize = $('#f-size', root).value;
    prefs.minhours = $('#f-hours', root).value;
    prefs.fit = $('#f-fit', root).value;
    prefs.fav = $('#f-fav', root).checked;
    prefs.unimaged = $('#f-unimaged', root).checked;
    prefs.needs = $('#f-needs', root).checked;
    save_prefs();
    if (nctx) show();
  }, 60, { flush_on_leave: true });
  $('#f-list', root).addEventListener('change', async (e) => {
    e.stopPropagation();
    set_tonight_list(e.target.value === '' ? null : Number(e.target.value));
    await load_list_filter();
    if (nctx) show();
  });
  $('#tonight-filters', root).addEventListener('input', on_filter);
  $('#tonight-filters', root).addEventListener('change', on_filter);
  $('#all-tracks', root).addEventListener('change', (e) => {
    prefs.all_tracks = e.target.checked;
    save_prefs();
    if (nctx) show();
  });

  ctx.on('settings', (v) => {
    if ('moon_aware' in v && night) show_sky(night);
    if ('weather_auto' in v && nctx) load_forecast();
    if ('active_site_id' in v || 'active_pano_id' in v || 'adv_mode' in v || 'timezone' in v) load();
    else rerank();
  });
  ctx.on('date', () => load());
  ctx.on('favorites', () => (nctx ? show() : table.refresh()));
  ctx.on('theme', () => chart.redraw());
  ctx.view_keys = (e) => {
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && document.activeElement !== table.body) {
      table.focus();
      const cur = table.selected();
      table.select_id(cur ? cur.id : table.rows()[0]?.id);
      return true;
    }
    if (e.key === 'l' && ctx.selected_id) {
      const r = rows.find((x) => x.id === ctx.selected_id);
      if (r)
        add_to_list_dialog(r.id, display_name(r.m))
          .then((id) => id !== null && load_list_filter().then(() => nctx && show()))
          .catch((err) => ctx.fail(err));
      return true;
    }
    if (e.key === 'Enter' && ctx.selected_id && document.activeElement === document.body) {
      ctx.go(`#/object/${encodeURIComponent(ctx.selected_id)}`);
      return true;
    }
    return false;
  };
  ctx.tonight_plan = () => plan.slots();
  ctx.tonight_rows = () => rows.map((r) => ({ id: r.id, hours: r.r.hours, rank: r.rank, why: r.why }));
  await load();
  return () => {
    alive = false;
    chart.destroy();
  };
}
