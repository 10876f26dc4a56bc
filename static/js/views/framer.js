// The framing view of the object page: the object's outline (size and position angle) under a
// rig's field, turned by dragging or by a typed angle, as one frame or a mosaic with its panel
// centres. Behind it a survey picture of the framed area; offline, a plain grid.
import { esc, html, raw, render, $, css_var, toast, announce, download_text } from '../dom.js';
import { format_size, image_scale, format_scale } from '../sizes.js';
import { ra_text, dec_text } from '../plan.js';
import { mosaic_panels, mosaic_extent, panel_offsets, panels_needed, best_angle, mosaic_problem, mosaic_csv, panel_name, turn } from '../mosaic.js';

const D2R = Math.PI / 180;
const MAX_CANVAS = 720;
// Grid spacings in arcminutes; the view takes the first that gives at most eight lines.
const GRID_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600];

// The position angle of an object's long axis, when the catalogue knows it.
let angles = null;
async function position_angle(id) {
  angles ??= import('../position_angles.js').then((m) => m.POSITION_ANGLES);
  const pa = (await angles)[id];
  return pa === undefined ? null : pa;
}

const norm_angle = (a) => Math.round((((a % 360) + 360) % 360) * 10) / 10;
const extent_text = (w, h, unit) => [w, h].map((v) => format_size({ major: v, minor: v }, unit)).join(' × ');

