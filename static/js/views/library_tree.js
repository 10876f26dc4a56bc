// The library's virtual tree: objects -> sessions -> frames, objects collapsed at first and only
// the rows in view in the DOM; which rows are open (kept for the browser session), the search and
// frame order of the toolbar, the selected row and the tree's keyboard. `st` is the screen's
// shared state: this sets st.rows, st.sel and st.open and reads groups, picked, quality and scale.
// `acts` are what a row's buttons ask for: pick(id, on), rename(g), link(g), inspect(f),
// open_folder(rel), delete_session(r); selected(id) hears of a catalogue object selected.
import { $, debounce } from '../dom.js';
import { type_label } from '../types.js';
import { create_virtual_rows } from '../virtual_rows.js';
import { HEIGHT, group_key, sessions_of, row_html } from './library_rows.js';

const OPEN_KEY = 'gw.library.open';

// A session's frames in the chosen order, those above the chosen FWHM left out (frames not
// measured yet stay).
function frames_shown(frames, quality, { frame_order, max_fwhm }) {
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

// Flat rows of what is open: objects, the sessions of open objects, the frames of open sessions.
// Gives the rows and the objects the search lets through.
function flatten(st, view_opts) {
  const { groups, open } = st;
  const toks = view_opts.text.toLowerCase().split(/\s+/).filter(Boolean);
  const shown = toks.length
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
      if (open.has(skey)) for (const f of frames_shown(s.frames, st.quality, view_opts)) out.push({ kind: 'frame', g, s, f, key: `f${f.id}`, parent: skey, level: 3 });
    });
  }
  return { rows: out, shown, searching: toks.length > 0 };
}

// The tree's keys: moving, opening and closing rows, ticking a frame with the space bar. Gives
// whether the key was the tree's.
function tree_key(ev, st, page, { select, toggle, pick, row_el }) {
  const { rows, sel, open } = st;
  const r = rows[sel];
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
    pick(r.f.id, !st.picked.has(r.f.id));
    const box = row_el(sel)?.querySelector('.lib-pick');
    if (box) box.checked = st.picked.has(r.f.id);
  } else return false;
  return true;
}

// The toolbar over the tree: search, frame order, largest FWHM and collapse.
function wire_toolbar(root, st, view_opts, { redraw, save_open }) {
  $('#lib-search', root).addEventListener(
    'input',
    debounce((e) => {
      view_opts.text = e.target.value;
      st.sel = -1;
      redraw();
    }, 40),
  );
  $('#lib-order', root).addEventListener('change', (e) => {
    view_opts.frame_order = e.target.value;
    redraw();
  });
  $('#lib-max-fwhm', root).addEventListener(
    'input',
    debounce((e) => {
      const v = Number(e.target.value);
      view_opts.max_fwhm = e.target.value === '' || !(v > 0) ? null : st.scale ? v / st.scale : v;
      redraw();
    }, 120),
  );
  $('#lib-collapse', root).addEventListener('click', () => {
    st.open.clear();
    save_open();
    st.sel = -1;
    redraw();
  });
}

