// A frame looked at closely: a large preview that zooms and stretches, and its FITS header beside it.
import { get } from '../api.js';
import { esc, $ } from '../dom.js';

const LARGE_PX = 1600;
const ZOOMS = [0.25, 0.5, 1, 2, 4];
const STRETCH_KEY = 'gw.library.stretch';

function card_value(v) {
  if (v === null || v === undefined) return '';
  if (typeof v === 'boolean') return v ? 'T' : 'F';
  return String(v);
}

export function mount_inspect(root) {
  const dialog = $('#lib-inspect', root);
  const img = $('#lib-inspect-img', root);
  const view = $('#lib-inspect-view', root);
  const stretch = $('#lib-inspect-stretch', root);
  let frame = null;
  let zoom = 0; // 0: fit the view; else an entry of ZOOMS
  try {
    stretch.value = localStorage.getItem(STRETCH_KEY) || 'auto';
  } catch {
    /* private mode */
  }

  function show_zoom() {
    view.classList.toggle('fit', !zoom);
    img.style.width = zoom && img.naturalWidth ? `${Math.round(img.naturalWidth * zoom)}px` : '';
    // Fitted, the scale is what the view allows: shown so the steps from it make sense.
    const fitted = img.naturalWidth ? Math.round((100 * img.clientWidth) / img.naturalWidth) : 0;
    $('#lib-zoom', root).textContent = zoom ? `${zoom * 100} %` : fitted ? `${fitted} % (fit)` : 'Fit';
  }
  function step_zoom(dir) {
    const now = zoom || (img.naturalWidth ? Math.min(1, view.clientWidth / img.naturalWidth) : 1);
    const next = dir > 0 ? ZOOMS.find((z) => z > now + 1e-9) : [...ZOOMS].reverse().find((z) => z < now - 1e-9);
    if (next) zoom = next;
    show_zoom();
  }
  function load_picture() {
    if (!frame) return;
    img.classList.add('loading');
    img.src = `api/images/${frame.id}/preview?size=${LARGE_PX}&stretch=${stretch.value}&k=${encodeURIComponent(frame.ingested_at || '')}`;
  }
  img.addEventListener('load', () => {
    img.classList.remove('loading', 'missing');
    show_zoom();
  });
  img.addEventListener('error', () => img.classList.add('missing'));

  async function open(f) {
    frame = f;
    zoom = 0;
    $('#lib-inspect-title', root).textContent = f.orig_name || f.file;
    $('#lib-inspect-path', root).textContent = f.file;
    $('#lib-inspect-cards', root).innerHTML = '<tr><td colspan="2" class="muted">Reading the header…</td></tr>';
    load_picture();
    show_zoom();
    dialog.showModal();
    try {
      const h = await get(`/api/images/${f.id}/header`);
      if (frame !== f) return;
      $('#lib-inspect-cards', root).innerHTML = Object.entries(h.header)
        .map(([k, v]) => `<tr><th scope="row">${esc(k)}</th><td>${esc(card_value(v))}</td></tr>`)
        .join('');
      dialog.dataset.ready = 'header';
    } catch (err) {
      if (frame === f) $('#lib-inspect-cards', root).innerHTML = `<tr><td colspan="2" class="field-error">${esc(err.message)}</td></tr>`;
    }
  }

  stretch.addEventListener('change', () => {
    try {
      localStorage.setItem(STRETCH_KEY, stretch.value);
    } catch {
      /* private mode */
    }
    load_picture();
  });
  $('#lib-zoom-in', root).addEventListener('click', () => step_zoom(1));
  $('#lib-zoom-out', root).addEventListener('click', () => step_zoom(-1));
  $('#lib-zoom-fit', root).addEventListener('click', () => {
    zoom = 0;
    show_zoom();
  });
  $('#lib-inspect-close', root).addEventListener('click', () => dialog.close());
  dialog.addEventListener('keydown', (e) => {
    if (e.target.closest('select')) return;
    if (e.key === '+' || e.key === '=') step_zoom(1);
    else if (e.key === '-') step_zoom(-1);
    else if (e.key === '0') {
      zoom = 0;
      show_zoom();
    } else return;
    e.preventDefault();
  });
  dialog.addEventListener('close', () => {
    frame = null;
    delete dialog.dataset.ready;
    img.removeAttribute('src');
  });
  return open;
}
