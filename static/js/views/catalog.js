// The whole catalogue in a virtual table or a gallery, with search, filters and the user's own
// targets (added and removed here, with the server's messages beside the fields).
import { post, del } from '../api.js';
import { esc, html, raw, render, $, picture_html, debounce, announce, ask, object_link } from '../dom.js';
import { create_vtable } from '../vtable.js';
import { TYPE_LABELS, type_label, display_name, designations } from '../types.js';
import { format_size } from '../sizes.js';
import { prepare, search, tokens_of } from '../search.js';
import { add_button_html, on_add_clicks } from '../lists.js';

const PREFS_KEY = 'gw.catalog';
// The whole catalogue in each order asked for, kept with it: filtering keeps the order, so a
// keystroke never sorts.
const orders = new WeakMap();
const GALLERY_LIMIT = 240;

export async function mount(root, ctx) {
  const prefs = { text: '', type: '', mine: false, view: 'table', sort: 'pop', dir: -1, ...JSON.parse(localStorage.getItem(PREFS_KEY) || '{}') };
  const save = () => localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
  const unit = ctx.state.size_unit || 'arcmin';
  render(
    root,
    html`<section aria-labelledby="cat-title">
      <div class="screen-head"><h1 id="cat-title">Catalogue</h1><span class="sub" id="cat-sub"></span>
        <div class="actions"><button class="primary" id="add-target">+ Add target</button></div></div>
      <form class="toolbar" role="search" aria-label="Search the catalogue" onsubmit="return false">
        <input type="search" id="cat-search" data-search placeholder="Search names, designations, constellations  ( / )" aria-label="Search the catalogue" value="${prefs.text}" style="width:24em">
        <label>Type <select id="cat-type"><option value="">All</option>${raw(
          Object.entries(TYPE_LABELS).map(([k, v]) => `<option value="${k}" ${prefs.type === k ? 'selected' : ''}>${esc(v)}</option>`).join(''),
        )}</select></label>
        <label><input type="checkbox" id="cat-mine" ${prefs.mine ? 'checked' : ''}> My targets</label>
        <span class="seg" role="group" aria-label="View">
          <button type="button" data-view="table" aria-pressed="${prefs.view === 'table'}">Table</button><button type="button" data-view="gallery" aria-pressed="${prefs.view === 'gallery'}">Gallery</button>
        </span>
        <span class="muted" id="cat-count" role="status"></span>
      </form>
      <div id="cat-table"></div>
      <div id="cat-gallery" class="gallery" hidden></div>
    </section>
    <dialog id="custom-dialog" aria-labelledby="custom-title">
      <h2 id="custom-title">Add your own target</h2>
      <form class="grid" id="custom-form" method="dialog" novalidate>
        <label style="grid-column:1/-1">Name <input name="name" required></label>
        <label>Right ascension <input name="ra" placeholder="5h 34.5m" aria-describedby="ra-error" required><span class="field-error" id="ra-error"></span></label>
        <label>Declination <input name="dec" placeholder="+22 01" aria-describedby="dec-error" required><span class="field-error" id="dec-error"></span></label>
        <label>Type <select name="otype">${raw(Object.entries(TYPE_LABELS).map(([k, v]) => `<option value="${k}" ${k === 'galaxy' ? 'selected' : ''}>${esc(v)}</option>`).join(''))}</select></label>
        <label>Magnitude <input name="vmag" type="number" step="0.1"></label>
        <label>Size (arcmin) <input name="size_am" placeholder="6x4"></label>
        <label>Constellation <input name="constellation" maxlength="3" placeholder="Ori"></label>
        <label style="grid-column:1/-1">Note <input name="blurb"></label>
        <p class="field-error" id="custom-error" role="alert" style="grid-column:1/-1"></p>
        <div class="actions"><button value="cancel" formnovalidate type="button" id="custom-cancel">Cancel</button><button class="primary" type="submit" id="custom-save">Add target</button></div>
      </form>
    </dialog>`,
  );
  let all = [];
  let rows = [];
  const columns = [
    ...(Number(ctx.state.edge_space) > 0 ? [{ key: 'pic', label: 'Picture', width: '48px', cell: (o) => picture_html(o, 'thumb') }] : []),
    {
      key: 'name',
      label: 'Name',
      width: 'minmax(200px, 2fr)',
      cell: (o) => `<span class="name">${object_link(o.id, display_name(o))}<span class="why">${esc(designations(o))}</span></span>`,
      sort: (o) => display_name(o).toLowerCase(),
      first_dir: 1,
    },
    { key: 'type', label: 'Type', width: 'minmax(110px, 1fr)', cell: (o) => esc(type_label(o.otype)), sort: (o) => o.otype || '', first_dir: 1 },
    { key: 'con', label: 'Con', width: '56px', cell: (o) => esc(o.constellation || ''), sort: (o) => o.constellation || '', first_dir: 1 },
    { key: 'mag', label: 'Mag', width: '56px', align: 'r', cell: (o) => (o.vmag == null ? '' : esc(Number(o.vmag).toFixed(1))), sort: (o) => o.vmag ?? null, first_dir: 1 },
    { key: 'size', label: 'Size', width: '110px', align: 'r', cell: (o) => esc(format_size(o.size, unit)), sort: (o) => (o.size ? o.size.major : null) },
    { key: 'pop', label: 'Popular', width: '96px', align: 'r', cell: (o) => esc((o.popularity || 0).toLocaleString('en')), sort: (o) => o.popularity || 0 },
    {
      key: 'act',
      label: 'Actions',
      width: '126px',
      cell: (o) =>
        add_button_html(o.id, display_name(o)) +
        (o.id.startsWith('u_') ? ` <button type="button" class="danger" data-delete="${esc(o.id)}" aria-label="Delete ${esc(display_name(o))}">Delete</button>` : ''),
    },
  ];
  const table = create_vtable($('#cat-table', root), {
    columns,
    label: 'Catalogue',
    row_height: 46,
    on_select: (o) => (ctx.selected_id = o.id),
    on_open: (o) => ctx.go(`#/object/${encodeURIComponent(o.id)}`),
    on_sort: (s) => {
      prefs.sort = s.key;
      prefs.dir = s.dir;
      save();
      apply();
    },
    empty: 'Nothing matches the search.',
  });
  table.body.style.height = 'calc(100vh - 250px)';
  on_add_clicks($('#cat-table', root), (e) => ctx.fail(e));
  table.set_sort(prefs.sort, prefs.dir);

  function apply() {
    performance.mark('gw-filter-start');
    const toks = tokens_of(prefs.text);
    if (!orders.has(all)) orders.set(all, new Map());
    const by = orders.get(all);
    const st = table.sort_state();
    const key = `${st.key}:${st.dir}`;
    if (!by.has(key)) by.set(key, table.sorted(all.slice(), (a, b) => (b.popularity || 0) - (a.popularity || 0)));
    rows = search(by.get(key), toks, (o) => (!prefs.type || o.otype === prefs.type) && (!prefs.mine || o.id.startsWith('u_')));
    $('#cat-count', root).textContent = `${rows.length.toLocaleString('en')} of ${all.length.toLocaleString('en')}`;
    const gallery = $('#cat-gallery', root);
    const is_gallery = prefs.view === 'gallery';
    gallery.hidden = !is_gallery;
    table.el.hidden = is_gallery;
    if (is_gallery) {
      gallery.style.setProperty('--tile', `${Math.max(100, Number(ctx.state.edge_space) || 160)}px`);
      gallery.innerHTML = rows
        .slice(0, GALLERY_LIMIT)
        .map((o) => `<a class="tile" href="#/object/${encodeURIComponent(o.id)}">${picture_html(o, 'tile-pic')}<div><b>${esc(display_name(o))}</b><br><span class="faint">${esc(type_label(o.otype))}</span></div></a>`)
        .join('') + (rows.length > GALLERY_LIMIT ? `<p class="muted">First ${GALLERY_LIMIT} of ${rows.length}; refine the search to see more.</p>` : '');
    } else table.set_rows(rows, { keep: false });
    performance.mark('gw-filter-end');
    performance.measure('gw-catalog-filter', 'gw-filter-start', 'gw-filter-end');
  }

  async function load() {
    root.removeAttribute('data-ready');
    all = prepare(await ctx.catalog());
    $('#cat-sub', root).textContent = ctx.state.adv_mode ? 'curated, advanced and your own targets' : 'curated and your own targets';
    apply();
    performance.mark('gw-catalog-rows');
    performance.measure('gw-catalog', 'gw-nav-catalog', 'gw-catalog-rows');
    root.dataset.ready = 'catalog';
  }

  const on_input = debounce(() => {
    prefs.text = $('#cat-search', root).value;
    prefs.type = $('#cat-type', root).value;
    prefs.mine = $('#cat-mine', root).checked;
    save();
    apply();
  }, 30);
  $('form.toolbar', root).addEventListener('input', on_input);
  $('form.toolbar', root).addEventListener('click', (e) => {
    const b = e.target.closest('[data-view]');
    if (!b) return;
    prefs.view = b.dataset.view;
    for (const x of b.parentElement.children) x.setAttribute('aria-pressed', String(x === b));
    save();
    apply();
  });
  $('#cat-table', root).addEventListener('click', async (e) => {
    const b = e.target.closest('[data-delete]');
    if (!b) return;
    if (!(await ask(`Delete ${b.getAttribute('aria-label').replace(/^Delete /, '')} from your targets?`, { ok: 'Delete', danger: true }))) return;
    try {
      await del(`/api/catalog/custom/${encodeURIComponent(b.dataset.delete)}`);
      ctx.forget_catalog();
      ctx.forget_nights();
      announce('Target deleted');
      await load();
    } catch (err) {
      ctx.fail(err);
    }
  });

  const dialog = $('#custom-dialog', root);
  const form = $('#custom-form', root);
  $('#add-target', root).addEventListener('click', () => {
    form.reset();
    for (const el of root.querySelectorAll('#custom-form .field-error')) el.textContent = '';
    for (const el of form.querySelectorAll('[aria-invalid]')) el.removeAttribute('aria-invalid');
    dialog.showModal();
    form.name.focus();
  });
  $('#custom-cancel', root).addEventListener('click', () => dialog.close());
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    for (const el of root.querySelectorAll('#custom-form .field-error')) el.textContent = '';
    for (const el of form.querySelectorAll('[aria-invalid]')) el.removeAttribute('aria-invalid');
    const f = new FormData(form);
    const body = {
      name: String(f.get('name') || ''),
      ra: String(f.get('ra') || ''),
      dec: String(f.get('dec') || ''),
      otype: String(f.get('otype') || 'galaxy'),
      vmag: f.get('vmag') === '' ? null : Number(f.get('vmag')),
      size_am: String(f.get('size_am') || ''),
      constellation: String(f.get('constellation') || ''),
      blurb: String(f.get('blurb') || ''),
    };
    try {
      const res = await post('/api/catalog/custom', body);
      dialog.close();
      ctx.forget_catalog();
      ctx.forget_nights();
      prefs.text = '';
      $('#cat-search', root).value = '';
      await load();
      table.select_id(res.id);
      announce(`Added ${body.name || 'target'}`);
    } catch (err) {
      // Beside the field the server names, else below the form.
      const field = err.field === 'ra' || err.field === 'dec' ? err.field : null;
      const out = $(field ? `#${field}-error` : '#custom-error', root);
      out.textContent = err.message;
      if (field) {
        form[field].setAttribute('aria-invalid', 'true');
        form[field].focus();
      }
    }
  });
  ctx.view_keys = (e) => {
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && document.activeElement !== table.body) {
      table.focus();
      table.select_id(table.selected()?.id ?? rows[0]?.id);
      return true;
    }
    return false;
  };
  try {
    await load();
  } catch (e) {
    ctx.fail(e);
  }
}