// Gives { redraw, select, select_key, toggle, save_open, view_keys, disconnect }.
export function create_tree(root, st, acts) {
  const body = $('#lib-body', root);
  const spacer = $('#lib-spacer', root);
  const view_opts = { text: '', frame_order: 'time', max_fwhm: null };
  st.rows = [];
  st.sel = -1;
  st.open = new Set();
  try {
    st.open = new Set(JSON.parse(sessionStorage.getItem(OPEN_KEY) || '[]'));
  } catch {
    /* private mode */
  }
  const save_open = () => {
    try {
      sessionStorage.setItem(OPEN_KEY, JSON.stringify([...st.open]));
    } catch {
      /* private mode */
    }
  };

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
    row_html: (i, top, height) => row_html(st, i, top, height),
    // Rows lie below the sticky column headers.
    head_height: () => $('.lib-head', root).offsetHeight,
    // An empty tree still holds one row (a grid needs rows): the reason it is empty.
    empty_html: () =>
      `<div class="vt-empty" role="row"><div role="gridcell">${st.groups.length ? 'No object matches the search.' : 'The archive is empty: add frames, or re-index the archive folder.'}</div></div>`,
    on_draw: load_previews,
  });

  function show_active() {
    if (st.sel >= 0 && st.sel < st.rows.length) body.setAttribute('aria-activedescendant', `lib-r${st.sel}`);
    else body.removeAttribute('aria-activedescendant');
  }

  // Rebuilds the rows; the selection follows its row when that is still there.
  function redraw() {
    const key = st.rows[st.sel]?.key;
    const { rows, shown, searching } = flatten(st, view_opts);
    st.rows = rows;
    body.setAttribute('aria-rowcount', String(rows.length + 1));
    $('#lib-count', root).textContent = searching ? `${shown.length} of ${st.groups.length} objects` : `${st.groups.length} objects`;
    st.sel = key === undefined ? -1 : rows.findIndex((r) => r.key === key);
    view.set_rows(rows.length, (i) => HEIGHT[rows[i].kind]);
    show_active();
  }

  function select(i, scroll = true) {
    if (!st.rows.length) return;
    view.row_el(st.sel)?.setAttribute('aria-selected', 'false');
    st.sel = Math.max(0, Math.min(st.rows.length - 1, i));
    if (scroll) view.scroll_into_view(st.sel);
    view.paint();
    view.row_el(st.sel)?.setAttribute('aria-selected', 'true');
    show_active();
    const r = st.rows[st.sel];
    if (r.kind === 'object' && r.g.object_id) acts.selected(r.g.object_id);
  }

  // Selects the row of `key` when the tree shows it.
  function select_key(key) {
    const i = st.rows.findIndex((r) => r.key === key);
    if (i >= 0) select(i);
  }

  function toggle(i, want) {
    const r = st.rows[i];
    if (!r || r.kind === 'frame') return;
    const is = st.open.has(r.key);
    if (want === is) return;
    performance.mark('gw-library-toggle-start');
    if (is) st.open.delete(r.key);
    else st.open.add(r.key);
    save_open();
    const key = r.key;
    redraw();
    select(st.rows.findIndex((x) => x.key === key), false);
    performance.mark('gw-library-toggle-end');
    performance.measure('gw-library-toggle', 'gw-library-toggle-start', 'gw-library-toggle-end');
  }

  body.addEventListener('click', (ev) => {
    if (ev.target.closest('a')) return;
    const row = ev.target.closest('.lib-row');
    if (!row) return;
    const i = Number(row.dataset.i);
    const r = st.rows[i];
    if (ev.target.classList.contains('lib-pick')) {
      acts.pick(r.f.id, ev.target.checked);
      return;
    }
    const b = ev.target.closest('button');
    if (b?.classList.contains('lib-rename')) acts.rename(r.g);
    else if (b?.classList.contains('lib-link')) acts.link(r.g);
    else if (b?.classList.contains('lib-inspect-open')) acts.inspect(r.f);
    else if (b?.classList.contains('lib-open')) acts.open_folder(b.dataset.rel);
    else if (b?.classList.contains('lib-del-session')) acts.delete_session(r);
    else if (!b) {
      select(i, false);
      toggle(i);
    }
  });
  body.addEventListener('keydown', (ev) => {
    const page = Math.max(1, Math.floor(body.clientHeight / HEIGHT.session));
    if (!tree_key(ev, st, page, { select, toggle, pick: acts.pick, row_el: view.row_el })) return;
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
  const view_keys = (e) => {
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && document.activeElement !== body) {
      body.focus();
      select(st.sel < 0 ? 0 : st.sel);
      return true;
    }
    return false;
  };

  wire_toolbar(root, st, view_opts, { redraw, save_open });

  return { redraw, select, select_key, toggle, save_open, view_keys, disconnect: () => view.disconnect() };
}
