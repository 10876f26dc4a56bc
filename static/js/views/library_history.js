// The import history, grouped by upload run. `mount_history(el, ctx)` fills `el` and gives
// { refresh(), cleanup() }.
import { get } from '../api.js';
import { esc } from '../dom.js';
import { hhmm, wall_clock, parse_utc } from '../time.js';
import { group_runs, exposure_text } from '../upload.js';

const pad = (n) => String(n).padStart(2, '0');

// A server instant (UTC) in the planning time zone, to the minute.
export function when_text(iso, tz) {
  const ms = parse_utc(iso || '');
  if (!Number.isFinite(ms)) return iso || '';
  const w = wall_clock(ms, tz);
  return `${w.y}-${pad(w.m)}-${pad(w.d)} ${hhmm(ms, tz)}`;
}

// A frame's DATE-OBS is the camera's clock: shown as it is.
const obs_text = (s) => (s ? String(s).replace('T', ' ').slice(0, 16) : 'undated');

// One table per run, narrow enough for the side column: object with its session, first frame and
// (when a later request of the run opened it) its own time below; type, frames, exposure.
function run_html(run, tz) {
  const files = `${run.n_files} frame${run.n_files === 1 ? '' : 's'}`;
  const label = run.run_id ? 'Upload' : 'Import';
  const when = when_text(run.created_at, tz);
  return `<section class="hist-run" data-history-run="${esc(run.run_id || '')}">
    <table class="hist-table">
      <caption><b>${label} of ${esc(when)}</b> · ${files} · ${esc(exposure_text(run.total_exposure))}${
        run.run_id ? ` <button type="button" class="hist-delete" data-run="${esc(run.run_id)}" aria-label="Delete the upload of ${esc(when)}">Delete…</button>` : ''
      }</caption>
      <thead><tr><th scope="col">Object and session</th><th scope="col">Type</th><th scope="col" class="r">Frames</th><th scope="col" class="r">Exposure</th></tr></thead>
      <tbody>${run.batches
        .map((b) => {
          const own = when_text(b.created_at, tz);
          const sub = [`session ${b.session}`, `first frame ${obs_text(b.first_obs)}`];
          if (own !== when) sub.push(`uploaded ${own}`);
          return `<tr data-history-entry data-object="${esc(b.object_name)}" data-session="${esc(b.session)}" data-frame="${esc(b.frame)}" data-files="${Number(b.n_files) || 0}">
        <td><span class="hist-object">${esc(b.object_name)}</span><span class="hist-sub">${esc(sub.join(' · '))}</span></td>
        <td>${esc(b.frame)}</td><td class="r num">${Number(b.n_files) || 0}</td><td class="r num">${esc(exposure_text(b.total_exposure))}</td></tr>`;
        })
        .join('')}</tbody>
    </table>
  </section>`;
}

export function mount_history(el, ctx) {
  el.innerHTML = `<div class="history" data-history aria-busy="true">
    <div data-history-list><p class="muted">Loading…</p></div>
  </div>`;
  const box = el.querySelector('[data-history]');
  const list = el.querySelector('[data-history-list]');
  let alive = true;
  let seq = 0;

  async function refresh() {
    const mine = ++seq;
    box.setAttribute('aria-busy', 'true');
    let batches;
    try {
      batches = await get('/api/library/imports');
    } catch (err) {
      if (alive && mine === seq) {
        list.innerHTML = `<p class="field-error">Cannot read the import history: ${esc(err.message)}</p>`;
        box.setAttribute('aria-busy', 'false');
      }
      return;
    }
    // A later refresh (another request filed meanwhile) wins over an earlier answer.
    if (!alive || mine !== seq) return;
    const tz = ctx?.tz ? ctx.tz() : '';
    const runs = group_runs(Array.isArray(batches) ? batches : []);
    list.innerHTML = runs.length
      ? runs.map((r) => run_html(r, tz)).join('') + (batches.length >= 60 ? '<p class="muted">The 60 most recent entries.</p>' : '')
      : '<p class="muted">No uploads yet.</p>';
    box.setAttribute('aria-busy', 'false');
    box.dataset.historyReady = String(mine);
  }

  // The upload panel says when a request has filed frames, even one that goes on after the screen
  // was left and opened again.
  const off = ctx?.on ? ctx.on('frames-filed', () => refresh()) : () => {};
  refresh();
  return {
    refresh,
    cleanup: () => {
      alive = false;
      off();
    },
  };
}
