// One object: facts, the fine altitude chart with the horizon along its line of sight, the best
// window, framing against every rig and a 30-night outlook.
import { get, query } from '../api.js';
import { esc, html, raw, render, $, debounce, picture_html, announce } from '../dom.js';
import { create_chart, STYLE_BEHIND, STYLE_FAINT, STYLE_USABLE } from '../chart.js';
import { type_label, display_name, designations, type_color } from '../types.js';
import { parse_size, format_size, frame_fit } from '../sizes.js';
import { mount_framer } from './framer.js';
import { hhmm, duration_text, parse_utc, shift_date, noon_offset, long_date } from '../time.js';
import { separation_deg } from '../sky.js';
import { mount_goals } from './detail_goals.js';
import { archive_by_object, imaged, types_text, exposure_text } from '../sessions.js';
import { night_context, rank_entry, entry_of, window_of, family_for } from '../rank.js';
import { outlook_night, best_night } from '../outlook.js';
import { mean_cover, cover_level, LEVEL_TEXT } from '../forecast.js';
import { twilight_times, sky_bands } from '../twilight.js';
import { add_to_list_dialog } from '../lists.js';

const OUTLOOK_NIGHTS = 30;
const OUTLOOK_PARALLEL = 3;

// True when the object stays below the horizon all year from a site at this latitude.
export const never_rises = (lat, dec) => Math.abs(lat - dec) > 90;

function framing_svg(size, rig, color) {
  const W = 150;
  const scale = W / Math.max(rig.fov_w, rig.fov_h, size ? size.major * 1.05 : 0);
  const fw = rig.fov_w * scale;
  const fh = rig.fov_h * scale;
  const H = Math.max(fh, size ? size.minor * scale : 0) + 10;
  const cx = W / 2 + 5;
  const cy = H / 2;
  const fit = frame_fit(size, rig);
  return `<figure><svg width="${W + 10}" height="${H}" viewBox="0 0 ${W + 10} ${H}" role="img" aria-label="${esc(
    `${rig.name}: ${rig.fov_w}′ × ${rig.fov_h}′ field, object ${size ? format_size(size) : 'size unknown'}${fit ? ', ' + fit.label : ''}`,
  )}"><rect x="${cx - fw / 2}" y="${cy - fh / 2}" width="${fw}" height="${fh}" fill="none" stroke="currentColor" stroke-width="1.2"/>${
    size ? `<ellipse cx="${cx}" cy="${cy}" rx="${(size.major * scale) / 2}" ry="${(size.minor * scale) / 2}" fill="${color}" fill-opacity="0.25" stroke="${color}"/>` : ''
  }</svg><figcaption>${esc(rig.name || 'Rig')} · ${esc(fit ? fit.label : '—')}</figcaption></figure>`;
}

