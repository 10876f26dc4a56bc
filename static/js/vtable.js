// A virtual table: a grid whose rows are drawn only where the viewport shows them (by
// virtual_rows.js), so the whole catalogue fits in a few dozen DOM rows. Keyboard: arrows,
// Page Up/Down, Home/End, Enter.
import { esc } from './dom.js';
import { create_virtual_rows } from './virtual_rows.js';

let table_seq = 0;

// columns: [{ key, label, width, align: 'r', cell(row) -> html text, sort(row) -> value }]
export function create_vtable(host, { columns, label, row_height = 44, row_id = (r) => r.id, on_open, on_select, on_sort, empty = 'Nothing to show' }) {
  const uid = `vt${++table_seq}`;
  const template = columns.map((c) => c.width || '1fr').join(' ');
  host.innerHTML = '';
  const grid = document.createElement('div');
  grid.className = 'vt';
  grid.setAttribute('role', 'grid');
  grid.setAttribute('aria-label', label);
  // The grid takes the focus and names the selected row: a rowgroup may not carry an active descendant.
  grid.tabIndex = 0;
  const head = document.createElement('div');
  head.className = 'vt-head';
  head.setAttribute('role', 'row');
  head.setAttribute('aria-rowindex', '1');
  head.style.gridTemplateColumns = template;
  head.innerHTML = columns
    .map(
      (c) =>
        `<div role="columnheader" class="${c.align === 'r' ? 'r' : ''}" data-key="${esc(c.key)}">` +
        (c.sort ? `<button type="button" tabindex="-1">${esc(c.label)}</button>` : `<span class="sr-only">${esc(c.label)}</span>`) +
        `</div>`,
    )
    .join('');
  const body = document.createElement('div');
  body.className = 'vt-body';
  body.setAttribute('role', 'rowgroup');
  const spacer = document.createElement('div');
  spacer.className = 'vt-spacer';
  body.append(spacer);
  grid.append(head, body);
  host.append(grid);

  let rows = [];
  let sel = -1;
  let sort = { key: null, dir: -1 };

  const view = create_virtual_rows({
    scroller: body,
    spacer,
    row_html: (i, top, height) =>
      `<div class="vt-row" role="row" id="${uid}-${i}" aria-rowindex="${i + 2}" aria-selected="${i === sel}" data-i="${i}" ` +
      `style="top:${top}px;height:${height}px;grid-template-columns:${template}">` +
      columns.map((c) => `<div role="gridcell" class="${c.align === 'r' ? 'r' : ''}">${c.cell(rows[i])}</div>`).join('') +
      `</div>`,
    overscan_px: 4 * row_height,
    empty_html: () => `<div class="vt-empty">${esc(empty)}</div>`,
    empty_height: 80,
  });

  function show_active() {
    if (sel >= 0) grid.setAttribute('aria-activedescendant', `${uid}-${sel}`);
    else grid.removeAttribute('aria-activedescendant');
  }

  function set_rows(next, { keep = true } = {}) {
    const sel_id = keep && sel >= 0 && rows[sel] ? row_id(rows[sel]) : null;
    rows = next;
    sel = sel_id === null ? -1 : rows.findIndex((r) => row_id(r) === sel_id);
    grid.setAttribute('aria-rowcount', String(rows.length + 1));
    view.set_rows(rows.length, row_height);
    show_active();
  }

  // Selecting marks the drawn rows in place, so a click never replaces the row under the pointer
  // (a double-click needs both clicks on one element).
  function select_index(i, { scroll = true, notify = true } = {}) {
    if (!rows.length) return;
    view.row_el(sel)?.setAttribute('aria-selected', 'false');
    sel = Math.max(0, Math.min(rows.length - 1, i));
    if (scroll) view.scroll_into_view(sel);
    view.paint();
    view.row_el(sel)?.setAttribute('aria-selected', 'true');
    show_active();
    if (notify && on_select) on_select(rows[sel]);
  }

  function show_sort() {
    for (const hd of head.querySelectorAll('[role=columnheader]')) {
      if (hd.dataset.key === sort.key) hd.setAttribute('aria-sort', sort.dir > 0 ? 'ascending' : 'descending');
      else hd.removeAttribute('aria-sort');
    }
  }

  body.addEventListener('click', (ev) => {
    if (ev.target.closest('button, a, input')) return;
    const row = ev.target.closest('.vt-row');
    if (row) select_index(Number(row.dataset.i), { scroll: false });
  });
  body.addEventListener('dblclick', (ev) => {
    const row = ev.target.closest('.vt-row');
    if (row && on_open) on_open(rows[Number(row.dataset.i)]);
  });
  grid.addEventListener('keydown', (ev) => {
    const page = Math.max(1, Math.floor(body.clientHeight / row_height) - 1);
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    if (ev.key in moves) select_index((sel < 0 ? -1 : sel) + moves[ev.key] + (sel < 0 && moves[ev.key] < 0 ? 1 : 0));
    else if (ev.key === 'Home') select_index(0);
    else if (ev.key === 'End') select_index(rows.length - 1);
    else if (ev.key === 'Enter' && sel >= 0 && on_open) on_open(rows[sel]);
    else return;
    ev.preventDefault();
    ev.stopPropagation();
  });
  head.addEventListener('click', (ev) => {
    const hd = ev.target.closest('[role=columnheader]');
    if (!hd || !hd.querySelector('button')) return;
    const key = hd.dataset.key;
    const dir = sort.key === key ? -sort.dir : columns.find((c) => c.key === key).first_dir || -1;
    api.set_sort(key, dir);
    if (on_sort) on_sort(sort);
  });

  const api = {
    el: grid,
    body,
    set_rows,
    rows: () => rows,
    selected: () => (sel >= 0 ? rows[sel] : null),
    select_id(id, opts) {
      const i = rows.findIndex((r) => row_id(r) === id);
      if (i >= 0) select_index(i, opts);
    },
    focus: () => grid.focus(),
    set_sort(key, dir) {
      sort = { key, dir };
      show_sort();
    },
    sort_state: () => ({ ...sort }),
    // Sorts rows in place by the column's sort value, then by `tie` when given.
    sorted(list, tie) {
      const col = columns.find((c) => c.key === sort.key);
      if (!col) return list;
      const d = sort.dir;
      return list.sort((a, b) => {
        const x = col.sort(a);
        const y = col.sort(b);
        if (x === y || (x == null && y == null)) return tie ? tie(a, b) : 0;
        if (x == null) return 1;
        if (y == null) return -1;
        return (x < y ? -1 : 1) * d;
      });
    },
    refresh: () => view.repaint(),
  };
  return api;
}
