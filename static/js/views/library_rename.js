// Rename or merge an unresolved object of the library: its folder moves to the new name's, and
// choosing the name of another unresolved object merges the two. `st` is the screen's shared
// state (groups, open); `load()` reads the tree again, `tree` is the library's tree and
// `on_done()` runs after a rename. Gives rename(g), which opens the dialog.
import { post } from '../api.js';
import { esc, $, announce, toast } from '../dom.js';
import { TYPE_LABELS } from '../types.js';
import { name_key } from '../name_key.js';
import { group_key } from './library_rows.js';

export function mount_rename(root, st, { load, tree, on_done }) {
  const dialog = $('#lib-rename', root);
  const form = $('#lib-rename-form', root);
  let renaming = null;
  function merge_target(value) {
    const k = name_key(value);
    if (!k || !renaming || k === name_key(renaming.name)) return null;
    return st.groups.find((g) => !g.object_id && name_key(g.name) === k) || null;
  }
  function show_merge() {
    const t = merge_target(form.new_name.value);
    $('#lib-rename-merge', root).textContent = t
      ? `${t.name} is already in the library: the two merge into one object, ${renaming.n_images + t.n_images} frames in one folder.`
      : '';
    $('#lib-rename-save', root).textContent = t ? 'Merge' : 'Rename';
  }
  function rename(g) {
    renaming = g;
    form.reset();
    $('#lib-rename-title', root).textContent = `Rename ${g.name}`;
    $('#lib-rename-note', root).textContent =
      `The object's folder in the archive moves to the folder of the new name, and its ${g.n_images} ${g.n_images === 1 ? 'frame moves' : 'frames move'} with it. ` +
      'Choosing the name of another unresolved object merges the two.';
    $('#lib-names', root).innerHTML = st.groups
      .filter((x) => !x.object_id && x !== g)
      .map((x) => `<option value="${esc(x.name)}"></option>`)
      .join('');
    form.new_name.value = g.name;
    form.otype.value = g.otype && TYPE_LABELS[g.otype] ? g.otype : '';
    $('#lib-rename-error', root).textContent = '';
    form.new_name.removeAttribute('aria-invalid');
    show_merge();
    dialog.showModal();
    form.new_name.select();
  }
  form.new_name.addEventListener('input', show_merge);
  $('#lib-rename-cancel', root).addEventListener('click', () => dialog.close());
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const g = renaming;
    const target = merge_target(form.new_name.value);
    const was_open = st.open.has(group_key(g));
    try {
      const res = await post('/api/library/edit', {
        name: g.images?.[0]?.object_name || g.name,
        new_name: form.new_name.value,
        otype: form.otype.value || null,
      });
      dialog.close();
      // The renamed object stays open under its new key.
      const key = `u:${name_key(res.name)}`;
      if (was_open) st.open.add(key);
      tree.save_open();
      await load();
      tree.select_key(key);
      const msg = target ? `Merged ${g.name} into ${res.name}` : `Renamed ${g.name} to ${res.name}`;
      toast(msg);
      announce(msg);
      on_done();
    } catch (err) {
      $('#lib-rename-error', root).textContent = err.message;
      form.new_name.setAttribute('aria-invalid', 'true');
      form.new_name.focus();
    }
  });
  return rename;
}
