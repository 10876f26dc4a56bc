// The image archive: objects -> sessions -> frames in one virtual tree (objects collapsed at
// first, only the rows in view in the DOM), uploads and the import history beside it, re-index,
// rename, merge or link of unresolved objects, frames stored twice, reject and delete (with the
// trash and its undo), open folder and export. The parts live beside this module (library_*.js);
// mount keeps the state they share, the loading of the archive and the routing between them.
import { get, post, ApiError } from '../api.js';
import { esc, html, raw, render, $, announce, debounce } from '../dom.js';
import { TYPE_LABELS } from '../types.js';
import { name_key } from '../name_key.js';
import { exposure_text, clock_text } from '../sessions.js';
import { mount_upload } from './library_upload.js';
import { mount_history } from './library_history.js';
import { mount_link } from './library_link.js';
import { mount_duplicates } from './library_duplicates.js';
import { mount_inspect } from './library_inspect.js';
import { mount_calibration, calibration_only } from './library_calibration.js';
import { mount_trash } from './library_trash.js';
import { create_tree } from './library_tree.js';
import { mount_picks } from './library_picks.js';
import { mount_rename } from './library_rename.js';

const NO_OPENER_KEY = 'gw.library.no-open-folder';

function opener_missing() {
  try {
    return sessionStorage.getItem(NO_OPENER_KEY) === '1';
  } catch {
    return false;
  }
}

function screen_html() {
  return html`<section class="library" aria-labelledby="lib-title">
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
    </dialog>`;
}

// Re-index: the summary stays in the status line.
function wire_reindex(root, ctx, { load, history }) {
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
}

export async function mount(root, ctx, arg) {
  render(root, screen_html());
  const screen = $('.library', root);
  let alive = true;
  // State the parts share. rows, sel (the selected row) and open (the keys of open rows) belong
  // to the tree.
  const st = {
    groups: [],
    rows: [],
    sel: -1,
    open: new Set(),
    picked: new Set(), // ids of the frames ticked for reject or delete
    goals: new Map(), // object id -> its goals with the hours the archive has
    quality: new Map(), // frame id -> { status, stars, hfr, fwhm, background }
    scale: null, // arcseconds per pixel of the active rig, when known
  };
  const tree = create_tree(root, st, {
    selected: (id) => (ctx.selected_id = id),
    pick: (id, on) => picks.set_pick(id, on),
    rename: (g) => rename(g),
    link: (g) => link(g),
    inspect: (f) => inspect(f),
    open_folder: (rel) => open_folder(rel),
    delete_session: (r) =>
      picks.delete_frames(r.s.frames.map((f) => f.id), `the ${r.s.frames.length === 1 ? 'frame' : `${r.s.frames.length} frames`} of ${r.g.name}, ${r.s.undated ? 'undated' : clock_text(r.s.start)}`),
  });
  if (opener_missing()) screen.classList.add('no-opener');
  ctx.view_keys = tree.view_keys;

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
    st.quality = new Map(quality_data.frames.map(([id, status, stars, hfr, fwhm, background]) => [id, { status, stars, hfr, fwhm, background }]));
    st.scale = quality_data.pixel_scale_arcsec;
    $('#lib-max-fwhm', root).setAttribute('aria-label', `Largest FWHM shown, ${st.scale ? 'arcseconds' : 'pixels'}`);
    const goals = (st.goals = new Map());
    for (const x of goal_data.goals) (goals.get(x.object_id) || goals.set(x.object_id, []).get(x.object_id)).push(x);
    performance.mark('gw-library-payload');
    const lib = data;
    // Bias, darks and flats without an object are listed in the calibration section instead.
    st.groups = (lib.objects || []).filter((g) => !calibration_only(g));
    const ids = new Set();
    for (const g of lib.objects || []) for (const f of g.images || []) ids.add(f.id);
    for (const id of [...st.picked]) if (!ids.has(id)) st.picked.delete(id);
    picks.show_picked();
    // With nothing archived yet, adding frames is the one thing to do: the uploader comes first.
    $('.lib-layout', root).classList.toggle('lib-empty', !st.groups.length);
    $('#lib-sub', root).textContent = `${lib.total_images.toLocaleString('en')} frames · ${exposure_text(lib.total_exposure)} · ${lib.image_dir}`;
    tree.redraw();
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
  const picks = mount_picks(root, ctx, st, { after_change, load, trash });

  wire_reindex(root, ctx, { load, history });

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

  const rename = mount_rename(root, st, { load, tree, on_done: () => history.refresh().catch(() => {}) });
  const inspect = mount_inspect(root);

  // Link an unresolved object to the catalogue: it is listed under that object afterwards.
  const link = mount_link(root, ctx, {
    on_linked: async (res) => {
      const key = `id:${res.object.id}`;
      await load();
      tree.select_key(key);
      history.refresh().catch(() => {});
    },
  });

  try {
    await load();
    // #/library/<object id> opens that object.
    if (arg) {
      const i = st.rows.findIndex((r) => r.kind === 'object' && (r.g.object_id === arg || name_key(r.g.name) === name_key(arg)));
      if (i >= 0) {
        const key = st.rows[i].key;
        if (!st.open.has(key)) tree.toggle(i, true);
        tree.select(st.rows.findIndex((r) => r.key === key));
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
    tree.disconnect();
    upload_cleanup?.();
    history.cleanup?.();
  };
}
