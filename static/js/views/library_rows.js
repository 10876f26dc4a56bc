// The library tree's rows: what each object, session and frame row shows, as HTML for the virtual
// rows. `st` is the screen's shared state (rows, sel, open, picked, goals, quality, scale).
import { esc } from '../dom.js';
import { type_label } from '../types.js';
import { name_key } from '../name_key.js';
import { exposure_text, types_text, filters_text, clock_text, common_folder } from '../sessions.js';

export const HEIGHT = { object: 66, session: 46, frame: 58 };

export const group_key = (g) => (g.object_id ? `id:${g.object_id}` : `u:${name_key(g.name)}`);
const preview_url = (f) => `api/images/${f.id}/preview?k=${encodeURIComponent(f.ingested_at || '')}`;

function night_span(first, last) {
  if (!first) return 'undated';
  const a = clock_text(first).slice(0, 10);
  const b = clock_text(last).slice(0, 10);
  return a === b ? a : `${a} – ${b}`;
}

// The sessions of a group with their frames: the listing gives each session's frames as
// positions in the group's images, in the session's time order.
export function sessions_of(g) {
  if (g.sessions_full) return g.sessions_full;
  const images = g.images || [];
  g.sessions_full = (g.sessions || []).map((s) => ({ ...s, frames: (s.frames || []).map((k) => images[k]).filter(Boolean) }));
  return g.sessions_full;
}

const fwhm_text = (st, px) => (st.scale ? `${(px * st.scale).toFixed(1)}″` : `${px.toFixed(1)} px`);

// FWHM of each frame of a session in time order, as a small line: where the seeing or the focus
// went.
function quality_chart(st, frames) {
  const v = frames.map((f) => st.quality.get(f.id)?.fwhm).filter((x) => typeof x === 'number');
  if (v.length < 2) return '';
  const lo = Math.min(...v);
  const hi = Math.max(...v);
  const W = 96;
  const H = 22;
  const pts = v.map((x, i) => `${((i / (v.length - 1)) * W).toFixed(1)},${(H - 2 - ((x - lo) / (hi - lo || 1)) * (H - 4)).toFixed(1)}`).join(' ');
  const label = `FWHM per frame: ${fwhm_text(st, lo)} to ${fwhm_text(st, hi)}`;
  return `<svg class="lib-qchart" viewBox="0 0 ${W} ${H}" width="${W}" height="${H}" role="img" aria-label="${esc(label)}"><title>${esc(label)}</title><polyline points="${pts}"/></svg>`;
}

function quality_html(st, f) {
  const q = st.quality.get(f.id);
  if (!q) return '';
  if (q.status !== 'ok') return `<span class="faint">${esc(q.status)}</span>`;
  return `<span class="lib-q" title="Stars found, FWHM (median), sky background">★ ${q.stars} · ${esc(fwhm_text(st, q.fwhm))} · bg ${Math.round(q.background)}</span>`;
}

// Light hours per filter against the object's goals.
function goals_html(st, id) {
  const mine = id ? st.goals.get(id) : null;
  if (!mine) return '';
  const text = mine.map((x) => `${x.filter === '?' ? 'no filter' : x.filter} ${exposure_text(x.have_hours * 3600)} of ${exposure_text(x.hours * 3600)}`).join(' · ');
  return `<span class="why lib-goals" title="Light frames against the goals">${esc(text)}</span>`;
}

function actions_html(rel, what) {
  return rel ? `<button type="button" class="lib-open" data-rel="${esc(rel)}" aria-label="Open folder of ${esc(what)}">Open folder</button>` : '';
}

function object_cells(st, r, chev) {
  const g = r.g;
  const name = g.object_id
    ? `<a href="#/object/${encodeURIComponent(g.object_id)}">${esc(g.name)}</a>`
    : `<b>${esc(g.name)}</b> <span class="badge">unresolved</span>`;
  const sub = [g.designation && g.designation !== g.name ? g.designation : '', g.otype ? type_label(g.otype) : ''].filter(Boolean).join(' · ');
  return (
    `<div role="gridcell" class="lib-name">${chev}<span><span class="lib-title">${name}</span><span class="why">${esc(sub)}</span></span></div>` +
    `<div role="gridcell" class="lib-counts" data-sessions="${g.n_sessions}" data-frames="${g.n_images}">${g.n_sessions} ${g.n_sessions === 1 ? 'session' : 'sessions'}<span class="why">${g.n_images} ${g.n_images === 1 ? 'frame' : 'frames'}</span></div>` +
    `<div role="gridcell" class="lib-exp"><b>${esc(exposure_text(g.total_exposure))}</b><span class="why">${esc(types_text(g.types))}</span></div>` +
    `<div role="gridcell" class="lib-filters">${esc(filters_text(g.filters))}${goals_html(st, g.object_id)}</div>` +
    `<div role="gridcell" class="lib-nights">${night_span(g.first, g.last).split(' – ').map(esc).join(' –<br>')}</div>` +
    `<div role="gridcell" class="lib-acts">${g.object_id ? '' : `<button type="button" class="lib-rename" aria-label="Rename or merge ${esc(g.name)}">Rename</button><button type="button" class="lib-link" aria-label="Link ${esc(g.name)} to the catalogue">Link</button>`}${actions_html((g.folder ??= common_folder(g.images || [], 1)), g.name)}</div></div>`
  );
}

