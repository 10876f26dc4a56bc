// Tonight's rows and the list's columns: the night's entries ranked into rows, and the cells the
// table draws from them. `st` is the screen's shared state (nctx, archive, archive_failed, needed).
import { esc, picture_html, object_link } from '../dom.js';
import { rank_entry, why_line, window_of } from '../rank.js';
import { format_size, frame_fit } from '../sizes.js';
import { type_label, display_name } from '../types.js';
import { hhmm } from '../time.js';
import { prepare_record } from '../search.js';
import { exposure_text } from '../sessions.js';
import { add_button_html } from '../lists.js';
import { create_vtable } from '../vtable.js';

// One row of the list; the "why" and the window text are made when the row is drawn.
class Row {
  constructor(e, r, nctx, o, tz) {
    this.id = e.id;
    this.e = e;
    this.m = e.m;
    this.r = r;
    this.size = e.size;
    this.fit = e.fit;
    this.nctx = nctx;
    this.o = o;
    this.tz = tz;
    this.rank = 0;
    this.why_text = null;
    this.window_text = null;
  }
  update(r, o) {
    this.r = r;
    this.o = o;
    this.fit = this.e.fit;
    this.why_text = null;
    this.window_text = null;
  }
  get why() {
    return (this.why_text ??= why_line(this.r, this.e, this.nctx, this.o));
  }
  get window() {
    const w = window_of(this.r, this.nctx);
    return (this.window_text ??= w ? `${hhmm(w[0], this.tz())}–${hhmm(w[1], this.tz())}` : '—');
  }
}

// Ranks every entry with the ranking options `o` and the rig's frame: no request, only the tracks
// already here. Gives the rows best first, numbered.
export function rank_rows(entries, nctx, o, rig, tz) {
  const fit_key = rig ? `${rig.fov_w}x${rig.fov_h}` : '';
  const rows = entries.map((e) => {
    const m = e.m;
    if (e.size === undefined) e.size = prepare_record(m).size;
    if (e.fit_key !== fit_key) {
      e.fit = frame_fit(e.size, rig);
      e.fit_key = fit_key;
    }
    // Rows are kept with their entries and only re-ranked: fewer objects for a big catalogue.
    const r = rank_entry(e, nctx, o);
    if (!e.row || e.row.nctx !== nctx) e.row = new Row(e, r, nctx, o, tz);
    else e.row.update(r, o);
    return e.row;
  });
  rows.sort((a, b) => b.r.score - a.r.score || (b.m.popularity || 0) - (a.m.popularity || 0));
  rows.forEach((r, i) => (r.rank = i + 1));
  return rows;
}