export async function mount(root, ctx, id) {
  let minalt = ctx.minalt();
  let detail = null;
  let alive = true;
  const aborter = new AbortController();
  const tz = ctx.tz();
  ctx.selected_id = id;
  render(root, html`<p class="loading">Loading ${id}…</p>`);

  const fetch_detail = (date, m, signal) =>
    get(`/api/object/${encodeURIComponent(id)}?` + query({ ...ctx.night_query({ date, tz_offset_min: noon_offset(date, tz) }), minalt: m }), { signal });

  try {
    detail = await fetch_detail(ctx.date, minalt);
  } catch (e) {
    render(root, html`<h1>Object</h1><p class="muted">${e.message}</p>`);
    root.dataset.ready = 'object';
    if (e.status !== 404) ctx.fail(e);
    return;
  }
  const m = detail.meta;
  const back = ctx.came_from || { hash: '#/tonight', label: 'Tonight' };
  const site = ctx.site();
  const never = site && never_rises(site.lat, m.dec_deg);
  const size = parse_size(m.size_am);
  const color = type_color(m.otype);
  render(
    root,
    html`<article aria-labelledby="obj-title">
      <div class="screen-head">
        <a href="${back.hash}" class="button" id="obj-back" aria-label="Back to ${back.label}">‹ ${back.label}</a>
        <h1 id="obj-title">${display_name(m)}</h1>
        <span class="sub">${designations(m)}</span>
        <div class="actions"><button id="add-list" title="Add to a list (l)">+ Add to list</button><button id="fav" aria-pressed="${ctx.is_favorite(id)}">★ Favourite</button></div>
      </div>
      <div class="detail">
        <div class="stack">
          <p class="summary" id="obj-summary" aria-live="polite"></p>
          <p class="muted archive-line" id="obj-archive"></p>
          <div id="obj-chart" class="chart tall"></div>
          <div class="legend" aria-hidden="true"><span><i></i>usable</span><span><i class="faint"></i>too low or in twilight</span><span><i class="dots"></i>behind your horizon</span><span><i class="moon"></i>Moon</span><span><i class="min"></i>minimum altitude</span></div>
          <div class="form-row"><label for="minalt-slider">Minimum altitude</label>
            <input type="range" id="minalt-slider" min="0" max="70" step="1" value="${minalt}" aria-valuetext="${minalt} degrees">
            <output id="minalt-out">${minalt}°</output></div>
          <section class="panel" aria-labelledby="framing-title"><h2 id="framing-title">Framing</h2>
            <div class="framing" id="framing"></div>
            <p class="faint">The field of every rig to scale with the catalogue size of the object.</p>
            <div id="framer"></div></section>
          <section class="panel" aria-labelledby="outlook-title"><h2 id="outlook-title">Next ${OUTLOOK_NIGHTS} nights</h2>
            <div class="outlook" id="outlook" role="img" aria-label="Usable hours per night"></div>
            <div class="outlook-axis" id="outlook-axis" aria-hidden="true"></div>
            <div class="legend" id="outlook-legend" aria-hidden="true"><span><i class="o-down"></i>Moon down</span><span><i class="o-ok"></i>Moon up, far enough</span><span><i class="o-bad"></i>Moon in the way</span><span><b class="phase" style="--lit:50%"></b> Moon phase</span></div>
            <p class="muted" id="outlook-text"></p></section>
        </div>
        <aside class="stack">
          ${raw(picture_html(m, 'pic', true))}
          <dl class="facts">
            <dt>Type</dt><dd>${type_label(m.otype)}</dd>
            <dt>Constellation</dt><dd>${m.constellation || '—'}</dd>
            <dt>Magnitude</dt><dd>${m.vmag ?? '—'}</dd>
            <dt>Size</dt><dd>${size ? format_size(size, ctx.state.size_unit) : '—'}</dd>
            <dt>Distance</dt><dd>${m.distance || '—'}</dd>
            <dt>RA</dt><dd class="num">${m.ra_hms}</dd>
            <dt>Dec</dt><dd class="num">${String(m.dec_dms).replace('deg', '°')}</dd>
            <dt>Highest</dt><dd id="obj-highest"></dd>
          </dl>
          <p>${m.blurb || ''}</p>
          <section class="panel obj-goals" id="obj-goals" aria-labelledby="goals-title"></section>
        </aside>
      </div>
    </article>`,
  );
  // The full picture replaces the thumbnail once it arrives.
  const pic = $('img.pic', root);
  if (pic) {
    const full = new Image();
    full.onload = () => pic.isConnected && (pic.src = full.src);
    full.src = `api/object/${encodeURIComponent(id)}/image`;
  }

  const chart = create_chart($('#obj-chart', root), { label: `Altitude of ${display_name(m)} through the night` });
  $('#obj-chart canvas', root).setAttribute('aria-describedby', 'obj-summary');
  // The night payload (shared with Tonight): the Sun and Moon for the chart, and the object's track
  // on the list's grid, so that the window and the highest point here are the list's own.
  let moon = null;
  let on_grid = null;
  // The chart runs from sunset to sunrise, with the sky's bands, once the night is here.
  let sky = null;
  ctx.night().then((n) => {
    moon = n;
    const tw = twilight_times(n);
    const times = detail.times_iso.map(parse_utc);
    const range = [tw.sunset ?? times[0], tw.sunrise ?? times[times.length - 1]];
    sky = { range, bands: sky_bands(tw, range[0], range[1], n.site.lat, n.site.lon) };
    const o = n.objects.find((x) => x.id === id && !x.adv);
    if (o) on_grid = { nctx: night_context(n), e: entry_of(o, m) };
    if (alive) draw();
  }, () => {});

  // The list's ranking of this object at the slider's minimum altitude; null for an object that
  // the night payload carries as coordinates only (the advanced catalogue).
  function ranked() {
    if (!on_grid) return null;
    const opts = { minalt, moon_aware: !!ctx.state.moon_aware, filters: ctx.state.filters || {} };
    return { ...on_grid, r: rank_entry(on_grid.e, on_grid.nctx, opts) };
  }

  function moon_sep_at(ms, alt, az) {
    if (!moon) return null;
    const times = moon.timeline.times_iso.map(parse_utc);
    let k = 0;
    for (let i = 0; i < times.length; i++) if (Math.abs(times[i] - ms) < Math.abs(times[k] - ms)) k = i;
    if (Math.abs(times[k] - ms) > 10 * 60000) return null;
    return { sep: separation_deg(alt, az, moon.moon_alt[k], moon.moon_az[k]), up: moon.moon_alt[k] > 0 };
  }

  function draw() {
    const d = detail;
    const times = d.times_iso.map(parse_utc);
    const dusk = parse_utc(d.dusk);
    const dawn = parse_utc(d.dawn);
    const style = d.alt.map((a, i) => {
      const blocked = !(a > d.ceil[i]) || (d.ceil_top && !(a < d.ceil_top[i]));
      if (d.vis[i] && times[i] >= dusk && times[i] <= dawn) return STYLE_USABLE;
      return blocked && a > 0 && (d.ceil[i] > -90 || d.ceil_top) ? STYLE_BEHIND : STYLE_FAINT;
    });
    const mt = moon ? moon.timeline.times_iso.map(parse_utc) : null;
    // The night payload's grid is coarser: take the Sun and Moon at its nearest sample.
    const near = (t) => {
      let k = 0;
      for (let i = 0; i < mt.length; i++) if (Math.abs(mt[i] - t) < Math.abs(mt[k] - t)) k = i;
      return k;
    };
    const ks = mt ? times.map(near) : null;
    const moon_alt = ks ? ks.map((k) => moon.moon_alt[k]) : null;
    const sun = ks ? ks.map((k) => moon.sun_alt[k]) : null;

    const g = ranked();
    let max_ms, max_alt, max_az, win, hours;
    if (g) {
      max_ms = g.nctx.times[g.e.max_i];
      max_alt = g.e.max_alt;
      max_az = g.e.az[g.e.max_i];
      win = window_of(g.r, g.nctx);
      hours = g.r.hours;
    } else {
      const max_i = d.times_iso.indexOf(d.max_time);
      max_ms = parse_utc(d.max_time);
      max_alt = d.max_alt;
      max_az = d.az[max_i];
      win = d.best ? [times[d.best[0]], times[d.best[1] - 1]] : null;
      hours = d.best ? ((d.best[1] - d.best[0]) * d.step_min) / 60 : 0;
    }
    // The usable band of the fine chart covers the window of the text.
    let band = null;
    if (win) {
      const from = times.findIndex((t) => t >= win[0]);
      let to = -1;
      for (let i = 0; i < times.length; i++) if (times[i] <= win[1]) to = i;
      if (from >= 0 && to >= from) band = [from, to + 1];
    }
    chart.set({
      times,
      tz,
      sun_alt: sun,
      bands: sky?.bands,
      range: sky?.range,
      moon_alt,
      dusk,
      dawn,
      now: Date.now(),
      minalt: d.min_useful_alt,
      ceil: d.ceil,
      ceil_top: d.ceil_top || null,
      best: band,
      selected: id,
      tracks: [{ id, label: display_name(m), alt: d.alt, style: Uint8Array.from(style) }],
    });
    const ms = moon_sep_at(max_ms, max_alt, max_az);
    const transit = `highest ${hhmm(max_ms, tz)} at ${Math.round(max_alt)}°`;
    const moon_txt = ms ? (ms.up ? `, Moon ${Math.round(ms.sep)}°` : ', Moon down') : '';
    let text;
    if (never) text = 'Never rises above the horizon from this site';
    else if (win) text = `Usable ${hhmm(win[0], tz)}–${hhmm(win[1], tz)} (${duration_text(hours)}), ${transit}${moon_txt}`;
    else text = `Not usable tonight above ${minalt}°: ${transit}${moon_txt}`;
    $('#obj-summary', root).textContent = text;
    $('#obj-highest', root).textContent = never ? 'never rises here' : `${Math.round(max_alt)}° at ${hhmm(max_ms, tz)}`;
  }
  draw();

  const refetch = debounce(async () => {
    try {
      detail = await fetch_detail(ctx.date, minalt, aborter.signal);
      if (alive) draw();
    } catch (e) {
      ctx.fail(e);
    }
  }, 120);
  $('#minalt-slider', root).addEventListener('input', (e) => {
    minalt = Number(e.target.value);
    $('#minalt-out', root).textContent = `${minalt}°`;
    e.target.setAttribute('aria-valuetext', `${minalt} degrees`);
    refetch();
  });
  const fav = $('#fav', root);
  const toggle = async () => {
    const on = await ctx.toggle_favorite(id);
    fav.setAttribute('aria-pressed', String(on));
  };
  fav.addEventListener('click', () => toggle().catch((e) => ctx.fail(e)));
  const add_to_list = () => add_to_list_dialog(id, display_name(m)).catch((e) => ctx.fail(e));
  $('#add-list', root).addEventListener('click', add_to_list);
  // Another night, site or horizon: the same object again.
  ctx.on('date', () => ctx.go(location.hash));
  ctx.on('settings', (v) => {
    if ('active_site_id' in v || 'active_pano_id' in v || 'timezone' in v) ctx.go(location.hash);
  });
  ctx.view_keys = (e) => {
    if (e.key === 'f') {
      toggle().catch((err) => ctx.fail(err));
      return true;
    }
    if (e.key === 'l') {
      add_to_list();
      return true;
    }
    if (e.key === 'Escape') {
      history.length > 1 ? history.back() : ctx.go('#/tonight');
      return true;
    }
    return false;
  };

  // What the archive holds of this object: lights per filter, the other frame types by count.
  get('/api/library/summary', { signal: aborter.signal }).then(
    (summary) => {
      if (!alive) return;
      const a = archive_by_object(summary).get(id);
      mount_goals($('#obj-goals', root), ctx, id, Object.keys(a?.light_filters || {}));
      const line = $('#obj-archive', root);
      if (a && a.n) {
        const per_filter = Object.entries(a.light_filters)
          .map(([k, v]) => `${k === '?' ? 'no filter' : k} ${exposure_text(v)}`)
          .join(', ');
        const others = { ...a.types };
        delete others.light;
        const lights = imaged(a) ? `${exposure_text(a.light)} lights (${per_filter})` : '';
        const what = [lights, types_text(others)].filter(Boolean).join(', ');
        line.innerHTML = `${lights ? '' : 'No lights yet. '}Imaged so far: ${esc(what)} · <a href="#/library/${encodeURIComponent(id)}">in the library</a>`;
      } else line.textContent = 'Not yet imaged';
      $('article', root).dataset.archive = 'ready';
    },
    (e) => {
      if (e.name !== 'AbortError') ctx.fail(e);
      if (alive) mount_goals($('#obj-goals', root), ctx, id);
    },
  );

  const rigs = ctx.state.rigs || [];
  $('#framing', root).innerHTML = rigs.length
    ? rigs.map((r) => framing_svg(size, r, color)).join('')
    : '<p class="muted">Add a rig in Settings to see the framing.</p>';
  mount_framer($('#framer', root), { obj: m, size, rigs, active_rig_id: ctx.state.active_rig_id, color, size_unit: ctx.state.size_unit }).catch((e) => ctx.fail(e));

  // The outlook: a few requests at a time, dropped when the screen is left. Every night shows the
  // Moon: its phase, and the usable time split into Moon down, up but far enough, up and in the way.
  const bars = $('#outlook', root);
  const axis = $('#outlook-axis', root);
  const dates = Array.from({ length: OUTLOOK_NIGHTS }, (_, k) => shift_date(ctx.date, k));
  const family = family_for(m.otype, ctx.state.filters || {});
  const where = site || { lat: 0, lon: 0 };
  bars.innerHTML = dates.map((d) => `<div class="pending" title="${d}"></div>`).join('');
  axis.innerHTML = dates.map((d, k) => `<span>${k % 5 === 0 ? d.slice(8) : ''}</span>`).join('');
  const nights = new Array(OUTLOOK_NIGHTS).fill(null);
  const px = (h) => `${((h / 14) * 100).toFixed(1)}px`;
  let next = 0;
  async function worker() {
    while (alive && next < dates.length) {
      const k = next++;
      let n = null;
      try {
        n = outlook_night(await fetch_detail(dates[k], minalt, aborter.signal), where, family);
      } catch (e) {
        if (e.name === 'AbortError') return;
      }
      nights[k] = n;
      const el = bars.children[k];
      el.className = 'night';
      if (!n) {
        el.title = `${dates[k]}: not available`;
        continue;
      }
      const pct = Math.round(n.illum * 100);
      Object.assign(el.dataset, { date: dates[k], illum: n.illum.toFixed(2), down: n.down.toFixed(2), upOk: n.up_ok.toFixed(2), upBad: n.up_bad.toFixed(2), dark: n.dark.toFixed(2) });
      el.title =
        `${long_date(dates[k])}: ${duration_text(n.hours)} usable; Moon ${pct} % (${n.phase}); ` +
        `${duration_text(n.down)} Moon down, ${duration_text(n.up_ok)} Moon up but far enough, ${duration_text(n.up_bad)} Moon in the way`;
      el.innerHTML =
        `<i class="bad" style="height:${px(n.up_bad)}"></i><i class="ok" style="height:${px(n.up_ok)}"></i><i class="down" style="height:${px(n.down)}"></i>` +
        `<b class="phase" style="--lit:${(n.illum * 100).toFixed(0)}%" aria-hidden="true"></b>`;
    }
  }
  Promise.all(Array.from({ length: OUTLOOK_PARALLEL }, worker)).then(() => {
    if (!alive) return;
    const best = best_night(nights);
    const tonight = nights[0];
    const now_txt = tonight ? `tonight ${duration_text(tonight.hours)} usable, ${duration_text(tonight.dark)} of it free of the Moon` : '';
    let text;
    if (best === null) text = `No night of the next ${OUTLOOK_NIGHTS} has usable time clear of the Moon${now_txt ? `; ${now_txt}` : ''}.`;
    else {
      const b = nights[best];
      text =
        `Best night: ${long_date(dates[best])}, ${duration_text(b.hours)} usable with the Moon down for ${duration_text(b.down)} (${b.phase}, ${Math.round(b.illum * 100)} %)` +
        `${now_txt ? `; ${now_txt}` : ''}.`;
    }
    $('#outlook-text', root).textContent = text;
    bars.setAttribute('aria-label', `Usable hours for the next ${OUTLOOK_NIGHTS} nights, split by the Moon. ${text}`);
    if (best !== null) bars.children[best].classList.add('best');
    root.dataset.outlook = 'ready';
    mark_forecast();
  });

  // The clear-sky forecast, when the user turned it on: a mark on each night it covers whole.
  const CLOUD_MARK = { clear: '○', partly: '◐', cloudy: '●' };
  async function mark_forecast() {
    if (!ctx.state.weather_auto || !site) return;
    let forecast = null;
    try {
      forecast = await get(`/api/forecast?site_id=${encodeURIComponent(site.id)}`, { signal: aborter.signal });
    } catch (e) {
      if (e.name === 'AbortError') return;
    }
    if (!alive) return;
    const marked = [];
    nights.forEach((n, k) => {
      const cover = forecast && n ? mean_cover(forecast, n.dusk, n.dawn) : null;
      if (cover === null) return;
      const level = cover_level(cover);
      const el = bars.children[k];
      const words = `forecast ${LEVEL_TEXT[level]}, ${Math.round(cover)} % cloud in the dark hours`;
      el.insertAdjacentHTML('beforeend', `<em class="cloud ${level}" data-cover="${cover.toFixed(1)}" aria-hidden="true">${CLOUD_MARK[level]}</em>`);
      el.title += `; ${words}`;
      marked.push(`${long_date(dates[k])} ${words}`);
    });
    if (marked.length)
      $('#outlook-legend', root).insertAdjacentHTML('beforeend', `<span>${Object.values(CLOUD_MARK).join(' ')} forecast: clear, partly cloudy, cloudy</span>`);
    const text = marked.length ? ` Clear-sky forecast: ${marked.join('; ')}.` : forecast ? '' : ' Forecast unavailable.';
    $('#outlook-text', root).textContent += text;
    bars.setAttribute('aria-label', bars.getAttribute('aria-label') + text);
    root.dataset.forecast = forecast ? 'ready' : 'unavailable';
  }
  root.dataset.ready = 'object';
  announce(`${display_name(m)}: ${$('#obj-summary', root).textContent}`);
  return () => {
    alive = false;
    aborter.abort();
    chart.destroy();
  };
}
