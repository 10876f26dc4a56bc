// Calibration frames (bias, darks, dark-flats, flats) as their own section: groups of frames that
// can stand in for one another, by type, exposure, filter, gain and offset, temperature, binning
// and night, instead of one "unresolved object" per file.
import { get } from '../api.js';
import { esc } from '../dom.js';
import { bytes_text } from '../upload.js';
import { common_folder } from '../sessions.js';

const TYPE_TEXT = { bias: 'Bias', dark: 'Darks', 'dark-flat': 'Dark-flats', flat: 'Flats' };

const num = (v, unit = '') => (v === null || v === undefined ? '—' : `${Number(v.toPrecision(6))}${unit}`);

function exposure_of(s) {
  if (s === null || s === undefined) return '—';
  return s < 1 ? `${Number(s.toPrecision(3))} s` : `${Number(s.toFixed(1))} s`;
}

// True for an unresolved group made of calibration frames only: it is listed here, not as an object.
export const calibration_only = (g) => !g.object_id && (g.images || []).length > 0 && g.images.every((f) => f.imagetyp && f.imagetyp !== 'light');

export function mount_calibration(el, { open_folder }) {
  el.addEventListener('click', (e) => {
    const b = e.target.closest('button.lib-open');
    if (b) open_folder(b.dataset.rel);
  });
  // `frames_by_id`: the library's frames, for the folders of each group.
  async function refresh(frames_by_id) {
    const d = await get('/api/library/calibration');
    if (!d.groups.length) {
      el.innerHTML = `<p class="muted" id="lib-calib-none">No calibration frames yet: bias, darks and flats appear here, grouped by what they can calibrate.</p>`;
      return d;
    }
    let body = '';
    let last = null;
    for (const g of d.groups) {
      if (g.type !== last) {
        const n = d.groups.filter((x) => x.type === g.type).reduce((a, x) => a + x.frames, 0);
        body += `<tr class="lib-calib-type"><th scope="rowgroup" colspan="9">${esc(TYPE_TEXT[g.type] || g.type)} · ${n} ${n === 1 ? 'frame' : 'frames'}</th></tr>`;
        last = g.type;
      }
      const folder = common_folder(g.ids.map((id) => frames_by_id.get(id)).filter(Boolean), 2);
      const bin = g.xbin || g.ybin ? `${g.xbin ?? '?'}×${g.ybin ?? '?'}` : '—';
      body +=
        `<tr data-type="${esc(g.type)}" data-frames="${g.frames}">` +
        `<td>${esc(exposure_of(g.exposure))}</td><td>${esc(g.filter ?? (g.type === 'flat' || g.type === 'dark-flat' ? '—' : ''))}</td>` +
        `<td>${esc(num(g.gain))} / ${esc(num(g.offset))}</td><td>${esc(num(g.temperature, ' °C'))}</td><td>${esc(bin)}</td>` +
        `<td>${esc(g.night || 'undated')}</td><td class="num">${g.frames}</td><td class="num">${esc(bytes_text(g.bytes))}</td>` +
        `<td>${folder ? `<button type="button" class="lib-open" data-rel="${esc(folder)}" aria-label="Open folder of ${esc(TYPE_TEXT[g.type] || g.type)} ${esc(exposure_of(g.exposure))} ${esc(g.night || 'undated')}">Open folder</button>` : ''}</td></tr>`;
    }
    const pending = d.pending ? `<p class="muted">${d.pending.toLocaleString('en')} ${d.pending === 1 ? 'frame is' : 'frames are'} still being read.</p>` : '';
    el.innerHTML =
      `<div class="lib-calib-wrap"><table class="lib-calib-table"><thead><tr><th scope="col">Exposure</th><th scope="col">Filter</th><th scope="col">Gain / offset</th>` +
      `<th scope="col">Sensor</th><th scope="col">Binning</th><th scope="col">Night</th><th scope="col" class="num">Frames</th><th scope="col" class="num">Size</th>` +
      `<th scope="col"><span class="sr-only">Actions</span></th></tr></thead><tbody>${body}</tbody></table></div>${pending}`;
    return d;
  }
  return { refresh };
}