// The list's columns for a window `width` pixels wide: narrow windows drop the columns that
// matter least, so nothing scrolls sideways.
function tonight_columns(ctx, st, width) {
  const tz = () => ctx.tz();
  const unit = () => ctx.state.size_unit || 'arcmin';
  const pics = () => Number(ctx.state.edge_space) > 0;
  const narrow = width < 1150;
  const mid = width < 1260;
  const all_columns = [
    { key: 'rank', label: '#', width: '44px', align: 'r', cell: (r) => `<span class="faint">${r.rank}</span>`, sort: (r) => r.r.score, first_dir: -1 },
    ...(pics() ? [{ key: 'pic', label: 'Picture', width: '48px', cell: (r) => picture_html(r.m, 'thumb') }] : []),
    {
      key: 'name',
      label: 'Object',
      width: narrow ? 'minmax(140px, 3fr)' : 'minmax(220px, 3fr)',
      cell: (r) =>
        `<span class="name">${ctx.is_favorite(r.id) ? '<span class="fav" aria-label="favourite">★</span> ' : ''}${object_link(r.id, display_name(r.m))}` +
        `${r.m.messier && r.m.primary_name ? ` <span class="faint">${esc(r.m.messier)}</span>` : ''}<span class="why" title="${esc(r.why)}">${esc(r.why)}</span></span>`,
      sort: (r) => display_name(r.m).toLowerCase(),
      first_dir: 1,
    },
    { key: 'type', label: 'Type', width: 'minmax(90px, 1fr)', cell: (r) => esc(type_label(r.m.otype)), sort: (r) => r.m.otype || '', first_dir: 1 },
    { key: 'con', label: 'Con', width: '52px', wide: true, cell: (r) => esc(r.m.constellation || ''), sort: (r) => r.m.constellation || '', first_dir: 1 },
    { key: 'mag', label: 'Mag', width: '52px', align: 'r', cell: (r) => (r.m.vmag ?? '') === '' ? '' : esc(Number(r.m.vmag).toFixed(1)), sort: (r) => r.m.vmag ?? null, first_dir: 1 },
    { key: 'size', label: 'Size', width: narrow ? '96px' : '104px', align: 'r', cell: (r) => esc(format_size(r.size, unit())), sort: (r) => (r.size ? r.size.major : null) },
    { key: 'fit', label: 'Fit', width: '100px', align: 'r', cell: (r) => esc(r.fit ? r.fit.label : '—'), sort: (r) => (r.fit ? r.fit.fill : null) },
    {
      key: 'hours',
      label: 'Usable',
      width: '96px',
      align: 'r',
      cell: (r) => `<span class="hours" data-hours="${r.r.hours.toFixed(2)}">${r.r.hours ? r.r.hours.toFixed(1) + ' h' : '—'}</span>`,
      sort: (r) => r.r.hours,
    },
    { key: 'window', label: 'Window', width: narrow ? '96px' : '104px', align: 'r', cell: (r) => esc(r.window), sort: (r) => (r.r.best ? r.r.best[0] : null), first_dir: 1 },
    { key: 'transit', label: 'Highest', width: '92px', wide: true, align: 'r', cell: (r) => esc(`${hhmm(st.nctx.times[r.e.max_i], tz())} ${Math.round(r.e.max_alt)}°`), sort: (r) => r.e.max_alt },
    {
      key: 'archived',
      label: 'Archived',
      width: narrow ? '72px' : '84px',
      align: 'r',
      cell: (r) => {
        if (!st.archive) return st.archive_failed ? '' : '<span class="faint">…</span>';
        const a = st.archive.get(r.id);
        return a && a.light > 0 ? `<span class="archived" data-light="${a.light}">${esc(exposure_text(a.light))}</span>` : '<span class="faint">—</span>';
      },
      sort: (r) => (st.archive ? st.archive.get(r.id)?.light || 0 : null),
    },
    {
      key: 'needed',
      label: 'Still needed',
      width: '92px',
      wide: true,
      align: 'r',
      cell: (r) => {
        if (!st.needed) return st.archive_failed ? '' : '<span class="faint">…</span>';
        const h = st.needed.get(r.id);
        if (h === undefined) return '<span class="faint">—</span>';
        return h > 0 ? `<span class="needed" data-hours="${h}">${esc(exposure_text(h * 3600))}</span>` : '<span class="faint">goal met</span>';
      },
      sort: (r) => (st.needed ? st.needed.get(r.id) ?? -1 : null),
      first_dir: -1,
    },
    { key: 'moon', label: 'Moon', width: '64px', align: 'r', cell: (r) => `${Math.round(r.r.moon_sep)}°`, sort: (r) => r.r.moon_sep },
    { key: 'pop', label: 'Popular', width: '92px', wide: true, mid: true, align: 'r', cell: (r) => esc((r.m.popularity || 0).toLocaleString('en')), sort: (r) => r.m.popularity || 0 },
    { key: 'add', label: 'Add to a list', width: '40px', cell: (r) => add_button_html(r.id, display_name(r.m)) },
  ];
  return all_columns.filter((c) => !(narrow && c.wide) && !(mid && c.mid));
}

// The ranked list in `host`, columns for a window `width` pixels wide; opening a row opens its
// object.
export function create_table(host, ctx, st, width, { on_select, on_sort }) {
  return create_vtable(host, {
    columns: tonight_columns(ctx, st, width),
    label: 'Objects ranked by usable time tonight',
    row_height: 46,
    on_select,
    on_open: (r) => ctx.go(`#/object/${encodeURIComponent(r.id)}`),
    on_sort,
    empty: 'No object matches the filters.',
  });
}
