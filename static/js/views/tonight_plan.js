// Tonight's plan under the chart: a band of slots in the chart's time axis, made from the targets
// Tonight shows (in their ranking order), edited by dragging a slot's edges (or with the arrow
// keys on an edge), exported as CSV or as a plain observing list. Kept for the visit only.
import { $, esc, announce, download_text } from '../dom.js';
import { plan_night, move_edge, plan_rows, plan_csv, plan_text, DEFAULT_MIN_SLOT_MIN, local_text } from '../plan.js';
import { window_of } from '../rank.js';
import { display_name } from '../types.js';
import { hhmm, long_date } from '../time.js';

const PREFS_KEY = 'gw.plan';
const KEY_STEP_MIN = 5;

function load_prefs() {
  try {
    return { min_slot: DEFAULT_MIN_SLOT_MIN, max_targets: 6, ...JSON.parse(localStorage.getItem(PREFS_KEY) || '{}') };
  } catch {
    return { min_slot: DEFAULT_MIN_SLOT_MIN, max_targets: 6 };
  }
}

export const PLAN_HTML = `<div class="plan" id="tonight-plan">
  <div class="plan-band" id="plan-band" role="list" aria-label="Tonight's plan" hidden></div>
  <div class="form-row plan-tools">
    <button type="button" id="plan-make">Plan the night</button>
    <label>Slots of at least <input id="plan-min" type="number" min="5" max="600" step="5"> min</label>
    <label>Up to <input id="plan-max" type="number" min="1" max="50" step="1"> targets</label>
    <button type="button" id="plan-csv" disabled>Export CSV</button>
    <button type="button" id="plan-text" disabled>Observing list</button>
    <button type="button" id="plan-clear" disabled>Clear</button>
    <span class="muted" id="plan-note" role="status"></span>
  </div>
</div>`;

