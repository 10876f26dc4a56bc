// The image archive: objects -> sessions -> frames in one virtual tree (objects collapsed at
// first, only the rows in view in the DOM), uploads and the import history beside it, re-index,
// rename, merge or link of unresolved objects, frames stored twice, reject and delete (with the
// trash and its undo), open folder and export.
import { get, post, ApiError } from '../api.js';
import { esc, html, raw, render, $, announce, toast, debounce, ask } from '../dom.js';
import { TYPE_LABELS, type_label } from '../types.js';
import { name_key } from '../name_key.js';
import { exposure_text, types_text, filters_text, clock_text, common_folder } from '../sessions.js';
import { mount_upload } from './library_upload.js';
import { mount_history } from './library_history.js';
import { mount_link } from './library_link.js';
import { mount_duplicates } from './library_duplicates.js';
import { mount_inspect } from './library_inspect.js';
import { mount_calibration, calibration_only } from './library_calibration.js';
import { mount_trash } from './library_trash.js';
import { create_virtual_rows } from '../virtual_rows.js';

const HEIGHT = { object: 66, session: 46, frame: 58 };
const NO_OPENER_KEY = 'gw.library.no-open-folder';
const OPEN_KEY = 'gw.library.open';

const group_key = (g) => (g.object_id ? `id:${g.object_id}` : `u:${name_key(g.name)}`);
const preview_url = (f) => `api/images/${f.id}/preview?k=${encodeURIComponent(f.ingested_at || '')}`;

function opener_missing() {
  try {
    return sessionStorage.getItem(NO_OPENER_KEY) === '1';
  } catch {
    return false;
  }
}

function night_span(first, last) {
  if (!first) return 'undated';
  const a = clock_text(first).slice(0, 10);
  const b = clock_text(last).slice(0, 10);
  return a === b ? a : `${a} – ${b}`;
}

// The sessions of a group with their frames: the listing gives each session's frames as
// positions in the group's images, in the session's time order.
function sessions_of(g) {
  if (g.sessions_full) return g.sessions_full;
  const images = g.images || [];
  g.sessions_full = (g.sessions || []).map((s) => ({ ...s, frames: (s.frames || []).map((k) => images[k]).filter(Boolean) }));
  return g.sessions_full;
}

