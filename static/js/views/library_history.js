// The import history, grouped by upload run. `mount_history(el, ctx)` fills `el` and gives
// { refresh(), cleanup() }.
import { get } from '../api.js';
import { esc } from '../dom.js';
import { hhmm, wall_clock, parse_utc } from '../time.js';
import { group_runs, exposure_text } from '../upload.js';

const pad = (n) => String(n).padStart(2, '0');

// A server instant (UTC) in the planning time zone, to the minute.
function when_text(iso, tz) {
  const ms = parse_utc(iso || '');
  if (!Number.isFinite(ms)) return iso || '';
  const w = wall_clock(ms, tz);
  return `${w.y}-${pad(w.m)}-${pad(w.d)} ${hhmm(ms, tz)}`;
}

// A frame's DATE-OBS is the camera's clock: shown as it is.
const obs_text = (s) => (s ? String(s).replace('T', ' ').slice(0, 16) : '—');

function run_html(run, tz) {
  const files = `${run.n_files} frame${run.n_files === 1 ? '' : 's'}`;
  const label = run.run_id ? 'Upload' : 'Import';
  return `<section class="hist-run" data-history-run="${esc(run.run_id || '')}">
    <table class="hist-table">
      <caption><b>${label} of ${esc(when_text(run.created_at, tz))}</b> · ${files} · ${esc(exposure_text(run.total_exposure))}</caption>
      <thead><tr><th scope="col">Object</th><th scope="col">Session</th><th scope="col">Type</th><th scope="col" class="r">Frames</th>
        <th scope="col" class="r">Exposure</th><th scope="col">First frame</th><th scope="col">When</th></tr></thead>
      <tbody>${run.batches
        .map(
          (b) => `<tr data-history-entry data-object="${esc(b.object_name)}" data-session="${esc(b.session)}" data-frame="${esc(b.frame)}" data-files="${Number(b.n_files) || 0}">
        <td>${esc(b.object_name)}</td><td>${esc(b.session)}</td><td>${esc(b.frame)}</td><td class="r num">${Number(b.n_files) || 0}</td>
        <td class="r num">${esc(exposure_text(b.total_exposure))}</td><td class="num">${esc(obs_text(b.first_obs))}</td><td class="num">${esc(when_text(b.created_at, tz))}</td></tr>`,
        )
        .join('')}</tbody>
    </table>
  </section>`;
}

export function mount_history(el, ctx) {
  el.innerHTML = `<section class="panel history" data-history aria-labelledby="hist-title" aria-busy="true">
    <h2 id="hist-title">Import history</h2>
    <div data-history-list><p class="muted">Loading…</p></div>
  </section>`;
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

  refresh();
  return {
    refresh,
    cleanup: () => {
      alive = false;
    },
  };
}