// `obj`: the object record (id, ra_hours, dec_deg); `size`: {major, minor} in arcminutes or null.
export async function mount_framer(host, { obj, size, rigs, active_rig_id, color, size_unit = 'arcmin' }) {
  if (!rigs.length) return;
  const pa = size ? await position_angle(obj.id) : null;
  if (!host.isConnected) return;
  const first = rigs.find((r) => r.id === active_rig_id) || rigs[0];
  const st = { rig: first, angle: 0, rows: 1, cols: 1, overlap: 10, survey: null, survey_fov: null, background: 'grid' };
  const object = size ? { major: size.major, minor: size.minor, pa_deg: pa } : null;

  render(
    host,
    html`<div class="framer">
      <div class="framer-controls">
        <label>Rig <select name="rig">${raw(rigs.map((r) => `<option value="${r.id}" ${r === first ? 'selected' : ''}>${esc(r.name || 'Rig')}</option>`).join(''))}</select></label>
        <label>Angle <input name="angle" type="number" step="any" min="0" max="360" value="0" inputmode="decimal">°</label>
        <label>Rows <input name="rows" type="number" step="1" min="1" max="10" value="1"></label>
        <label>Columns <input name="cols" type="number" step="1" min="1" max="10" value="1"></label>
        <label>Overlap <input name="overlap" type="number" step="1" min="0" max="90" value="10"> %</label>
        ${object ? html`<button type="button" data-best>Fewest panels</button>` : ''}
      </div>
      <div class="field-error" role="alert" data-framer-error></div>
      <canvas class="framer-canvas" role="img" tabindex="0" aria-label="Framing view" title="Drag to turn the frame"></canvas>
      <p class="framer-facts" aria-live="polite" data-framer-facts></p>
      <details class="framer-centres" open><summary>Panel centres (J2000)</summary>
        <table class="list-entries framer-table"><thead><tr><th scope="col">Panel</th><th scope="col">RA (h)</th><th scope="col">Dec (°)</th><th scope="col">RA</th><th scope="col">Dec</th></tr></thead><tbody data-centres></tbody></table>
        <div class="form-row"><button type="button" data-copy>Copy centres</button><button type="button" data-csv>Export CSV</button></div>
      </details>
    </div>`,
  );
  const box = $('.framer', host);
  const canvas = $('canvas', box);
  const field = (name) => $(`[name="${name}"]`, box);
  const error = $('[data-framer-error]', box);

  // What the controls say, or a refusal that leaves the last good mosaic on show.
  function read_controls() {
    // A field being retyped (empty for a moment) changes nothing yet.
    if (['rows', 'cols', 'overlap'].some((n) => field(n).value.trim() === '')) return false;
    const rows = Number(field('rows').value);
    const cols = Number(field('cols').value);
    const overlap = Number(field('overlap').value);
    const problem = mosaic_problem(rows, cols, overlap);
    error.textContent = problem || '';
    box.dataset.refused = problem ? 'true' : 'false';
    if (problem) return false;
    const typed = field('angle').value.trim();
    const angle = typed === '' ? NaN : Number(typed);
    Object.assign(st, { rows, cols, overlap, angle: Number.isFinite(angle) ? norm_angle(angle) : st.angle });
    return true;
  }

  const frame = () => ({ fov_w: st.rig.fov_w, fov_h: st.rig.fov_h, rows: st.rows, cols: st.cols, overlap_pct: st.overlap });
  const panels = () => mosaic_panels({ ra_hours: obj.ra_hours, dec_deg: obj.dec_deg, ...frame(), angle_deg: st.angle });

  // The width of sky the canvas shows: the mosaic at any angle (its diagonal) and the object,
  // with a margin; the same at every angle, so turning never asks for another picture.
  function view_arcmin() {
    const e = mosaic_extent(frame());
    return Math.max(Math.hypot(e.w, e.h), size ? size.major : 0) * 1.15;
  }

  // The canvas's width follows the box's, read when that changes rather than in every frame.
  let width = MAX_CANVAS;
  const measure_width = () => (width = Math.min(MAX_CANVAS, Math.max(240, box.clientWidth || MAX_CANVAS)));
  measure_width();
  new ResizeObserver(() => {
    const before = width;
    if (box.isConnected && measure_width() !== before) schedule();
  }).observe(box);

  // Theme colours, read once: the theme cannot change while the object page is open.
  const ink = { line: css_var('--line') || '#444', fg: css_var('--fg') || '#ddd', ground: css_var('--bg-sunken') || '#111' };

  // The backdrop (the survey picture scaled to the canvas, or the grid) is drawn once per canvas
  // size, width of sky and picture, and then copied: turning redraws only the outline and panels.
  let backdrop = null;
  function backdrop_for(W, dpr, view) {
    const with_survey = Boolean(st.survey && st.survey_fov === survey_fov(view));
    const key = `${W} ${dpr} ${view} ${with_survey ? st.survey_fov : 'grid'}`;
    if (backdrop?.key === key) return backdrop;
    const layer = document.createElement('canvas');
    layer.width = Math.round(W * dpr);
    layer.height = Math.round(W * dpr);
    const g = layer.getContext('2d');
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.fillStyle = ink.ground;
    g.fillRect(0, 0, W, W);
    if (with_survey) g.drawImage(st.survey, 0, 0, W, W);
    else {
      const c = W / 2;
      const k = W / view;
      const step = GRID_STEPS.find((x) => view / x <= 8) || GRID_STEPS.at(-1);
      g.strokeStyle = ink.line;
      g.lineWidth = 1;
      g.beginPath();
      for (let d = 0; d <= view / 2; d += step)
        for (const v of d ? [c + d * k, c - d * k] : [c]) {
          g.moveTo(v, 0);
          g.lineTo(v, W);
          g.moveTo(0, v);
          g.lineTo(W, v);
        }
      g.stroke();
      g.fillStyle = ink.fg;
      g.font = '11px system-ui, sans-serif';
      g.fillText(`grid ${format_size({ major: step, minor: step }, size_unit)}`, 8, W - 8);
    }
    backdrop = { key, layer, with_survey };
    return backdrop;
  }

  function draw() {
    performance.mark('gw-framing-draw-start');
    const css_w = width;
    const dpr = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(css_w * dpr)) {
      canvas.width = Math.round(css_w * dpr);
      canvas.height = Math.round(css_w * dpr);
      canvas.style.width = `${css_w}px`;
      canvas.style.height = `${css_w}px`;
    }
    const g = canvas.getContext('2d');
    const W = css_w;
    const c = W / 2;
    const view = view_arcmin();
    const k = W / view; // pixels per arcminute
    const { fg } = ink;
    const back = backdrop_for(W, dpr, view);
    const with_survey = back.with_survey;
    st.background = with_survey ? 'survey' : 'grid';
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.drawImage(back.layer, 0, 0);
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    // The object: its long axis at the position angle (north up, east left), or a circle of the
    // long axis when the angle is unknown.
    if (object) {
      g.save();
      g.translate(c, c);
      g.beginPath();
      const known = object.pa_deg !== null;
      g.ellipse(0, 0, ((known ? object.minor : object.major) / 2) * k, (object.major / 2) * k, known ? -object.pa_deg * D2R : 0, 0, 2 * Math.PI);
      g.fillStyle = color;
      g.globalAlpha = with_survey ? 0.12 : 0.25;
      g.fill();
      g.globalAlpha = 1;
      g.strokeStyle = color;
      g.lineWidth = 1.5;
      g.setLineDash(known ? [] : [5, 4]);
      g.stroke();
      g.restore();
    }
    // The panels, each turned with the frame.
    const fw = st.rig.fov_w * k;
    const fh = st.rig.fov_h * k;
    g.strokeStyle = with_survey ? '#fff' : fg;
    g.lineWidth = 1.5;
    g.font = '11px system-ui, sans-serif';
    g.fillStyle = g.strokeStyle;
    for (const p of panel_offsets(frame())) {
      const t = turn(p.x, p.y, st.angle);
      g.save();
      g.translate(c + t.x * k, c - t.y * k);
      g.rotate(-st.angle * D2R);
      g.strokeRect(-fw / 2, -fh / 2, fw, fh);
      if (st.rows * st.cols > 1) g.fillText(panel_name(p), -fw / 2 + 4, -fh / 2 + 13);
      g.restore();
    }
    // The top of the frame, and the compass.
    g.save();
    g.translate(c, c);
    g.rotate(-st.angle * D2R);
    const top = (mosaic_extent(frame()).h / 2) * k;
    g.beginPath();
    g.moveTo(-6, -top + 8);
    g.lineTo(0, -top + 2);
    g.lineTo(6, -top + 8);
    g.stroke();
    g.restore();
    g.fillStyle = fg;
    g.font = '12px system-ui, sans-serif';
    g.fillText('N', W - 22, 16);
    g.fillText('E', W - 44, 36);
    g.beginPath();
    g.strokeStyle = fg;
    g.moveTo(W - 18, 34);
    g.lineTo(W - 18, 20);
    g.moveTo(W - 18, 34);
    g.lineTo(W - 32, 34);
    g.stroke();
    performance.measure('gw-framing-draw', 'gw-framing-draw-start');
  }

  // Facts, the centres table and the canvas's description follow every change.
  function describe({ table = true } = {}) {
    const e = mosaic_extent(frame());
    const need = object ? panels_needed(object, frame(), st.angle) : null;
    const scale = image_scale(st.rig.pixel_um, st.rig.focal_mm);
    const parts = [
      `${st.rows} × ${st.cols} panel${st.rows * st.cols > 1 ? 's' : ''} at ${st.angle}°`,
      `total ${extent_text(e.w, e.h, size_unit)}`,
      need ? `the object needs ${need.panels} panel${need.panels > 1 ? 's' : ''} (${need.rows} × ${need.cols}) at this angle` : 'object size unknown',
      object ? (object.pa_deg !== null ? `position angle ${object.pa_deg}°` : 'position angle unknown (drawn as a circle of its long axis)') : '',
      scale ? `image scale ${format_scale(scale)}` : '',
    ].filter(Boolean);
    $('[data-framer-facts]', box).textContent = parts.join(' · ') + '.';
    canvas.setAttribute('aria-label', `Framing view: ${parts.join(', ')}`);
    box.dataset.needed = need ? String(need.panels) : '';
    if (!table) return;
    $('[data-centres]', box).innerHTML = panels()
      .map((p) => `<tr><th scope="row">${panel_name(p)}</th><td class="num">${p.ra_hours.toFixed(5)}</td><td class="num">${p.dec_deg.toFixed(5)}</td><td class="num">${ra_text(p.ra_hours)}</td><td class="num">${esc(dec_text(p.dec_deg))}</td></tr>`)
      .join('');
  }

  // The survey picture for the framed width; a failure or no picture leaves the grid.
  const survey_fov = (view) => Math.min(30, Math.max(0.01, Math.ceil((view / 60) * 100) / 100));
  let asked = null;
  async function load_survey() {
    const fov = survey_fov(view_arcmin());
    if (asked === fov) return;
    asked = fov;
    box.dataset.survey = 'loading';
    let picture = null;
    try {
      const res = await fetch(`api/object/${encodeURIComponent(obj.id)}/survey?fov=${fov}`);
      if (res.status === 200) picture = await createImageBitmap(await res.blob());
    } catch {
      picture = null; // offline or not a picture: the grid stays
    }
    if (asked !== fov || !box.isConnected) return;
    st.survey = picture;
    st.survey_fov = picture ? fov : null;
    box.dataset.survey = picture ? 'survey' : 'grid';
    schedule();
  }

  let pending = false;
  let drag = null; // {from, angle} while the pointer turns the frame
  function schedule() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      if (!box.isConnected) return;
      // While dragging, the centres table waits for the drop (its layout would cost the frame).
      describe({ table: !drag });
      draw();
    });
  }
  function changed() {
    if (!read_controls()) return;
    schedule();
    load_survey();
  }

  box.addEventListener('input', (e) => {
    if (e.target.name === 'rig') return;
    changed();
  });
  field('rig').addEventListener('change', () => {
    st.rig = rigs.find((r) => String(r.id) === field('rig').value) || first;
    changed();
  });
  $('[data-best]', box)?.addEventListener('click', () => {
    const best = best_angle(object, frame());
    field('angle').value = best.angle_deg;
    field('rows').value = best.rows;
    field('cols').value = best.cols;
    changed();
    announce(`Fewest panels: ${best.panels} at ${best.angle_deg}°`);
  });

  // Dragging turns the frame by the angle the pointer sweeps around the centre.
  const pointer_angle = (e) => {
    const r = canvas.getBoundingClientRect();
    return Math.atan2(-(e.clientY - r.top - r.height / 2), e.clientX - r.left - r.width / 2) / D2R;
  };
  canvas.addEventListener('pointerdown', (e) => {
    drag = { from: pointer_angle(e), angle: st.angle };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag) return;
    st.angle = norm_angle(Math.round((drag.angle + pointer_angle(e) - drag.from) * 2) / 2);
    field('angle').value = st.angle;
    schedule();
  });
  const end_drag = () => {
    if (!drag) return;
    drag = null;
    schedule();
  };
  canvas.addEventListener('pointerup', end_drag);
  canvas.addEventListener('pointercancel', end_drag);
  // Arrow keys on the focused view turn by 1° (Shift: 10°).
  canvas.addEventListener('keydown', (e) => {
    const d = { ArrowLeft: 1, ArrowUp: 1, ArrowRight: -1, ArrowDown: -1 }[e.key];
    if (!d) return;
    e.preventDefault();
    field('angle').value = norm_angle(st.angle + d * (e.shiftKey ? 10 : 1));
    changed();
  });

  const csv_name = () => `gloamwick-mosaic-${obj.id}.csv`;
  $('[data-csv]', box).addEventListener('click', () => download_text(csv_name(), mosaic_csv(panels())));
  $('[data-copy]', box).addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(mosaic_csv(panels()));
      toast('Panel centres copied');
    } catch {
      toast('The clipboard is not available here: use Export CSV', 'error');
    }
  });

  // Geometry for tests and benchmarks.
  box.framer = { state: () => ({ angle: st.angle, rows: st.rows, cols: st.cols, background: st.background, panels: panels() }), draw };
  read_controls();
  describe();
  draw();
  load_survey();
  box.dataset.ready = 'true';
}