export async function mount(root, ctx, arg) {
  render(
    root,
    html`<section class="library" aria-labelledby="lib-title">
      <div class="screen-head">
        <h1 id="lib-title">Library</h1>
        <span class="sub" id="lib-sub"></span>
        <div class="actions">
          <button id="lib-reindex" title="Record frames copied into the archive folder by hand">Re-index</button>
          <a class="button" id="lib-csv" download href="api/library/export?format=csv">Export CSV</a>
          <a class="button" id="lib-json" download href="api/library/export?format=json">Export JSON</a>
        </div>
      </div>
      <p class="lib-status muted" id="lib-status" role="status"></p>
      <div class="lib-layout">
        <div class="lib-main">
          <form class="toolbar" role="search" aria-label="Search the library" onsubmit="return false">
            <input type="search" id="lib-search" data-search placeholder="Search objects  ( / )" aria-label="Search the library">
            <button type="button" id="lib-collapse">Collapse all</button>
            <label>Frames by <select id="lib-order"><option value="time">time</option><option value="fwhm">FWHM</option><option value="hfr">HFR</option><option value="stars">stars</option><option value="background">background</option></select></label>
            <label>FWHM ≤ <input type="number" id="lib-max-fwhm" min="0" step="0.1" inputmode="decimal" placeholder="any" aria-label="Largest FWHM shown, pixels"></label>
            <span class="muted" id="lib-count" role="status"></span>
            <span class="lib-picked" id="lib-picked" hidden>
              <span id="lib-picked-n" role="status"></span>
              <button type="button" id="lib-reject" title="Rejected frames stay on disk and in the list but count in no total">Reject</button>
              <button type="button" id="lib-accept">Accept</button>
              <button type="button" class="danger" id="lib-delete">Delete…</button>
              <button type="button" id="lib-unpick">Clear selection</button>
            </span>
          </form>
          <div class="lib-tree" id="lib-tree">
            <div class="lib-body" id="lib-body" tabindex="0" role="treegrid" aria-label="Objects, sessions and frames">
              <div class="lib-head" role="row" aria-rowindex="1">
                <div role="columnheader">Object · session · frame</div><div role="columnheader">Count</div>
                <div role="columnheader">Exposure</div><div role="columnheader">Filters</div>
                <div role="columnheader" title="Frames show DATE-OBS as the camera's clock wrote it, without a time zone">Nights · camera clock</div>
                <div role="columnheader" aria-label="Actions"></div>
              </div>
              <div class="lib-spacer" id="lib-spacer"></div></div>
          </div>
          <section class="panel lib-calib" aria-labelledby="lib-calib-title"><h2 id="lib-calib-title">Calibration frames</h2><div id="lib-calib"></div></section>
        </div>
        <aside class="lib-side">
          <section class="panel" aria-labelledby="lib-upload-title"><h2 id="lib-upload-title">Add frames</h2><div id="lib-upload"></div></section>
          <section class="panel" aria-labelledby="lib-history-title"><h2 id="lib-history-title">Import history</h2><div id="lib-history"></div></section>
          <section class="panel" aria-labelledby="lib-dups-title"><h2 id="lib-dups-title">Stored twice</h2><div id="lib-dups"></div></section>
          <section class="panel" aria-labelledby="lib-trash-title"><h2 id="lib-trash-title">Trash</h2><div id="lib-trash"></div></section>
        </aside>
      </div>
    </section>
    <dialog id="lib-rename" aria-labelledby="lib-rename-title">
      <h2 id="lib-rename-title">Rename</h2>
      <form class="grid" id="lib-rename-form" method="dialog" novalidate>
        <p class="lib-note" id="lib-rename-note" style="grid-column:1/-1"></p>
        <label style="grid-column:1/-1">New name <input name="new_name" list="lib-names" autocomplete="off" aria-describedby="lib-rename-merge"></label>
        <datalist id="lib-names"></datalist>
        <label>Type <select name="otype"><option value="">Unknown</option>${raw(
          Object.entries(TYPE_LABELS).map(([k, v]) => `<option value="${k}">${esc(v)}</option>`).join(''),
        )}</select></label>
        <p class="lib-merge" id="lib-rename-merge" aria-live="polite" style="grid-column:1/-1"></p>
        <p class="field-error" id="lib-rename-error" role="alert" style="grid-column:1/-1"></p>
        <div class="actions"><button type="button" id="lib-rename-cancel">Cancel</button><button class="primary" type="submit" id="lib-rename-save">Rename</button></div>
      </form>
    </dialog>
    <dialog id="lib-link" aria-labelledby="lib-link-title">
      <h2 id="lib-link-title">Link to the catalogue</h2>
      <form class="grid" id="lib-link-form" method="dialog" novalidate>
        <p class="lib-note" id="lib-link-note" style="grid-column:1/-1"></p>
        <label style="grid-column:1/-1">Search the catalogue <input type="search" name="q" autocomplete="off" aria-controls="lib-link-pick"></label>
        <label style="grid-column:1/-1">Object <select name="object" id="lib-link-pick" size="6"></select></label>
        <p class="muted" id="lib-link-count" aria-live="polite" style="grid-column:1/-1"></p>
        <p class="field-error" id="lib-link-error" role="alert" style="grid-column:1/-1"></p>
        <div class="actions"><button type="button" id="lib-link-cancel">Cancel</button><button class="primary" type="submit" id="lib-link-save" disabled>Link</button></div>
      </form>
    </dialog>
    <dialog id="lib-inspect" class="lib-inspect" aria-labelledby="lib-inspect-title">
      <div class="lib-inspect-head">
        <div><h2 id="lib-inspect-title">Frame</h2><span class="why" id="lib-inspect-path"></span></div>
        <div class="lib-inspect-tools" role="toolbar" aria-label="View">
          <label>Stretch <select id="lib-inspect-stretch"><option value="linear">Linear</option><option value="auto">Auto-stretch</option><option value="asinh">Asinh</option></select></label>
          <button type="button" id="lib-zoom-out" aria-label="Zoom out">−</button><output id="lib-zoom" aria-live="polite">Fit</output><button type="button" id="lib-zoom-in" aria-label="Zoom in">+</button>
          <button type="button" id="lib-zoom-fit">Fit</button>
          <button type="button" id="lib-inspect-close">Close</button>
        </div>
      </div>
      <div class="lib-inspect-body">
        <div class="lib-inspect-view fit" id="lib-inspect-view" tabindex="0" aria-label="Frame preview"><img id="lib-inspect-img" alt="Preview of the frame"></div>
        <div class="lib-inspect-header" tabindex="0"><table><caption>FITS header</caption><tbody id="lib-inspect-cards"></tbody></table></div>
      </div>
    </dialog>`,
  );
  const body = $('#lib-body', root);
  const spacer = $('#lib-spacer', root);
  const screen = $('.library', root);
  let alive = true;
  let lib = null;
  let groups = [];
  let shown = [];
  let rows = [];
  let sel = -1;
  let text = '';
  const picked = new Set(); // ids of the frames ticked for reject or delete
  let goals = new Map(); // object id -> its goals with the hours the archive has
  let quality = new Map(); // frame id -> { status, stars, hfr, fwhm, background }
  let scale = null; // arcseconds per pixel of the active rig, when known
  let frame_order = 'time';
  let max_fwhm = null;
  let open = new Set();
  try {
    open = new Set(JSON.parse(sessionStorage.getItem(OPEN_KEY) || '[]'));
  } catch {
    /* private mode */
  }
  const save_open = () => {
    try {
      sessionStorage.setItem(OPEN_KEY, JSON.stringify([...open]));
    } catch {
      /* private mode */
    }
  };
  if (opener_missing()) screen.classList.add('no-opener');

  // Flat rows of what is open: objects, the sessions of open objects, the frames of open sessions.
  function flatten() {
    const toks = text.toLowerCase().split(/\s+/).filter(Boolean);
    shown = toks.length
      ? groups.filter((g) => {
          const hay = `${g.name} ${g.designation || ''} ${g.object_id || ''} ${type_label(g.otype)}`.toLowerCase();
          return toks.every((t) => hay.includes(t));
        })
      : groups;
    const out = [];
    for (const g of shown) {
      const key = group_key(g);
      out.push({ kind: 'object', g, key, level: 1 });
      if (!open.has(key)) continue;
      sessions_of(g).forEach((s, k) => {
        const skey = `${key}#${k}`;
        out.push({ kind: 'session', g, s, key: skey, parent: key, level: 2 });
        if (open.has(skey)) for (const f of frames_shown(s.frames)) out.push({ kind: 'frame', g, s, f, key: `f${f.id}`, parent: skey, level: 3 });
      });
    }
    rows = out;
    body.setAttribute('aria-rowcount', String(rows.length + 1));
    $('#lib-count', root).textContent = toks.length ? `${shown.length} of ${groups.length} objects` : `${groups.length} objects`;
  }

  // A session's frames in the chosen order, those above the chosen FWHM left out (frames not
  // measured yet stay).
  function frames_shown(frames) {
    let out = frames;
    if (max_fwhm !== null) out = out.filter((f) => !(quality.get(f.id)?.fwhm > max_fwhm));
    if (frame_order === 'time') return out;
    const key = { fwhm: (q) => q.fwhm, hfr: (q) => q.hfr, stars: (q) => -q.stars, background: (q) => q.background }[frame_order];
    const value = (f) => {
      const q = quality.get(f.id);
      const v = q && q.status === 'ok' ? key(q) : null;
      return v === null || v === undefined ? Infinity : v;
    };
    return out.slice().sort((a, b) => value(a) - value(b));
  }

  // FWHM of each frame of a session in time order, as a small line: where the seeing or the focus
  // went.
  function quality_chart(frames) {
    const v = frames.map((f) => quality.get(f.id)?.fwhm).filter((x) => typeof x === 'number');
    if (v.length < 2) return '';
    const lo = Math.min(...v);
    const hi = Math.max(...v);
    const W = 96;
    const H = 22;
    const pts = v.map((x, i) => `${((i / (v.length - 1)) * W).toFixed(1)},${(H - 2 - ((x - lo) / (hi - lo || 1)) * (H - 4)).toFixed(1)}`).join(' ');
    const label = `FWHM per frame: ${fwhm_text(lo)} to ${fwhm_text(hi)}`;
    return `<svg class="lib-qchart" viewBox="0 0 ${W} ${H}" width="${W}" height="${H}" role="img" aria-label="${esc(label)}"><title>${esc(label)}</title><polyline points="${pts}"/></svg>`;
  }
  const fwhm_text = (px) => (scale ? `${(px * scale).toFixed(1)}″` : `${px.toFixed(1)} px`);
  function quality_html(f) {
    const q = quality.get(f.id);
    if (!q) return '';
    if (q.status !== 'ok') return `<span class="faint">${esc(q.status)}</span>`;
    return `<span class="lib-q" title="Stars found, FWHM (median), sky background">★ ${q.stars} · ${esc(fwhm_text(q.fwhm))} · bg ${Math.round(q.background)}</span>`;
  }

  // Light hours per filter against the object's goals.
  function goals_html(id) {
    const mine = id ? goals.get(id) : null;
    if (!mine) return '';
    const text = mine.map((x) => `${x.filter === '?' ? 'no filter' : x.filter} ${exposure_text(x.have_hours * 3600)} of ${exposure_text(x.hours * 3600)}`).join(' · ');
    return `<span class="why lib-goals" title="Light frames against the goals">${esc(text)}</span>`;
  }

  function actions_html(rel, what) {
    return rel ? `<button type="button" class="lib-open" data-rel="${esc(rel)}" aria-label="Open folder of ${esc(what)}">Open folder</button>` : '';
  }

  function row_html(i, top, height) {
    const r = rows[i];
    const expanded = r.kind !== 'frame' ? ` aria-expanded="${open.has(r.key)}"` : '';
    const rejected = r.kind === 'frame' && r.f.rejected ? ' lib-rejected' : '';
    const head = `<div class="lib-row lib-${r.kind}${rejected}" role="row" id="lib-r${i}" data-i="${i}" aria-level="${r.level}" aria-rowindex="${i + 2}"${expanded} aria-selected="${i === sel}" style="top:${top}px;height:${height}px">`;
    const chev = r.kind !== 'frame' ? `<span class="lib-chev" aria-hidden="true">${open.has(r.key) ? '▾' : '▸'}</span>` : '';
    if (r.kind === 'object') {
      const g = r.g;
      const name = g.object_id
        ? `<a href="#/object/${encodeURIComponent(g.object_id)}">${esc(g.name)}</a>`
        : `<b>${esc(g.name)}</b> <span class="badge">unresolved</span>`;
      const sub = [g.designation && g.designation !== g.name ? g.designation : '', g.otype ? type_label(g.otype) : ''].filter(Boolean).join(' · ');
      return (
        head +
        `<div role="gridcell" class="lib-name">${chev}<span><span class="lib-title">${name}</span><span class="why">${esc(sub)}</span></span></div>` +
        `<div role="gridcell" class="lib-counts" data-sessions="${g.n_sessions}" data-frames="${g.n_images}">${g.n_sessions} ${g.n_sessions === 1 ? 'session' : 'sessions'}<span class="why">${g.n_images} ${g.n_images === 1 ? 'frame' : 'frames'}</span></div>` +
        `<div role="gridcell" class="lib-exp"><b>${esc(exposure_text(g.total_exposure))}</b><span class="why">${esc(types_text(g.types))}</span></div>` +
        `<div role="gridcell" class="lib-filters">${esc(filters_text(g.filters))}${goals_html(g.object_id)}</div>` +
        `<div role="gridcell" class="lib-nights">${night_span(g.first, g.last).split(' – ').map(esc).join(' –<br>')}</div>` +
        `<div role="gridcell" class="lib-acts">${g.object_id ? '' : `<button type="button" class="lib-rename" aria-label="Rename or merge ${esc(g.name)}">Rename</button><button type="button" class="lib-link" aria-label="Link ${esc(g.name)} to the catalogue">Link</button>`}${actions_html((g.folder ??= common_folder(g.images || [], 1)), g.name)}</div></div>`
      );
    }
    if (r.kind === 'session') {
      const s = r.s;
      const when = s.undated ? 'Undated frames' : `${clock_text(s.start)} → ${clock_text(s.end)}`;
      return (
        head +
        `<div role="gridcell" class="lib-name">${chev}<span><span class="lib-title">${esc(when)}</span></span></div>` +
        `<div role="gridcell" class="lib-counts" data-frames="${s.n_images}">${s.n_images} ${s.n_images === 1 ? 'frame' : 'frames'}</div>` +
        `<div role="gridcell" class="lib-exp"><b>${esc(exposure_text(s.exposure))}</b><span class="why">${esc(types_text(s.types))}</span></div>` +
        `<div role="gridcell" class="lib-filters">${esc(filters_text(s.filters))}</div>` +
        `<div role="gridcell" class="lib-nights">${quality_chart(s.frames)}</div>` +
        `<div role="gridcell" class="lib-acts"><button type="button" class="lib-del-session" aria-label="Delete the frames of ${esc(`${r.g.name}, ${when}`)}">Delete…</button>${actions_html((s.folder ??= common_folder(s.frames, 2)), `${r.g.name}, ${when}`)}</div></div>`
      );
    }
    const f = r.f;
    const label = f.orig_name || f.file;
    return (
      head +
      `<div role="gridcell" class="lib-name"><input type="checkbox" class="lib-pick" aria-label="Select ${esc(label)}"${picked.has(f.id) ? ' checked' : ''}><button type="button" class="lib-inspect-open" aria-label="Inspect ${esc(f.orig_name || f.file)}"><img class="lib-prev" alt="" decoding="async" width="48" height="48" data-src="${esc(preview_url(f))}"></button><span><span class="lib-title">${esc(label)}${f.rejected ? ' <span class="badge">rejected</span>' : ''}</span><span class="why" title="${esc(f.file)}">${esc(f.file)}</span></span></div>` +
      `<div role="gridcell" class="lib-counts">${esc(f.imagetyp || 'light')}</div>` +
      `<div role="gridcell" class="lib-exp">${f.exposure == null ? '—' : esc(`${f.exposure} s`)}</div>` +
      `<div role="gridcell" class="lib-filters">${esc(f.filter || '')}</div>` +
      `<div role="gridcell" class="lib-nights" title="DATE-OBS, the camera's clock">${esc(clock_text(f.date_obs) || 'undated')}</div>` +
      `<div role="gridcell" class="lib-acts faint" title="${esc(f.telescope || '')}">${quality_html(f) || esc(f.telescope || '')}</div></div>`
    );
  }

  // Previews load once scrolling pauses: a fling through thousands of frames asks for none.
  const load_previews = debounce(() => {
    for (const img of spacer.querySelectorAll('img[data-src]')) {
      img.src = img.dataset.src;
      img.removeAttribute('data-src');
    }
  }, 90);

  const view = create_virtual_rows({
    scroller: body,
    spacer,
    row_html,
    // Rows lie below the sticky column headers.
    head_height: () => $('.lib-head', root).offsetHeight,
    // An empty tree still holds one row (a grid needs rows): the reason it is empty.
    empty_html: () =>
      `<div class="vt-empty" role="row"><div role="gridcell">${groups.length ? 'No object matches the search.' : 'The archive is empty: add frames, or re-index the archive folder.'}</div></div>`,
    on_draw: load_previews,
  });

  function show_active() {
    if (sel >= 0 && sel < rows.length) body.setAttribute('aria-activedescendant', `lib-r${sel}`);
    else body.removeAttribute('aria-activedescendant');
  }

  // Rebuilds the rows; the selection follows its row when that is still there.
  function redraw() {
    const key = rows[sel]?.key;
    flatten();
    sel = key === undefined ? -1 : rows.findIndex((r) => r.key === key);
    view.set_rows(rows.length, (i) => HEIGHT[rows[i].kind]);
    show_active();
  }

  function select(i, scroll = true) {
    if (!rows.length) return;
    view.row_el(sel)?.setAttribute('aria-selected', 'false');
    sel = Math.max(0, Math.min(rows.length - 1, i));
    if (scroll) view.scroll_into_view(sel);
    view.paint();
    view.row_el(sel)?.setAttribute('aria-selected', 'true');
    show_active();
    const r = rows[sel];
    if (r.kind === 'object' && r.g.object_id) ctx.selected_id = r.g.object_id;
  }

  function toggle(i, want) {
    const r = rows[i];
    if (!r || r.kind === 'frame') return;
    const is = open.has(r.key);
    if (want === is) return;
    performance.mark('gw-library-toggle-start');
    if (is) open.delete(r.key);
    else open.add(r.key);
    save_open();
    const key = r.key;
    redraw();
    select(rows.findIndex((x) => x.key === key), false);
    performance.mark('gw-library-toggle-end');
    performance.measure('gw-library-toggle', 'gw-library-toggle-start', 'gw-library-toggle-end');
  }

  body.addEventListener('click', (ev) => {
    if (ev.target.closest('a')) return;
    const row = ev.target.closest('.lib-row');
    if (!row) return;
    const i = Number(row.dataset.i);
    if (ev.target.classList.contains('lib-pick')) {
      set_pick(rows[i].f.id, ev.target.checked);
      return;
    }
    const b = ev.target.closest('button');
    if (b?.classList.contains('lib-rename')) rename(rows[i].g);
    else if (b?.classList.contains('lib-link')) link(rows[i].g);
    else if (b?.classList.contains('lib-inspect-open')) inspect(rows[i].f);
    else if (b?.classList.contains('lib-open')) open_folder(b.dataset.rel);
    else if (b?.classList.contains('lib-del-session')) {
      const r = rows[i];
      delete_frames(r.s.frames.map((f) => f.id), `the ${r.s.frames.length === 1 ? 'frame' : `${r.s.frames.length} frames`} of ${r.g.name}, ${r.s.undated ? 'undated' : clock_text(r.s.start)}`);
    }
    else if (!b) {
      select(i, false);
      toggle(i);
    }
  });
  body.addEventListener('keydown', (ev) => {
    const r = rows[sel];
    const page = Math.max(1, Math.floor(body.clientHeight / HEIGHT.session));
    if (ev.key === 'ArrowDown') select(sel + 1);
    else if (ev.key === 'ArrowUp') select(sel < 0 ? 0 : sel - 1);
    else if (ev.key === 'PageDown') select(sel + page);
    else if (ev.key === 'PageUp') select(sel - page);
    else if (ev.key === 'Home') select(0);
    else if (ev.key === 'End') select(rows.length - 1);
    else if (ev.key === 'ArrowRight' && r && r.kind !== 'frame') {
      if (!open.has(r.key)) toggle(sel, true);
      else select(sel + 1);
    } else if (ev.key === 'ArrowLeft' && r) {
      if (r.kind !== 'frame' && open.has(r.key)) toggle(sel, false);
      else if (r.parent) select(rows.findIndex((x) => x.key === r.parent));
    } else if (ev.key === 'Enter' && r && r.kind !== 'frame') toggle(sel);
    else if (ev.key === ' ' && r && r.kind === 'frame') {
      set_pick(r.f.id, !picked.has(r.f.id));
      const box = view.row_el(sel)?.querySelector('.lib-pick');
      if (box) box.checked = picked.has(r.f.id);
    } else return;
    ev.preventDefault();
    ev.stopPropagation();
  });
  // A frame whose file has gone shows an empty tile instead of a broken picture.
  spacer.addEventListener(
    'error',
    (ev) => {
      if (ev.target instanceof HTMLImageElement) ev.target.classList.add('missing');
    },
    true,
  );
  ctx.view_keys = (e) => {
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && document.activeElement !== body) {
      body.focus();
      select(sel < 0 ? 0 : sel);
      return true;
    }
    return false;
  };

  $('#lib-search', root).addEventListener(
    'input',
    debounce((e) => {
      text = e.target.value;
      sel = -1;
      redraw();
    }, 40),
  );
  $('#lib-order', root).addEventListener('change', (e) => {
    frame_order = e.target.value;
    redraw();
  });
  $('#lib-max-fwhm', root).addEventListener(
    'input',
    debounce((e) => {
      const v = Number(e.target.value);
      max_fwhm = e.target.value === '' || !(v > 0) ? null : scale ? v / scale : v;
      redraw();
    }, 120),
  );
  $('#lib-collapse', root).addEventListener('click', () => {
    open.clear();
    save_open();
    sel = -1;
    redraw();
  });

  // Loads the library; a newer load makes an older one drop its result.
  let load_seq = 0;
  async function load() {
    const my = ++load_seq;
    const [data, goal_data, quality_data] = await Promise.all([
      get('/api/library?session_frames=true'),
      get('/api/goals').catch(() => ({ goals: [] })),
      get('/api/library/quality').catch(() => ({ frames: [], pixel_scale_arcsec: null })),
    ]);
    if (!alive || my !== load_seq) return false;
    quality = new Map(quality_data.frames.map(([id, status, stars, hfr, fwhm, background]) => [id, { status, stars, hfr, fwhm, background }]));
    scale = quality_data.pixel_scale_arcsec;
    $('#lib-max-fwhm', root).setAttribute('aria-label', `Largest FWHM shown, ${scale ? 'arcseconds' : 'pixels'}`);
    goals = new Map();
    for (const x of goal_data.goals) (goals.get(x.object_id) || goals.set(x.object_id, []).get(x.object_id)).push(x);
    performance.mark('gw-library-payload');
    lib = data;
    // Bias, darks and flats without an object are listed in the calibration section instead.
    groups = (lib.objects || []).filter((g) => !calibration_only(g));
    const ids = new Set();
    for (const g of lib.objects || []) for (const f of g.images || []) ids.add(f.id);
    for (const id of [...picked]) if (!ids.has(id)) picked.delete(id);
    show_picked();
    // With nothing archived yet, adding frames is the one thing to do: the uploader comes first.
    $('.lib-layout', root).classList.toggle('lib-empty', !groups.length);
    $('#lib-sub', root).textContent = `${lib.total_images.toLocaleString('en')} frames · ${exposure_text(lib.total_exposure)} · ${lib.image_dir}`;
    redraw();
    duplicates.refresh().catch(() => {});
    const frames_by_id = new Map();
    for (const g of lib.objects || []) for (const f of g.images || []) frames_by_id.set(f.id, f);
    calibration.refresh(frames_by_id).catch(() => {});
    performance.mark('gw-library-paint');
    performance.measure('gw-library-paint', 'gw-library-payload', 'gw-library-paint');
    return true;
  }
  const reload = debounce(() => load().catch((e) => ctx.fail(e)), 250);

  const calibration = mount_calibration($('#lib-calib', root), { open_folder: (rel) => open_folder(rel) });
  const duplicates = mount_duplicates($('#lib-dups', root), { open_folder: (rel) => open_folder(rel) });
  const upload_cleanup = mount_upload($('#lib-upload', root), ctx, { on_filed: () => reload() });
  const history = mount_history($('#lib-history', root), ctx);
  // After a delete or an undo: the trash panel, the tree and the side panels read again once.
  const after_change = async () => {
    const { entries } = await trash.refresh();
    // An undo offered in the status line may have been used from the trash panel.
    const offered = $('#lib-undo', root);
    if (offered && !entries.some((e) => e.id === Number(offered.dataset.id))) $('#lib-status', root).textContent = '';
    await load();
    history.refresh().catch(() => {});
    duplicates.refresh().catch(() => {});
  };
  const trash = mount_trash($('#lib-trash', root), ctx, { on_change: after_change });
  trash.refresh().catch((e) => ctx.fail(e));

  function show_picked() {
    const n = picked.size;
    $('#lib-picked', root).hidden = n === 0;
    $('#lib-picked-n', root).textContent = `${n} ${n === 1 ? 'frame' : 'frames'} selected`;
  }
  function set_pick(id, on) {
    if (on) picked.add(id);
    else picked.delete(id);
    show_picked();
  }
  function clear_picks() {
    picked.clear();
    for (const box of spacer.querySelectorAll('.lib-pick')) box.checked = false;
    show_picked();
  }

  // Deletes frames (or a whole upload) into the trash after asking; the status line offers the undo.
  async function delete_frames(ids, what, run_id = null) {
    const sure = await ask(`Delete ${what}? The files move into the archive's trash and leave every total; Undo brings them back until the trash is emptied.`, { ok: 'Delete', danger: true });
    if (!sure) return;
    try {
      const res = await post('/api/library/delete', run_id ? { run_id } : { ids });
      for (const id of ids) picked.delete(id);
      await after_change();
      // Said once the tree shows the frames gone.
      const msg = `Deleted ${res.n_frames} ${res.n_frames === 1 ? 'frame' : 'frames'}.`;
      $('#lib-status', root).innerHTML = `${esc(msg)} <button type="button" id="lib-undo" data-id="${res.trash_id}">Undo</button>`;
      announce(msg);
    } catch (err) {
      ctx.fail(err);
    }
  }
  $('#lib-status', root).addEventListener('click', async (e) => {
    const b = e.target.closest('#lib-undo');
    if (!b) return;
    b.disabled = true;
    try {
      await trash.undo(Number(b.dataset.id));
      $('#lib-status', root).textContent = '';
    } catch (err) {
      b.disabled = false;
      ctx.fail(err);
    }
  });
  $('#lib-history', root).addEventListener('click', (e) => {
    const b = e.target.closest('button.hist-delete');
    if (b) delete_frames([], 'every frame of this upload', b.dataset.run);
  });
  async function set_rejected(rejected) {
    try {
      const res = await post('/api/library/reject', { ids: [...picked], rejected });
      const msg = `${res.changed} ${res.changed === 1 ? 'frame' : 'frames'} ${rejected ? 'rejected' : 'accepted'}`;
      toast(msg);
      announce(msg);
      clear_picks();
      await load();
    } catch (err) {
      ctx.fail(err);
    }
  }
  $('#lib-reject', root).addEventListener('click', () => set_rejected(true));
  $('#lib-accept', root).addEventListener('click', () => set_rejected(false));
  $('#lib-unpick', root).addEventListener('click', clear_picks);
  $('#lib-delete', root).addEventListener('click', () => {
    const n = picked.size;
    delete_frames([...picked], n === 1 ? 'the selected frame' : `the ${n} selected frames`);
  });

  // Re-index: the summary stays in the status line.
  $('#lib-reindex', root).addEventListener('click', async (e) => {
    const b = e.currentTarget;
    b.disabled = true;
    $('#lib-status', root).textContent = 'Re-indexing the archive folder…';
    try {
      const s = await post('/api/library/reindex');
      const msg = `Re-index: ${s.found} found, ${s.added} added, ${s.skipped} already known, ${s.failed} unreadable.`;
      $('#lib-status', root).textContent = msg;
      announce(msg);
      await load();
      await history.refresh();
    } catch (err) {
      $('#lib-status', root).textContent = '';
      ctx.fail(err);
    } finally {
      b.disabled = false;
    }
  });

  async function open_folder(rel) {
    try {
      await post('/api/library/open_folder', { rel });
    } catch (err) {
      // This desktop has no file manager to ask (the only failure this call answers with 500):
      // say so once and offer the button no more.
      if (err instanceof ApiError && err.status === 500) {
        try {
          sessionStorage.setItem(NO_OPENER_KEY, '1');
        } catch {
          /* private mode */
        }
        screen.classList.add('no-opener');
      }
      ctx.fail(err);
    }
  }

  // Rename or merge an unresolved object.
  const dialog = $('#lib-rename', root);
  const form = $('#lib-rename-form', root);
  let renaming = null;
  function merge_target(value) {
    const k = name_key(value);
    if (!k || !renaming || k === name_key(renaming.name)) return null;
    return groups.find((g) => !g.object_id && name_key(g.name) === k) || null;
  }
  function show_merge() {
    const t = merge_target(form.new_name.value);
    $('#lib-rename-merge', root).textContent = t
      ? `${t.name} is already in the library: the two merge into one object, ${renaming.n_images + t.n_images} frames in one folder.`
      : '';
    $('#lib-rename-save', root).textContent = t ? 'Merge' : 'Rename';
  }
  function rename(g) {
    renaming = g;
    form.reset();
    $('#lib-rename-title', root).textContent = `Rename ${g.name}`;
    $('#lib-rename-note', root).textContent =
      `The object's folder in the archive moves to the folder of the new name, and its ${g.n_images} ${g.n_images === 1 ? 'frame moves' : 'frames move'} with it. ` +
      'Choosing the name of another unresolved object merges the two.';
    $('#lib-names', root).innerHTML = groups
      .filter((x) => !x.object_id && x !== g)
      .map((x) => `<option value="${esc(x.name)}"></option>`)
      .join('');
    form.new_name.value = g.name;
    form.otype.value = g.otype && TYPE_LABELS[g.otype] ? g.otype : '';
    $('#lib-rename-error', root).textContent = '';
    form.new_name.removeAttribute('aria-invalid');
    show_merge();
    dialog.showModal();
    form.new_name.select();
  }
  form.new_name.addEventListener('input', show_merge);
  $('#lib-rename-cancel', root).addEventListener('click', () => dialog.close());
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const g = renaming;
    const target = merge_target(form.new_name.value);
    const was_open = open.has(group_key(g));
    try {
      const res = await post('/api/library/edit', {
        name: g.images?.[0]?.object_name || g.name,
        new_name: form.new_name.value,
        otype: form.otype.value || null,
      });
      dialog.close();
      // The renamed object stays open under its new key.
      const key = `u:${name_key(res.name)}`;
      if (was_open) open.add(key);
      save_open();
      await load();
      const i = rows.findIndex((r) => r.key === key);
      if (i >= 0) select(i);
      const msg = target ? `Merged ${g.name} into ${res.name}` : `Renamed ${g.name} to ${res.name}`;
      toast(msg);
      announce(msg);
      history.refresh().catch(() => {});
    } catch (err) {
      $('#lib-rename-error', root).textContent = err.message;
      form.new_name.setAttribute('aria-invalid', 'true');
      form.new_name.focus();
    }
  });

  const inspect = mount_inspect(root);

  // Link an unresolved object to the catalogue: it is listed under that object afterwards.
  const link = mount_link(root, ctx, {
    on_linked: async (res) => {
      const key = `id:${res.object.id}`;
      await load();
      const i = rows.findIndex((r) => r.key === key);
      if (i >= 0) select(i);
      history.refresh().catch(() => {});
    },
  });

  try {
    await load();
    // #/library/<object id> opens that object.
    if (arg) {
      const i = rows.findIndex((r) => r.kind === 'object' && (r.g.object_id === arg || name_key(r.g.name) === name_key(arg)));
      if (i >= 0) {
        const key = rows[i].key;
        if (!open.has(key)) toggle(i, true);
        select(rows.findIndex((r) => r.key === key));
      }
    }
    performance.mark('gw-library-ready');
    performance.measure('gw-library', 'gw-nav-library', 'gw-library-ready');
  } catch (e) {
    ctx.fail(e);
  }
  root.dataset.ready = 'library';
  return () => {
    alive = false;
    view.disconnect();
    upload_cleanup?.();
    history.cleanup?.();
  };
}