// host: the element holding PLAN_HTML. source(): { rows (Tonight's shown rows, best first), nctx,
// range: [from, to] of the chart, tz, date, site }.
export function create_plan(host, chart, source) {
  const prefs = load_prefs();
  const band = $('#plan-band', host);
  const min_input = $('#plan-min', host);
  const max_input = $('#plan-max', host);
  min_input.value = prefs.min_slot;
  max_input.value = prefs.max_targets;
  let slots = [];
  let info = new Map();
  let drag = null;

  const min_slot = () => Math.max(5, Number(min_input.value) || DEFAULT_MIN_SLOT_MIN);

  function make() {
    const src = source();
    if (!src) return;
    prefs.min_slot = min_slot();
    prefs.max_targets = Math.max(1, Math.floor(Number(max_input.value) || 6));
    localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
    info = new Map();
    const targets = [];
    for (const r of src.rows) {
      const w = window_of(r.r, src.nctx);
      if (!w) continue;
      // Whole minutes inside the window, so every time of the plan is one.
      targets.push({ id: r.id, start: Math.ceil(w[0] / 60000) * 60000, end: Math.floor(w[1] / 60000) * 60000 });
      info.set(r.id, { name: display_name(r.m), ra_hours: r.m.ra_hours, dec_deg: r.m.dec_deg, times: src.nctx.times, alt: r.e.alt });
    }
    performance.mark('gw-plan-start');
    slots = plan_night(targets, { min_slot_min: prefs.min_slot, max_targets: prefs.max_targets });
    performance.mark('gw-plan-made');
    performance.measure('gw-plan-core', 'gw-plan-start', 'gw-plan-made');
    draw();
    performance.mark('gw-plan-end');
    performance.measure('gw-plan', 'gw-plan-start', 'gw-plan-end');
    announce(slots.length ? `Plan: ${slots.length} targets` : 'No target fits the night');
  }

  function draw() {
    const src = source();
    const g = chart.geometry();
    const has = slots.length > 0;
    for (const id of ['#plan-csv', '#plan-text', '#plan-clear']) $(id, host).disabled = !has;
    host.dataset.slots = String(slots.length);
    band.hidden = !has;
    $('#plan-note', host).textContent = has ? `${slots.length} target${slots.length === 1 ? '' : 's'}: drag a slot's edges to change it` : '';
    if (!has || !g || !src) {
      band.innerHTML = '';
      return;
    }
    const chart_host = chart_el();
    band.style.marginLeft = `${chart_host.clientLeft + g.plot.l}px`;
    band.style.marginRight = `${Math.max(0, chart_host.offsetWidth - chart_host.clientLeft - g.plot.l - g.plot.w)}px`;
    const [from, to] = src.range;
    const x = (t) => (((t - from) / (to - from)) * 100).toFixed(3);
    band.innerHTML = slots
      .map((s, i) => {
        const name = info.get(s.id)?.name || s.id;
        const when = `${hhmm(s.start, src.tz)}–${hhmm(s.end, src.tz)}`;
        return `<div class="slot" role="listitem" data-id="${esc(s.id)}" data-i="${i}" style="left:${x(s.start)}%;width:${(x(s.end) - x(s.start)).toFixed(3)}%" title="${esc(`${name} ${when}`)}">
          <span class="edge start" tabindex="0" role="slider" data-edge="start" aria-label="Start of ${esc(name)}" aria-valuetext="${hhmm(s.start, src.tz)}"></span>
          <span class="slot-name">${esc(name)} <span class="faint">${when}</span></span>
          <span class="edge end" tabindex="0" role="slider" data-edge="end" aria-label="End of ${esc(name)}" aria-valuetext="${hhmm(s.end, src.tz)}"></span></div>`;
      })
      .join('');
  }
  const chart_el = () => host.parentElement.querySelector('#tonight-chart');

  // Edges move by whole minutes.
  function moved(i, edge, t) {
    slots = move_edge(slots, i, edge, Math.round(t / 60000) * 60000, { min_slot_min: min_slot() });
    draw();
  }

  band.addEventListener('pointerdown', (e) => {
    const handle = e.target.closest('[data-edge]');
    if (!handle) return;
    e.preventDefault();
    const i = Number(handle.closest('.slot').dataset.i);
    drag = { i, edge: handle.dataset.edge, id: e.pointerId };
    band.setPointerCapture(e.pointerId);
  });
  band.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    const src = source();
    const box = band.getBoundingClientRect();
    const [from, to] = src.range;
    moved(drag.i, drag.edge, from + ((e.clientX - box.left) / box.width) * (to - from));
  });
  const end_drag = (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    const { i, edge } = drag;
    drag = null;
    const s = slots[i];
    if (s) announce(`${info.get(s.id)?.name || s.id} ${edge === 'start' ? 'starts' : 'ends'} at ${hhmm(edge === 'start' ? s.start : s.end, source().tz)}`);
    $(`.slot[data-i="${i}"] [data-edge="${edge}"]`, band)?.focus();
  };
  band.addEventListener('pointerup', end_drag);
  band.addEventListener('pointercancel', end_drag);
  band.addEventListener('keydown', (e) => {
    const handle = e.target.closest('[data-edge]');
    const step = { ArrowLeft: -1, ArrowRight: 1 }[e.key];
    if (!handle || !step) return;
    e.preventDefault();
    e.stopPropagation();
    const i = Number(handle.closest('.slot').dataset.i);
    const edge = handle.dataset.edge;
    moved(i, edge, slots[i][edge] + step * KEY_STEP_MIN * 60000);
    $(`.slot[data-i="${i}"] [data-edge="${edge}"]`, band)?.focus();
  });

  function export_name(ext) {
    const src = source();
    const site = (src.site?.name || 'site').replace(/[^\w-]+/g, '-');
    return `gloamwick-plan-${src.date}-${site}.${ext}`;
  }
  const rows = () => plan_rows(slots, (id) => info.get(id));
  $('#plan-make', host).addEventListener('click', make);
  $('#plan-clear', host).addEventListener('click', () => {
    slots = [];
    draw();
  });
  $('#plan-csv', host).addEventListener('click', () => download_text(export_name('csv'), plan_csv(rows(), source().tz)));
  $('#plan-text', host).addEventListener('click', () => {
    const src = source();
    const title = `Observing plan for the night of ${long_date(src.date)}${src.site ? ` at ${src.site.name}` : ''}`;
    download_text(export_name('txt'), plan_text(rows(), src.tz, { title }));
  });

  return {
    // The night changed: an old plan no longer applies.
    reset() {
      slots = [];
      draw();
    },
    redraw: draw,
    slots: () => slots.map((s) => ({ id: s.id, start: s.start, end: s.end, window: [s.target.start, s.target.end], start_local: local_text(s.start, source().tz) })),
  };
}
