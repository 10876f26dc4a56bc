// Tonight's filter toolbar: name, type, magnitude, size, hours, fit, favourites, archive and goal
// filters, and the target list the screen is narrowed to. The choices live in the screen's
// stored preferences; `st` is the screen's shared state (rows, archive, needed, and list_ids,
// which this sets). `on_change()` redraws the list once a night is there.
import { get } from '../api.js';
import { esc, html, raw, $, debounce } from '../dom.js';
import { TYPE_LABELS } from '../types.js';
import { search, tokens_of } from '../search.js';
import { imaged } from '../sessions.js';
import { target_lists, tonight_list, set_tonight_list } from '../lists.js';

export function filters_html(prefs) {
  return html`<form class="toolbar" id="tonight-filters" role="search" aria-label="Filter tonight's objects" onsubmit="return false">
        <input type="search" data-search id="f-text" placeholder="Filter by name…  ( / )" aria-label="Filter by name" value="${prefs.text || ''}">
        <label>Type <select id="f-type"><option value="">All</option>${raw(
          Object.entries(TYPE_LABELS).map(([k, v]) => `<option value="${k}" ${prefs.type === k ? 'selected' : ''}>${esc(v)}</option>`).join(''),
        )}</select></label>
        <label>Mag ≤ <input id="f-mag" type="number" step="0.5" min="-2" max="20" value="${prefs.maxmag}"></label>
        <label>Size ≥ <input id="f-size" type="number" step="1" min="0" value="${prefs.minsize}">′</label>
        <label>Hours ≥ <input id="f-hours" type="number" step="0.5" min="0" max="24" value="${prefs.minhours}"></label>
        <label>Fit <select id="f-fit"><option value="">Any</option><option value="fits" ${prefs.fit === 'fits' ? 'selected' : ''}>Fits the frame</option><option value="mosaic" ${prefs.fit === 'mosaic' ? 'selected' : ''}>Needs a mosaic</option></select></label>
        <label>List <select id="f-list"><option value="">All objects</option></select></label>
        <label><input type="checkbox" id="f-fav" ${prefs.fav ? 'checked' : ''}> Favourites</label>
        <label><input type="checkbox" id="f-unimaged" ${prefs.unimaged ? 'checked' : ''}> Not yet imaged</label>
        <label title="Objects with a goal that the archive does not meet yet"><input type="checkbox" id="f-needs" ${prefs.needs ? 'checked' : ''}> Still needs data</label>
        <span class="muted" id="tonight-count" role="status"></span>
      </form>`;
}

// Wires the toolbar made by filters_html; gives { load_list, filter, show_count }.
export function create_filters(root, ctx, st, { prefs, save_prefs, on_change }) {
  const section = $('.tonight', root);

  // The target list Tonight is narrowed to: st.list_ids holds the ids of its entries, null for
  // every object.
  async function load_list() {
    const pick = $('#f-list', root);
    let lists = [];
    try {
      lists = await target_lists();
    } catch (e) {
      ctx.fail(e);
    }
    let id = tonight_list();
    if (id !== null && !lists.some((l) => l.id === id)) id = null;
    pick.innerHTML =
      '<option value="">All objects</option>' +
      lists.map((l) => `<option value="${l.id}" ${l.id === id ? 'selected' : ''}>${esc(l.name)} (${l.count})</option>`).join('');
    st.list_ids = null;
    if (id !== null) {
      try {
        const list = await get(`/api/lists/${id}`);
        st.list_ids = new Set(list.entries.map((e) => e.object_id));
      } catch (e) {
        id = null;
        pick.value = '';
        ctx.fail(e);
      }
    }
    set_tonight_list(id);
    section.dataset.list = id === null ? '' : String(id);
  }

  // The rows the filters let through, in the order of st.rows.
  function filter() {
    const { rows, archive, needed, list_ids } = st;
    const toks = tokens_of(prefs.text);
    const maxmag = prefs.maxmag === '' ? null : Number(prefs.maxmag);
    const minsize = prefs.minsize === '' ? null : Number(prefs.minsize);
    const minhours = prefs.minhours === '' ? null : Number(prefs.minhours);
    // Until the library arrives nothing counts as imaged or not.
    const unimaged = prefs.unimaged && archive;
    const needs = prefs.needs && needed;
    if (!toks.length && !prefs.type && maxmag === null && minsize === null && minhours === null && !prefs.fit && !prefs.fav && !unimaged && !needs && !list_ids) return rows.slice();
    return search(rows, toks, (r) => {
      if (list_ids && !list_ids.has(r.id)) return false;
      if (prefs.type && r.m.otype !== prefs.type) return false;
      if (maxmag !== null && !(r.m.vmag !== null && r.m.vmag !== undefined && r.m.vmag <= maxmag)) return false;
      if (minsize !== null && !(r.size && r.size.major >= minsize)) return false;
      if (minhours !== null && r.r.hours < minhours) return false;
      if (prefs.fit === 'fits' && !(r.fit && r.fit.fits)) return false;
      if (prefs.fit === 'mosaic' && !(r.fit && !r.fit.fits)) return false;
      if (prefs.fav && !ctx.is_favorite(r.id)) return false;
      if (needs && !(needed.get(r.id) > 0)) return false;
      return !(unimaged && imaged(archive.get(r.id)));
    }, (r) => r.m);
  }

  // How many rows the list shows; with a target list, also its entries tonight does not hold.
  function show_count(list) {
    let count = `${list.length} of ${st.rows.length} objects`;
    if (st.list_ids) {
      // Entries of the list that tonight's objects do not hold: unknown here, or advanced ones
      // while the advanced catalogue is off.
      let absent = 0;
      const here = new Set(st.rows.map((r) => r.id));
      for (const id of st.list_ids) if (!here.has(id)) absent++;
      if (absent) count += ` · ${absent} of the list not among tonight’s objects`;
    }
    $('#tonight-count', root).textContent = count;
  }

  // A filter change still waiting when the screen goes away is kept: it reaches the stored preferences.
  const on_filter = debounce(() => {
    prefs.text = $('#f-text', root).value;
    prefs.type = $('#f-type', root).value;
    prefs.maxmag = $('#f-mag', root).value;
    prefs.minsize = $('#f-size', root).value;
    prefs.minhours = $('#f-hours', root).value;
    prefs.fit = $('#f-fit', root).value;
    prefs.fav = $('#f-fav', root).checked;
    prefs.unimaged = $('#f-unimaged', root).checked;
    prefs.needs = $('#f-needs', root).checked;
    save_prefs();
    on_change();
  }, 60, { flush_on_leave: true });
  $('#f-list', root).addEventListener('change', async (e) => {
    e.stopPropagation();
    set_tonight_list(e.target.value === '' ? null : Number(e.target.value));
    await load_list();
    on_change();
  });
  $('#tonight-filters', root).addEventListener('input', on_filter);
  $('#tonight-filters', root).addEventListener('change', on_filter);

  return { load_list, filter, show_count };
}
