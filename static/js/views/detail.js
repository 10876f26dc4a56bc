// One object: facts, the fine altitude chart with the horizon along its line of sight, the best
// window, framing against every rig and a 30-night outlook.
import { get, query } from '../api.js';
import { esc, html, raw, render, $, debounce, picture_html, announce } from '../dom.js';
import { create_chart, STYLE_BEHIND, STYLE_FAINT, STYLE_USABLE } from '../chart.js';
import { type_label, display_name, designations, type_color } from '../types.js';
import { parse_size, format_size, frame_fit } from '../sizes.js';
import { hhmm, duration_text, parse_utc, shift_date, noon_offset } from '../time.js';
import { separation_deg } from '../sky.js';
import { archive_by_object, imaged, types_text } from '../sessions.js';

const OUTLOOK_NIGHTS = 30;
const OUTLOOK_PARALLEL = 3;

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
  const size = parse_size(m.size_am);
  const color = type_color(m.otype);
  render(
    root,
    html`<article aria-labelledby="obj-title">
      <div class="screen-head">
        <a href="#/tonight" class="button" aria-label="Back to tonight">‹ Tonight</a>
        <h1 id="obj-title">${display_name(m)}</h1>
        <span class="sub">${designations(m)}</span>
        <div class="actions"><button id="fav" aria-pressed="${ctx.is_favorite(id)}">★ Favourite</button></div>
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
            <p class="faint">The field of every rig to scale with the catalogue size of the object.</p></section>
          <section class="panel" aria-labelledby="outlook-title"><h2 id="outlook-title">Next ${OUTLOOK_NIGHTS} nights</h2>
            <div class="outlook" id="outlook" role="img" aria-label="Usable hours per night"></div>
            <div class="outlook-axis" id="outlook-axis" aria-hidden="true"></div>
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
            <dt>Dec</dt><dd class="num">${m.dec_dms}</dd>
            <dt>Highest</dt><dd id="obj-highest"></dd>
          </dl>
          <p>${m.blurb || ''}</p>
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
  let moon = null;
  ctx.night(false).then((n) => {
    moon = n;
    if (alive) draw();
  }, () => {});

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
    chart.set({
      times,
      tz,
      sun_alt: sun,
      moon_alt,
      dusk,
      dawn,
      now: Date.now(),
      minalt: d.min_useful_alt,
      ceil: d.ceil,
      ceil_top: d.ceil_top || null,
      best: d.best,
      selected: id,
      tracks: [{ id, label: display_name(m), alt: d.alt, style: Uint8Array.from(style) }],
    });
    const max_ms = parse_utc(d.max_time);
    const max_i = d.times_iso.indexOf(d.max_time);
    const ms = moon_sep_at(max_ms, d.max_alt, d.az[max_i]);
    const transit = `highest ${hhmm(max_ms, tz)} at ${Math.round(d.max_alt)}°`;
    const moon_txt = ms ? (ms.up ? `, Moon ${Math.round(ms.sep)}°` : ', Moon down') : '';
    let text;
    if (d.best) {
      const a = times[d.best[0]];
      const b = a + (d.best[1] - d.best[0]) * d.step_min * 60000;
      text = `Usable ${hhmm(a, tz)}–${hhmm(b, tz)} (${duration_text(((d.best[1] - d.best[0]) * d.step_min) / 60)}), ${transit}${moon_txt}`;
    } else text = `Not usable tonight above ${d.min_useful_alt}°: ${transit}${moon_txt}`;
    $('#obj-summary', root).textContent = text;
    $('#obj-highest', root).textContent = `${Math.round(d.max_alt)}° at ${hhmm(max_ms, tz)}`;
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
    if (e.key === 'Escape') {
      history.length > 1 ? history.back() : ctx.go('#/tonight');
      return true;
    }
    return false;
  };

  // What the archive holds of this object, per frame type.
  get('/api/library', { signal: aborter.signal }).then(
    (lib) => {
      if (!alive) return;
      const a = archive_by_object(lib).get(id);
      const line = $('#obj-archive', root);
      if (a && a.n) {
        const what = types_text(a.types);
        line.innerHTML = `${imaged(a) ? '' : 'No lights yet. '}Imaged so far: ${esc(what)} · <a href="#/library/${encodeURIComponent(id)}">in the library</a>`;
      } else line.textContent = 'Not yet imaged';
      $('article', root).dataset.archive = 'ready';
    },
    (e) => {
      if (e.name !== 'AbortError') ctx.fail(e);
    },
  );

  const rigs = ctx.state.rigs || [];
  $('#framing', root).innerHTML = rigs.length
    ? rigs.map((r) => framing_svg(size, r, color)).join('')
    : '<p class="muted">Add a rig in Settings to see the framing.</p>';

  // The outlook: a few requests at a time, dropped when the screen is left.
  const bars = $('#outlook', root);
  const axis = $('#outlook-axis', root);
  const dates = Array.from({ length: OUTLOOK_NIGHTS }, (_, k) => shift_date(ctx.date, k));
  bars.innerHTML = dates.map((d) => `<div class="pending" title="${d}" style="height:2px"></div>`).join('');
  axis.innerHTML = dates.map((d, k) => `<span>${k % 5 === 0 ? d.slice(8) : ''}</span>`).join('');
  const hours = new Array(OUTLOOK_NIGHTS).fill(null);
  let next = 0;
  async function worker() {
    while (alive && next < dates.length) {
      const k = next++;
      try {
        const r = await fetch_detail(dates[k], minalt, aborter.signal);
        hours[k] = r.best ? ((r.best[1] - r.best[0]) * r.step_min) / 60 : 0;
      } catch (e) {
        if (e.name === 'AbortError') return;
        hours[k] = 0;
      }
      const el = bars.children[k];
      el.className = '';
      el.style.height = `${Math.max(2, (hours[k] / 14) * 110)}px`;
      el.title = `${dates[k]}: ${duration_text(hours[k])}`;
    }
  }
  Promise.all(Array.from({ length: OUTLOOK_PARALLEL }, worker)).then(() => {
    if (!alive) return;
    const best = hours.reduce((b, h, k) => (h > hours[b] ? k : b), 0);
    $('#outlook-text', root).textContent = `Most usable time: ${dates[best]} with ${duration_text(hours[best])}; tonight ${duration_text(hours[0])}.`;
    bars.setAttribute('aria-label', `Usable hours for the next ${OUTLOOK_NIGHTS} nights; best ${dates[best]} with ${duration_text(hours[best])}`);
    root.dataset.outlook = 'ready';
  });
  root.dataset.ready = 'object';
  announce(`${display_name(m)}: ${$('#obj-summary', root).textContent}`);
  return () => {
    alive = false;
    aborter.abort();
    chart.destroy();
  };
}