function session_cells(st, r, chev) {
  const s = r.s;
  const when = s.undated ? 'Undated frames' : `${clock_text(s.start)} → ${clock_text(s.end)}`;
  return (
    `<div role="gridcell" class="lib-name">${chev}<span><span class="lib-title">${esc(when)}</span></span></div>` +
    `<div role="gridcell" class="lib-counts" data-frames="${s.n_images}">${s.n_images} ${s.n_images === 1 ? 'frame' : 'frames'}</div>` +
    `<div role="gridcell" class="lib-exp"><b>${esc(exposure_text(s.exposure))}</b><span class="why">${esc(types_text(s.types))}</span></div>` +
    `<div role="gridcell" class="lib-filters">${esc(filters_text(s.filters))}</div>` +
    `<div role="gridcell" class="lib-nights">${quality_chart(st, s.frames)}</div>` +
    `<div role="gridcell" class="lib-acts"><button type="button" class="lib-del-session" aria-label="Delete the frames of ${esc(`${r.g.name}, ${when}`)}">Delete…</button>${actions_html((s.folder ??= common_folder(s.frames, 2)), `${r.g.name}, ${when}`)}</div></div>`
  );
}

function frame_cells(st, r) {
  const f = r.f;
  const label = f.orig_name || f.file;
  return (
    `<div role="gridcell" class="lib-name"><input type="checkbox" class="lib-pick" aria-label="Select ${esc(label)}"${st.picked.has(f.id) ? ' checked' : ''}><button type="button" class="lib-inspect-open" aria-label="Inspect ${esc(f.orig_name || f.file)}"><img class="lib-prev" alt="" decoding="async" width="48" height="48" data-src="${esc(preview_url(f))}"></button><span><span class="lib-title">${esc(label)}${f.rejected ? ' <span class="badge">rejected</span>' : ''}</span><span class="why" title="${esc(f.file)}">${esc(f.file)}</span></span></div>` +
    `<div role="gridcell" class="lib-counts">${esc(f.imagetyp || 'light')}</div>` +
    `<div role="gridcell" class="lib-exp">${f.exposure == null ? '—' : esc(`${f.exposure} s`)}</div>` +
    `<div role="gridcell" class="lib-filters">${esc(f.filter || '')}</div>` +
    `<div role="gridcell" class="lib-nights" title="DATE-OBS, the camera's clock">${esc(clock_text(f.date_obs) || 'undated')}</div>` +
    `<div role="gridcell" class="lib-acts faint" title="${esc(f.telescope || '')}">${quality_html(st, f) || esc(f.telescope || '')}</div></div>`
  );
}

// Row i of st.rows, placed at `top`.
export function row_html(st, i, top, height) {
  const r = st.rows[i];
  const open = st.open;
  const expanded = r.kind !== 'frame' ? ` aria-expanded="${open.has(r.key)}"` : '';
  const rejected = r.kind === 'frame' && r.f.rejected ? ' lib-rejected' : '';
  const head = `<div class="lib-row lib-${r.kind}${rejected}" role="row" id="lib-r${i}" data-i="${i}" aria-level="${r.level}" aria-rowindex="${i + 2}"${expanded} aria-selected="${i === st.sel}" style="top:${top}px;height:${height}px">`;
  const chev = r.kind !== 'frame' ? `<span class="lib-chev" aria-hidden="true">${open.has(r.key) ? '▾' : '▸'}</span>` : '';
  if (r.kind === 'object') return head + object_cells(st, r, chev);
  if (r.kind === 'session') return head + session_cells(st, r, chev);
  return head + frame_cells(st, r);
}
