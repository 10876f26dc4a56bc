// Deleted frames waiting in the archive's trash: each delete can be undone until the trash is
// emptied. `mount_trash(el, ctx, { on_change })` fills `el` and gives { refresh(), undo(id) };
// `on_change` runs after an undo and must call refresh().
import { get, post } from '../api.js';
import { esc, ask, toast, announce } from '../dom.js';
import { when_text } from './library_history.js';

const frames_text = (n) => `${n.toLocaleString('en')} ${n === 1 ? 'frame' : 'frames'}`;

export function mount_trash(el, ctx, { on_change }) {
  let last = { entries: [], n_frames: 0 };

  async function refresh() {
    last = await get('/api/library/trash');
    const tz = ctx?.tz ? ctx.tz() : '';
    el.innerHTML = last.entries.length
      ? `<p>${frames_text(last.n_frames)} can still be brought back.</p>
        <ul class="lib-trash">${last.entries
          .map(
            (e) =>
              `<li data-trash="${e.id}"><span>${e.kind === 'run' ? 'Upload' : 'Frames'} deleted ${esc(when_text(e.created_at, tz))}<span class="why">${frames_text(e.n_frames)}</span></span>` +
              `<button type="button" class="trash-undo" data-id="${e.id}" aria-label="Undo the delete of ${frames_text(e.n_frames)}">Undo</button></li>`,
          )
          .join('')}</ul>
        <button type="button" class="danger" id="lib-trash-empty">Empty trash…</button>`
      : '<p class="muted" id="lib-trash-none">The trash is empty.</p>';
    return last;
  }

  async function undo(id) {
    const res = await post('/api/library/undo', { trash_id: id });
    const msg = `Brought back ${frames_text(res.restored)}`;
    toast(msg);
    announce(msg);
    await on_change(); // which reads the trash again with the library
  }

  el.addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    try {
      if (b.classList.contains('trash-undo')) {
        b.disabled = true;
        await undo(Number(b.dataset.id));
      } else if (b.id === 'lib-trash-empty') {
        const sure = await ask(`Remove the ${frames_text(last.n_frames)} in the trash from the disk for good? This cannot be undone.`, { ok: 'Empty trash', danger: true });
        if (!sure) return;
        const res = await post('/api/library/trash/empty');
        announce(`Trash emptied: ${res.emptied} ${res.emptied === 1 ? 'delete' : 'deletes'} removed for good`);
        await refresh();
      }
    } catch (err) {
      b.disabled = false;
      ctx.fail(err);
    }
  });
  return { refresh, undo };
}
