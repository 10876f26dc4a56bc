// Frames stored twice in the archive: the same bytes under two paths, found by their digests.
import { get } from '../api.js';
import { esc } from '../dom.js';
import { bytes_text } from '../upload.js';

const folder_of = (file) => file.slice(0, Math.max(0, file.lastIndexOf('/')));


export function mount_duplicates(el, { open_folder }) {
  el.addEventListener('click', (e) => {
    const b = e.target.closest('button.lib-open');
    if (b) open_folder(b.dataset.rel);
  });
  async function refresh() {
    const d = await get('/api/library/duplicates');
    const pending = d.pending
      ? `<p class="muted">${d.pending.toLocaleString('en')} ${d.pending === 1 ? 'frame is' : 'frames are'} still being checked.</p>`
      : '';
    if (!d.sets.length) {
      el.innerHTML = `<p class="muted" id="lib-dups-none">No frame is stored twice.</p>${pending}`;
      return d;
    }
    const extra = d.sets.reduce((n, s) => n + s.frames.length - 1, 0);
    el.innerHTML =
      `<p id="lib-dups-summary">${extra} ${extra === 1 ? 'frame is a copy' : 'frames are copies'} of another frame in the archive. ` +
      'Keep one of each set and remove the others in the file manager.</p>' +
      pending +
      `<ul class="lib-dups">${d.sets
        .map(
          (s) =>
            `<li data-hash="${esc(s.hash)}"><span class="why">${s.frames.length} copies · ${esc(bytes_text(s.size))}</span><ul>${s.frames
              .map(
                (f) =>
                  `<li><span class="lib-dup-file" title="${esc(f.file)}">${esc(f.file)}</span> ` +
                  (folder_of(f.file)
                    ? `<button type="button" class="lib-open" data-rel="${esc(folder_of(f.file))}" aria-label="Open folder of ${esc(f.file)}">Open folder</button>`
                    : '') +
                  '</li>',
              )
              .join('')}</ul></li>`,
        )
        .join('')}</ul>`;
    return d;
  }
  return { refresh };
}
