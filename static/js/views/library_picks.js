// Frames ticked in the library tree and what is done with them: reject or accept, delete into the
// trash (also a whole session or upload), with the undo offered in the status line. `st.picked`
// holds the ids of the ticked frames. `after_change()` reads the trash, the tree and the side
// panels again after a delete; `load()` reads the tree again; `trash` is the trash panel.
import { post } from '../api.js';
import { esc, $, announce, toast, ask } from '../dom.js';

export function mount_picks(root, ctx, st, { after_change, load, trash }) {
  const picked = st.picked;

  function show_picked() {
    const n = picked.size;
    $('#lib-picked', root).hidden = n === 0;
    $('#lib-picked-n', root).textContent = `${n} ${n === 1 ? 'frame' : 'frames'} selected`;
  }
  function set_pick(id, on) {
    if (on) picked.add(id);
    else picked.delete(id);
    show_picked();
  }
  function clear_picks() {
    picked.clear();
    for (const box of $('#lib-spacer', root).querySelectorAll('.lib-pick')) box.checked = false;
    show_picked();
  }

  // Deletes frames (or a whole upload) into the trash after asking; the status line offers the undo.
  async function delete_frames(ids, what, run_id = null) {
    const sure = await ask(`Delete ${what}? The files move into the archive's trash and leave every total; Undo brings them back until the trash is emptied.`, { ok: 'Delete', danger: true });
    if (!sure) return;
    try {
      const res = await post('/api/library/delete', run_id ? { run_id } : { ids });
      for (const id of ids) picked.delete(id);
      await after_change();
      // Said once the tree shows the frames gone.
      const msg = `Deleted ${res.n_frames} ${res.n_frames === 1 ? 'frame' : 'frames'}.`;
      $('#lib-status', root).innerHTML = `${esc(msg)} <button type="button" id="lib-undo" data-id="${res.trash_id}">Undo</button>`;
      announce(msg);
    } catch (err) {
      ctx.fail(err);
    }
  }
  $('#lib-status', root).addEventListener('click', async (e) => {
    const b = e.target.closest('#lib-undo');
    if (!b) return;
    b.disabled = true;
    try {
      await trash.undo(Number(b.dataset.id));
      $('#lib-status', root).textContent = '';
    } catch (err) {
      b.disabled = false;
      ctx.fail(err);
    }
  });
  $('#lib-history', root).addEventListener('click', (e) => {
    const b = e.target.closest('button.hist-delete');
    if (b) delete_frames([], 'every frame of this upload', b.dataset.run);
  });
  async function set_rejected(rejected) {
    try {
      const res = await post('/api/library/reject', { ids: [...picked], rejected });
      const msg = `${res.changed} ${res.changed === 1 ? 'frame' : 'frames'} ${rejected ? 'rejected' : 'accepted'}`;
      toast(msg);
      announce(msg);
      clear_picks();
      await load();
    } catch (err) {
      ctx.fail(err);
    }
  }
  $('#lib-reject', root).addEventListener('click', () => set_rejected(true));
  $('#lib-accept', root).addEventListener('click', () => set_rejected(false));
  $('#lib-unpick', root).addEventListener('click', clear_picks);
  $('#lib-delete', root).addEventListener('click', () => {
    const n = picked.size;
    delete_frames([...picked], n === 1 ? 'the selected frame' : `the ${n} selected frames`);
  });

  return { show_picked, set_pick, delete_frames };
}
