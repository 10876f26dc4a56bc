// The altitude chart shared by Tonight, the object detail and the horizon scrubber: a base canvas
// (twilight bands, lines, every track) and an overlay canvas (hover and selection), so hovering
// never redraws the tracks. Track styles per sample: 0 faint, 1 usable, 2 behind the horizon.
// The time axis may run wider than the tracks' grid (from sunset to sunrise, with the sky's bands
// given as times); tracks marked `label` are drawn one by one, each with its own dash and brightness
// (so they stay apart in red mode too) and named at their peak.
import { css_var } from './dom.js';
import { hhmm, wall_clock, zone_label } from './time.js';

export const STYLE_FAINT = 0;
export const STYLE_USABLE = 1;
export const STYLE_BEHIND = 2;

const PAD = { l: 38, r: 16, t: 12, b: 24 };
// Per labelled track: a dash pattern and a brightness, cycled so neighbours differ in both.
const DASHES = [[], [9, 3], [2, 3], [9, 3, 2, 3], [16, 4], [4, 4]];
const ALPHAS = [1, 0.7, 0.85, 0.55];
const BAND_COLOR = { day: 'day', civil: 'civil', nautical: 'nautical', astronomical: 'astro', night: 'night' };
const labelled = (t) => Number.isInteger(t.label_at);
const BAND_NAMES = { civil: 'civil', nautical: 'nautical', astronomical: 'astro', night: 'dark' };
const ALT_MIN = 0;
const ALT_MAX = 90;

