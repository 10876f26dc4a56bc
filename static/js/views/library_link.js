// Links an unresolved object to a catalogue object: its frames join that object and move into its
// folder. The object the name resolves to is suggested first; any other is found by a search.
import { get, post } from '../api.js';
import { esc, $, announce, toast, debounce } from '../dom.js';
import { prepare, search, tokens_of } from '../search.js';

const MAX_CHOICES = 12;

const label_of = (o) => [o.primary_name, o.messier, o.ngcic].filter((x, i, a) => x && a.indexOf(x) === i).join(' · ');

export function mount_link(root, ctx, { on_linked }) {
  const dialog = $('#lib-link', root);
  const form = $('#lib-link-form', root);
  const pick = form.object;
  let linking = null;
  let catalog = [];
  let suggested = null;

  function fill(query) {
    const toks = tokens_of(query);
    const found = toks.length ? search(catalog, toks).slice(0, MAX_CHOICES) : [];
    const list = suggested ? [suggested, ...found.filter((o) => o.id !== suggested.id)] : found;
    pick.innerHTML = list
      .slice(0, MAX_CHOICES)
      .map((o) => `<option value="${esc(o.id)}">${esc(label_of(o))}${o === suggested ? ' (suggested)' : ''}</option>`)
      .join('');
    if (pick.options.length) pick.selectedIndex = 0;
    $('#lib-link-save', root).disabled = !pick.options.length;
    $('#lib-link-count', root).textContent = pick.options.length ? '' : toks.length ? 'No catalogue object matches.' : '';
  }

  async function open(g) {
    linking = g;
    form.reset();
    suggested = null;
    $('#lib-link-title', root).textContent = `Link ${g.name} to the catalogue`;
    $('#lib-link-note', root).textContent =
      `Its ${g.n_images} ${g.n_images === 1 ? 'frame joins' : 'frames join'} the chosen object and ${g.n_images === 1 ? 'moves' : 'move'} into its folder in the archive.`;
    $('#lib-link-error', root).textContent = '';
    pick.innerHTML = '';
    $('#lib-link-save', root).disabled = true;
    dialog.showModal();
    form.q.focus();
    const name = g.images?.[0]?.object_name || g.name;
    const [cat, hint] = await Promise.all([ctx.catalog().catch(() => []), get(`/api/library/link?name=${encodeURIComponent(name)}`).catch(() => null)]);
    if (linking !== g) return;
    catalog = prepare(cat);
    const s = hint?.suggestion;
    suggested = s ? catalog.find((o) => o.id === s.id) || { id: s.id, primary_name: s.name } : null;
    form.q.value = suggested ? suggested.primary_name : name;
    fill(form.q.value);
    form.q.select();
  }

  form.q.addEventListener(
    'input',
    debounce(() => fill(form.q.value), 60),
  );
  // Arrows in the search field move through the choices.
  form.q.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const n = pick.options.length;
    if (!n) return;
    pick.selectedIndex = (pick.selectedIndex + (e.key === 'ArrowDown' ? 1 : n - 1)) % n;
    e.preventDefault();
  });
  pick.addEventListener('dblclick', () => form.requestSubmit());
  $('#lib-link-cancel', root).addEventListener('click', () => dialog.close());
  dialog.addEventListener('close', () => {
    linking = null;
  });
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const g = linking;
    if (!g || !pick.value) return;
    try {
      const res = await post('/api/library/link', { name: g.images?.[0]?.object_name || g.name, object_id: pick.value });
      dialog.close();
      const msg = `Linked ${g.name} to ${res.object.name}: ${res.frames} ${res.frames === 1 ? 'frame' : 'frames'}`;
      toast(msg);
      announce(msg);
      await on_linked(res);
    } catch (err) {
      $('#lib-link-error', root).textContent = err.message;
    }
  });
  return open;
}
