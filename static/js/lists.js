// Target lists: the shared list of lists, and the "add to list" dialog of the tables and the
// object page.
import { get, post } from './api.js';
import { esc, announce, toast } from './dom.js';

let cached = null;

// Every list with its entry count, by name; asked for once and kept until a list changes.
export async function target_lists({ fresh = false } = {}) {
  if (!cached || fresh) cached = get('/api/lists').catch((e) => ((cached = null), Promise.reject(e)));
  return cached;
}
export function forget_lists() {
  cached = null;
}

// The list Tonight is filtered by (an id, or null for every object): view state of this browser.
const TONIGHT_LIST_KEY = 'gw.tonight-list';
export function tonight_list() {
  const v = localStorage.getItem(TONIGHT_LIST_KEY);
  return v ? Number(v) : null;
}
export function set_tonight_list(id) {
  if (id === null || id === undefined || id === '') localStorage.removeItem(TONIGHT_LIST_KEY);
  else localStorage.setItem(TONIGHT_LIST_KEY, String(id));
}

// The button a table row carries; its clicks are caught on the table (see on_add_clicks).
export function add_button_html(id, name) {
  return `<button type="button" class="icon add-list" data-add-list="${esc(id)}" data-name="${esc(name)}" aria-label="Add ${esc(name)} to a list" title="Add to a list">+</button>`;
}

// Opens the dialog for the row's object when one of its add buttons is clicked; the click does
// not reach the row (which would select or open it).
export function on_add_clicks(el, on_error, on_added = () => {}) {
  el.addEventListener('click', (e) => {
    const b = e.target.closest('[data-add-list]');
    if (!b) return;
    e.stopPropagation();
    add_to_list_dialog(b.dataset.addList, b.dataset.name)
      .then((id) => id !== null && on_added(id))
      .catch(on_error);
  });
}

// Asks which list (or a new one) and a note, then adds the object. Resolves with the list's id,
// or null when cancelled.
export async function add_to_list_dialog(object_id, name) {
  const lists = await target_lists();
  const last = localStorage.getItem('gw.last-list');
  const d = document.createElement('dialog');
  d.className = 'add-list-dialog';
  d.setAttribute('aria-labelledby', 'add-list-title');
  d.innerHTML = `<form method="dialog" class="stack">
      <h2 id="add-list-title">Add ${esc(name)} to a list</h2>
      <label>List <select name="list">${lists
        .map((l) => `<option value="${l.id}" ${String(l.id) === last ? 'selected' : ''}>${esc(l.name)} (${l.count})</option>`)
        .join('')}<option value="new" ${lists.length ? '' : 'selected'}>New list…</option></select></label>
      <label class="new-name" ${lists.length ? 'hidden' : ''}>Name of the new list <input name="new_name" maxlength="120" autocomplete="off"></label>
      <label>Note <input name="note" maxlength="2000" autocomplete="off" placeholder="optional: filters, framing, a reminder"></label>
      <p class="field-error" role="alert" hidden></p>
      <div class="form-row" style="justify-content:flex-end"><button value="cancel" formnovalidate>Cancel</button><button value="add" class="primary">Add</button></div>
    </form>`;
  document.body.append(d);
  const form = d.querySelector('form');
  const pick = form.elements.list;
  const new_name = d.querySelector('.new-name');
  const error = d.querySelector('.field-error');
  pick.addEventListener('change', () => {
    new_name.hidden = pick.value !== 'new';
    if (!new_name.hidden) form.elements.new_name.focus();
  });
  return new Promise((resolve) => {
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      if (e.submitter?.value === 'cancel') return d.close();
      error.hidden = true;
      try {
        let list_id = pick.value;
        if (list_id === 'new') list_id = (await post('/api/lists', { name: form.elements.new_name.value })).id;
        const res = await post(`/api/lists/${list_id}/entries`, { object_id, note: form.elements.note.value });
        forget_lists();
        localStorage.setItem('gw.last-list', String(list_id));
        const list_name = list_id === pick.value ? pick.selectedOptions[0].textContent.replace(/ \(\d+\)$/, '') : form.elements.new_name.value.trim();
        const text = res.added ? `${name} added to ${list_name}` : `${name} is already in ${list_name}`;
        announce(text);
        toast(text);
        d.returnValue = String(list_id);
        d.close();
      } catch (err) {
        error.textContent = err.message;
        error.hidden = false;
      }
    });
    d.addEventListener('close', () => {
      resolve(d.returnValue && d.returnValue !== 'cancel' ? Number(d.returnValue) : null);
      d.remove();
    });
    d.showModal();
    (pick.value === 'new' ? form.elements.new_name : pick).focus();
  });
}