export function create_chart(host, { label = 'Altitude chart', on_hover, on_select, on_open } = {}) {
  host.classList.add('chart');
  host.innerHTML = '';
  const base = document.createElement('canvas');
  const over = document.createElement('canvas');
  base.setAttribute('role', 'img');
  base.setAttribute('aria-label', label);
  over.setAttribute('aria-hidden', 'true');
  const tip = document.createElement('div');
  tip.className = 'tip';
  // The time axis names the zone it shows: sites can lie in different zones.
  const zone = document.createElement('div');
  zone.className = 'chart-zone';
  host.append(base, over, tip, zone);
  let data = null;
  let hover_id = null;
  let W = 0;
  let H = 0;
  let dpr = 1;
  let colors = {};

  let labels = [];
  const plot = () => ({ l: PAD.l, t: PAD.t, w: W - PAD.l - PAD.r, h: H - PAD.t - PAD.b });
  // The time axis: the given range, else the grid's first and last sample.
  const span = () => data.range || [data.times[0], data.times[data.n - 1]];
  const x_of_ms = (ms) => {
    const p = plot();
    const [a, b] = span();
    return p.l + (b > a ? ((ms - a) / (b - a)) * p.w : 0);
  };
  const x_of_index = (i) => x_of_ms(data.times[i]);
  const y_of_alt = (a) => {
    const p = plot();
    const v = Math.max(ALT_MIN - 5, Math.min(ALT_MAX, a));
    return p.t + ((ALT_MAX - v) / (ALT_MAX - ALT_MIN)) * p.h;
  };
  const index_of_x = (x) => {
    const p = plot();
    const [a, b] = span();
    const ms = a + ((x - p.l) / p.w) * (b - a);
    const step = data.n > 1 ? (data.times[data.n - 1] - data.times[0]) / (data.n - 1) : 1;
    return Math.max(0, Math.min(data.n - 1, Math.round((ms - data.times[0]) / step)));
  };

  // The canvas size follows the host through the resize observer, so drawing never forces a
  // layout of a page whose DOM just changed.
  function size(rect) {
    if (rect || !W) {
      const r = rect || host.getBoundingClientRect();
      W = Math.max(100, r.width);
      H = Math.max(80, r.height);
    }
    dpr = window.devicePixelRatio || 1;
    const w = Math.round(W * dpr);
    const h = Math.round(H * dpr);
    for (const c of [base, over]) {
      if (c.width !== w) c.width = w;
      if (c.height !== h) c.height = h;
    }
  }

  // Theme colours, read again only when the theme changes.
  let colors_theme = null;
  function read_colors() {
    const theme = document.documentElement.dataset.theme || '';
    if (theme === colors_theme) return;
    colors_theme = theme;
    for (const k of ['day', 'civil', 'nautical', 'astro', 'night', 'grid', 'track', 'track-faint', 'selected', 'hover', 'moon', 'minalt', 'now', 'horizon', 'cover', 'best']) {
      colors[k] = css_var(`--chart-${k}`);
    }
    colors.fg = css_var('--fg-dim');
  }

  function band_color(sun) {
    if (sun > 0) return colors.day;
    if (sun > -6) return colors.civil;
    if (sun > -12) return colors.nautical;
    if (sun > -18) return colors.astro;
    return colors.night;
  }

  // One path per style for all unselected tracks: three strokes however many tracks.
  function draw_tracks(g) {
    const paths = [new Path2D(), new Path2D(), new Path2D()];
    const xs = Array.from({ length: data.n }, (_, i) => x_of_index(i));
    const p = plot();
    const ys = (a) => p.t + ((ALT_MAX - Math.max(-5, Math.min(ALT_MAX, a))) / (ALT_MAX - ALT_MIN)) * p.h;
    for (const t of data.tracks) {
      if (t.id === data.selected || labelled(t)) continue;
      let prev_style = -1;
      for (let i = 0; i < data.n; i++) {
        const a = t.alt[i];
        const st = t.style ? t.style[i] : STYLE_USABLE;
        if (a < -5 && (i === 0 || t.alt[i - 1] < -5)) {
          prev_style = -1;
          continue;
        }
        const y = ys(a);
        if (prev_style !== st) {
          if (prev_style >= 0) paths[st].moveTo(xs[i - 1], ys(t.alt[i - 1]));
          else paths[st].moveTo(xs[i], y);
        }
        paths[st].lineTo(xs[i], y);
        prev_style = st;
      }
    }
    g.lineWidth = 1;
    g.strokeStyle = colors['track-faint'];
    g.setLineDash([]);
    g.stroke(paths[STYLE_FAINT]);
    g.strokeStyle = colors.track;
    g.setLineDash([1.5, 3]);
    g.stroke(paths[STYLE_BEHIND]);
    g.setLineDash([]);
    g.lineWidth = data.dim_rest ? 1 : 1.8;
    g.globalAlpha = data.dim_rest ? 0.5 : 1;
    g.stroke(paths[STYLE_USABLE]);
    g.globalAlpha = 1;
  }

  // Labelled tracks one by one: usable parts bold in the track's own dash and brightness, the
  // rest thin and faint; then the names at the peaks, skipping any that would overlap.
  function draw_labelled(g) {
    const list = data.tracks.filter((t) => labelled(t) && t.id !== data.selected);
    list.forEach((t, k) => {
      const dash = DASHES[k % DASHES.length];
      g.globalAlpha = ALPHAS[Math.floor(k / DASHES.length) % ALPHAS.length];
      for (const st of [STYLE_FAINT, STYLE_BEHIND, STYLE_USABLE]) {
        const path = new Path2D();
        let open = false;
        for (let i = 1; i < data.n; i++) {
          const s = t.style ? t.style[i] : STYLE_USABLE;
          if (s !== st || (t.alt[i] < -5 && t.alt[i - 1] < -5)) {
            open = false;
            continue;
          }
          if (!open) path.moveTo(x_of_index(i - 1), y_of_alt(t.alt[i - 1]));
          path.lineTo(x_of_index(i), y_of_alt(t.alt[i]));
          open = true;
        }
        g.strokeStyle = st === STYLE_FAINT ? colors['track-faint'] : colors.track;
        g.lineWidth = st === STYLE_USABLE ? 2.2 : 1;
        g.setLineDash(st === STYLE_BEHIND ? [1.5, 3] : st === STYLE_USABLE ? dash : []);
        g.stroke(path);
      }
    });
    g.globalAlpha = 1;
    g.setLineDash([]);
    labels = [];
    g.font = '11px system-ui, sans-serif';
    g.textBaseline = 'bottom';
    g.textAlign = 'center';
    const p = plot();
    for (const t of data.tracks.filter(labelled)) {
      const i = t.label_at;
      const w = g.measureText(t.label).width + 4;
      const x = Math.max(p.l + w / 2, Math.min(p.l + p.w - w / 2, x_of_index(i)));
      const y = Math.max(p.t + 12, y_of_alt(t.alt[i]) - 3);
      const box = { x: x - w / 2, y: y - 12, w, h: 12 };
      if (labels.some((b) => box.x < b.x + b.w && b.x < box.x + box.w && box.y < b.y + b.h && b.y < box.y + box.h)) continue;
      labels.push({ id: t.id, ...box });
      g.fillStyle = colors.fg;
      g.fillText(t.label, x, y);
    }
  }

  function draw_one(g, t, color, width) {
    g.lineWidth = width;
    g.strokeStyle = color;
    for (let i = 1; i < data.n; i++) {
      const st = t.style ? t.style[i] : STYLE_USABLE;
      if (t.alt[i] < -5 && t.alt[i - 1] < -5) continue;
      g.globalAlpha = st === STYLE_FAINT ? 0.45 : 1;
      g.setLineDash(st === STYLE_BEHIND ? [2, 3] : []);
      g.beginPath();
      g.moveTo(x_of_index(i - 1), y_of_alt(t.alt[i - 1]));
      g.lineTo(x_of_index(i), y_of_alt(t.alt[i]));
      g.stroke();
    }
    g.globalAlpha = 1;
    g.setLineDash([]);
  }

  function draw(rect) {
    if (!data) return;
    performance.mark('gw-chart-draw-start');
    size(rect);
    read_colors();
    const g = base.getContext('2d');
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, W, H);
    const p = plot();
    // The sky's bands: given as times, else from the Sun's altitude at every sample.
    if (data.bands) {
      for (const band of data.bands) {
        const x0 = Math.floor(x_of_ms(band.from));
        g.fillStyle = colors[BAND_COLOR[band.kind]];
        g.fillRect(x0, p.t, Math.ceil(x_of_ms(band.to)) - x0, p.h);
      }
    } else {
      const dx = data.n > 1 ? p.w / (data.n - 1) : p.w;
      for (let i = 0; i < data.n; i++) {
        g.fillStyle = band_color(data.sun_alt ? data.sun_alt[i] : -90);
        const x0 = Math.floor(x_of_index(i) - dx / 2);
        g.fillRect(x0, p.t, Math.ceil(x_of_index(i) + dx / 2) - x0 + 1, p.h);
      }
    }
    if (data.best) {
      g.fillStyle = colors.best;
      const x0 = x_of_index(data.best[0]);
      const x1 = x_of_index(Math.min(data.n - 1, data.best[1] - 1));
      g.fillRect(x0, p.t, Math.max(1, x1 - x0), p.h);
    }
    // Everything drawn along the tracks stays inside the plot area.
    g.save();
    g.beginPath();
    g.rect(p.l, p.t, p.w, p.h);
    g.clip();
    // Horizon areas along the selected object's line of sight.
    if (data.ceil) {
      g.fillStyle = colors.horizon;
      g.beginPath();
      g.moveTo(x_of_index(0), p.t + p.h);
      for (let i = 0; i < data.n; i++) g.lineTo(x_of_index(i), y_of_alt(Math.max(0, data.ceil[i])));
      g.lineTo(x_of_index(data.n - 1), p.t + p.h);
      g.fill();
    }
    if (data.ceil_top) {
      g.fillStyle = colors.cover;
      g.beginPath();
      g.moveTo(x_of_index(0), p.t);
      for (let i = 0; i < data.n; i++) g.lineTo(x_of_index(i), y_of_alt(Math.min(90, data.ceil_top[i])));
      g.lineTo(x_of_index(data.n - 1), p.t);
      g.fill();
    }
    g.restore();
    // Grid and axes, every label inside the canvas.
    g.strokeStyle = colors.grid;
    g.fillStyle = colors.fg;
    g.lineWidth = 1;
    g.font = '11px system-ui, sans-serif';
    g.textAlign = 'right';
    g.textBaseline = 'middle';
    for (let a = 0; a <= 90; a += 15) {
      const y = y_of_alt(a);
      g.beginPath();
      g.moveTo(p.l, y);
      g.lineTo(p.l + p.w, y);
      g.stroke();
      g.fillText(`${a}°`, p.l - 5, Math.max(6, y));
    }
    g.textAlign = 'center';
    g.textBaseline = 'top';
    const [ta, tb] = span();
    const w0 = wall_clock(ta, data.tz);
    const every = p.w > 700 ? 1 : 2;
    for (let t = ta - (w0.mm * 60 + w0.ss) * 1000 + (w0.mm || w0.ss ? 3600000 : 0); t <= tb; t += 3600000) {
      const hour = hhmm(t, data.tz).slice(0, 2);
      if (hour % every) continue;
      const x = x_of_ms(t);
      g.beginPath();
      g.moveTo(x, p.t);
      g.lineTo(x, p.t + p.h);
      g.stroke();
      g.fillText(`${hour}:00`, Math.max(p.l + 14, Math.min(W - 16, x)), p.t + p.h + 6);
    }
    // The bands' names along the top where they are wide enough.
    if (data.bands) {
      g.fillStyle = colors.fg;
      for (const band of data.bands) {
        const name = BAND_NAMES[band.kind];
        const x0 = x_of_ms(band.from);
        const x1 = x_of_ms(band.to);
        if (!name || x1 - x0 < g.measureText(name).width + 8) continue;
        g.fillText(name, (x0 + x1) / 2, p.t + 2);
      }
    }
    // Dusk, dawn, minimum altitude.
    g.setLineDash([4, 4]);
    g.strokeStyle = colors.fg;
    for (const ms of [data.dusk, data.dawn]) {
      const x = x_at_time(ms);
      if (x === null) continue;
      g.beginPath();
      g.moveTo(x, p.t);
      g.lineTo(x, p.t + p.h);
      g.stroke();
    }
    g.strokeStyle = colors.minalt;
    g.beginPath();
    g.moveTo(p.l, y_of_alt(data.minalt));
    g.lineTo(p.l + p.w, y_of_alt(data.minalt));
    g.stroke();
    g.save();
    g.beginPath();
    g.rect(p.l, p.t, p.w, p.h);
    g.clip();
    // The Moon, dashed.
    if (data.moon_alt) {
      g.strokeStyle = colors.moon;
      g.lineWidth = 1.5;
      g.setLineDash([6, 4]);
      g.beginPath();
      // Only while the Moon is up: a line along the axis would read as a track.
      for (let i = 0; i < data.n; i++) {
        const up = data.moon_alt[i] > 0 || (i > 0 && data.moon_alt[i - 1] > 0);
        if (!up) continue;
        g[i && data.moon_alt[i - 1] > 0 ? 'lineTo' : 'moveTo'](x_of_index(i), y_of_alt(data.moon_alt[i]));
      }
      g.stroke();
    }
    g.setLineDash([]);
    draw_tracks(g);
    draw_labelled(g);
    g.restore();
    const now_x = x_at_time(data.now);
    if (now_x !== null) {
      g.strokeStyle = colors.now;
      g.lineWidth = 1.5;
      g.beginPath();
      g.moveTo(now_x, p.t);
      g.lineTo(now_x, p.t + p.h);
      g.stroke();
      g.fillStyle = colors.now;
      g.textAlign = now_x > p.l + p.w - 30 ? 'right' : 'left';
      g.textBaseline = 'top';
      g.fillText('now', now_x + (g.textAlign === 'right' ? -3 : 3), p.t + 14);
    }
    performance.mark('gw-chart-draw-end');
    performance.measure('gw-chart-draw', 'gw-chart-draw-start', 'gw-chart-draw-end');
    draw_overlay();
  }

  function x_at_time(ms) {
    if (ms === null || ms === undefined || !data.times.length) return null;
    const [t0, t1] = span();
    if (ms < t0 || ms > t1 || t1 === t0) return null;
    return x_of_ms(ms);
  }

  function draw_overlay(mouse_i) {
    const g = over.getContext('2d');
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, W, H);
    const p = plot();
    g.save();
    g.beginPath();
    g.rect(p.l, p.t, p.w, p.h);
    g.clip();
    const sel = data.tracks.find((t) => t.id === data.selected);
    if (sel) draw_one(g, sel, colors.selected, 2.6);
    const hov = hover_id && hover_id !== data.selected ? data.tracks.find((t) => t.id === hover_id) : null;
    if (hov) draw_one(g, hov, colors.hover, 2);
    if (mouse_i !== undefined && (hov || sel)) {
      const t = hov || sel;
      g.fillStyle = hov ? colors.hover : colors.selected;
      g.beginPath();
      g.arc(x_of_index(mouse_i), y_of_alt(t.alt[mouse_i]), 3.5, 0, 2 * Math.PI);
      g.fill();
    }
    g.restore();
  }

  // The track nearest the pointer at the sample under it.
  function nearest(x, y) {
    const i = index_of_x(x);
    let best = null;
    let dist = 18;
    for (const t of data.tracks) {
      const d = Math.abs(y_of_alt(t.alt[i]) - y);
      if (d < dist) {
        dist = d;
        best = t;
      }
    }
    return { i, track: best };
  }

  over.addEventListener('mousemove', (ev) => {
    if (!data) return;
    performance.mark('gw-hover-start');
    const r = over.getBoundingClientRect();
    const x = ev.clientX - r.left;
    const y = ev.clientY - r.top;
    const { i, track } = nearest(x, y);
    hover_id = track ? track.id : null;
    draw_overlay(i);
    if (track) {
      tip.style.display = 'block';
      tip.textContent = `${track.label} · ${Math.round(track.alt[i])}° at ${hhmm(data.times[i], data.tz)}`;
      tip.style.left = `${Math.min(W - 180, x + 12)}px`;
      tip.style.top = `${Math.max(0, y - 28)}px`;
    } else tip.style.display = 'none';
    performance.mark('gw-hover-end');
    performance.measure('gw-chart-hover', 'gw-hover-start', 'gw-hover-end');
    if (on_hover) on_hover(hover_id);
  });
  over.addEventListener('mouseleave', () => {
    hover_id = null;
    tip.style.display = 'none';
    if (data) draw_overlay();
  });
  over.addEventListener('click', (ev) => {
    if (!data) return;
    const r = over.getBoundingClientRect();
    const { track } = nearest(ev.clientX - r.left, ev.clientY - r.top);
    if (track && on_select) on_select(track.id);
  });
  over.addEventListener('dblclick', (ev) => {
    if (!data) return;
    const r = over.getBoundingClientRect();
    const { track } = nearest(ev.clientX - r.left, ev.clientY - r.top);
    if (track && on_open) on_open(track.id);
  });
  const ro = new ResizeObserver((entries) => {
    const r = entries[entries.length - 1].contentRect;
    if (Math.round(r.width) === Math.round(W) && Math.round(r.height) === Math.round(H)) return;
    if (data) draw(r);
    else size(r);
  });
  ro.observe(host);

  const chart = {
    // { times (ms), tz, n, sun_alt or bands [{from, to, kind}], range [from, to], moon_alt, dusk, dawn,
    //   now, minalt, tracks [{id, label, alt, style, label_at}], dim_rest, selected, ceil, ceil_top, best }
    set(d) {
      data = { tracks: [], ...d, n: d.times.length };
      zone.textContent = 'tz' in d && data.n ? `Times: ${zone_label(d.tz, d.times[0])}` : '';
      draw();
    },
    select(id) {
      if (!data) return;
      data.selected = id;
      draw_overlay();
    },
    redraw: () => draw(),
    // Geometry for tests and the scrubber: where things are drawn, and each track's styles.
    geometry() {
      if (!data) return null;
      return {
        plot: plot(),
        n: data.n,
        x_of_index: (i) => x_of_index(i),
        y_of_alt: (a) => y_of_alt(a),
        track_ids: data.tracks.map((t) => t.id),
        styles: (id) => {
          const t = data.tracks.find((x) => x.id === id);
          return t ? Array.from(t.style || []) : null;
        },
        selected: data.selected,
        hover: hover_id,
        range: span(),
        labels: labels.map((l) => ({ ...l })),
        labelled: data.tracks.filter(labelled).map((t) => t.id),
        zone: zone.textContent,
      };
    },
    destroy() {
      ro.disconnect();
    },
  };
  host.gw_chart = chart;
  return chart;
}
