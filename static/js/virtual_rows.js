// Windowed rows: of a long list only the rows the viewport shows, and a margin around them, are
// in the DOM, placed absolutely inside a spacer as tall as the whole list. The catalogue and
// Tonight tables (vtable.js) and the library's tree draw their rows through this.
//
// The caller owns the rows and their markup; this module decides which rows are drawn and where.
// - row_html(i, top, height) returns the markup of row i as exactly ONE element, placed at `top`
//   with `height` (pixels in the spacer, which must hold nothing but these rows).
// - Heights: one number for every row costs nothing per row; a function of the row index is
//   summed once per set_rows() and the rows at a scroll offset are found by binary search.
// - A drawn row stays until it leaves the window or the rows are set again, so the element under
//   the pointer survives a scroll (a double-click needs both clicks on one element). Drawn rows
//   keep the list's order in the DOM.
// - The viewport height comes from a ResizeObserver, so scrolling reads no layout but scrollTop.
// Row geometry (row_layout, row_top, row_height, visible_range) is pure and needs no DOM.

// Row i spans [row_top(i), row_top(i) + row_height(i)).
export function row_layout(count, height) {
  if (typeof height === 'number') return { count, fixed: height, tops: null, total: count * height };
  const tops = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) tops[i + 1] = tops[i] + height(i);
  return { count, fixed: 0, tops, total: tops[count] };
}

export const row_top = (layout, i) => (layout.tops ? layout.tops[i] : i * layout.fixed);
export const row_height = (layout, i) => (layout.tops ? layout.tops[i + 1] - layout.tops[i] : layout.fixed);

// How many of the sorted edges tops[lo..hi) lie below y (at y too, when `at` is set).
function edges_below(tops, lo, hi, y, at) {
  const start = lo;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid] < y || (at && tops[mid] === y)) lo = mid + 1;
    else hi = mid;
  }
  return lo - start;
}

// The rows [first, last) that overlap the band [y0, y1) of the list.
export function visible_range(layout, y0, y1) {
  const { count, fixed, tops } = layout;
  if (!count) return [0, 0];
  if (!tops) {
    const first = Math.min(count, Math.max(0, Math.floor(y0 / fixed)));
    return [first, Math.min(count, Math.max(first, Math.ceil(y1 / fixed)))];
  }
  // Rows ending at or above y0 come before the band; rows starting at or below y1 after it.
  const first = edges_below(tops, 1, count + 1, y0, true);
  return [first, Math.max(first, edges_below(tops, 0, count, y1, false))];
}

// scroller: the element that scrolls; spacer: inside it, the rows' containing block.
// overscan_px: rows drawn beyond each edge of the viewport, so a slow scroll shows no gap.
// head_height(): a sticky header's height at the top of the scroller, which hides the rows below it.
// empty_html(): what the spacer shows for no rows, empty_height tall at least.
// on_draw(): called after rows were added to the DOM.
export function create_virtual_rows({ scroller, spacer, row_html, overscan_px = 400, head_height = () => 0, empty_html = () => '', empty_height = 0, on_draw = null }) {
  let layout = row_layout(0, 0);
  const drawn = new Map(); // row index -> element, for the rows [first, last)
  let first = 0;
  let last = 0;
  let view_h = 0;

  function clear() {
    drawn.clear();
    first = last = 0;
    spacer.textContent = '';
    if (!layout.count) spacer.innerHTML = empty_html();
  }

  // Adds rows [from, to) at the start or the end of the spacer and records their elements.
  function draw(from, to, at_start) {
    if (from >= to) return;
    let out = '';
    for (let i = from; i < to; i++) out += row_html(i, row_top(layout, i), row_height(layout, i));
    spacer.insertAdjacentHTML(at_start ? 'afterbegin' : 'beforeend', out);
    if (at_start) for (let i = from, el = spacer.firstElementChild; i < to; i++, el = el.nextElementSibling) drawn.set(i, el);
    else for (let i = to - 1, el = spacer.lastElementChild; i >= from; i--, el = el.previousElementSibling) drawn.set(i, el);
  }

  function paint() {
    const top = scroller.scrollTop;
    const h = view_h || scroller.clientHeight || 600;
    const [a, b] = visible_range(layout, top - overscan_px, top + h + overscan_px);
    if (a === first && b === last) return;
    // Rows that left the window go; those still in it stay as they are.
    const keep_a = Math.max(a, first);
    const keep_b = Math.min(b, last);
    for (let i = first; i < last; i++) {
      if (i < keep_a || i >= keep_b) {
        drawn.get(i).remove();
        drawn.delete(i);
      }
    }
    if (keep_a < keep_b) {
      draw(a, keep_a, true);
      draw(keep_b, b, false);
    } else draw(a, b, false);
    const added = b - a > Math.max(0, keep_b - keep_a);
    first = a;
    last = b;
    if (added && on_draw) on_draw();
  }

  // Until the first rows come the list is empty, and says so.
  clear();
  scroller.addEventListener('scroll', paint, { passive: true });
  const resize = new ResizeObserver((entries) => {
    view_h = entries[entries.length - 1].contentRect.height;
    paint();
  });
  resize.observe(scroller);

  return {
    // New rows (height: pixels, or a function of the row index): every drawn row is drawn anew.
    set_rows(count, height) {
      layout = row_layout(count, height);
      spacer.style.height = `${Math.max(layout.total, count ? 0 : empty_height)}px`;
      clear();
      paint();
    },
    // Draws what the scroll offset shows now: nothing to do when the same rows are in view.
    paint,
    // The same rows with new contents.
    repaint() {
      clear();
      paint();
    },
    // Scrolls the least that shows row i whole, below the sticky header.
    scroll_into_view(i) {
      const y = row_top(layout, i);
      const bottom = y + row_height(layout, i) + head_height();
      if (y < scroller.scrollTop) scroller.scrollTop = y;
      else if (bottom > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = bottom - scroller.clientHeight;
    },
    // Row i's element while it is drawn, to change it in place.
    row_el: (i) => drawn.get(i) || null,
    disconnect: () => resize.disconnect(),
  };
}
