// Target lists: the user's named lists of objects, each entry with a note; an entry whose object
// this PC does not know (a deleted own target, an id from another PC's backup) stays, marked.
import { get, post, put, del } from '../api.js';
import { html, render, $, esc, announce, ask } from '../dom.js';
import { type_label } from '../types.js';
import { target_lists, forget_lists, set_tonight_list } from '../lists.js';

export async function mount(root, ctx, arg) {
  render(
    root,
    html`<section class="lists-screen" aria-labelledby="lists-title">
      <div class="screen-head"><h1 id="lists-title">Target lists</h1><span class="sub">named lists of the objects you mean to image, each with a note</span></div>
      <div class="lists-layout">
        <div class="panel stack">
          <nav aria-label="Your lists"><ul class="lists-nav" id="lists-nav"></ul></nav>
          <form id="new-list" class="form-row" autocomplete="off">
            <label class="sr-only" for="new-list-name">Name of a new list</label>
            <input id="new-list-name" name="name" maxlength="120" placeholder="New list…" required>
            <button class="primary">Create</button>
          </form>
          <p class="field-error" id="new-list-error" role="alert" hidden></p>
        </div>
        <div class="panel" id="list-detail" aria-live="polite"></div>
      </div>
    </section>`,
  );
  let lists = [];
  let current = null;
  const detail = $('#list-detail', root);
  const selected = () => (arg && lists.some((l) => String(l.id) === arg) ? Number(arg) : lists[0]?.id ?? null);

  function show_nav() {
    const id = selected();
    $('#lists-nav', root).innerHTML = lists.length
      ? lists
          .map((l) => `<li><a href="#/lists/${l.id}" ${l.id === id ? 'aria-current="true"' : ''}>${esc(l.name)} <span class="faint">${l.count}</span></a></li>`)
          .join('')
      : '<li class="muted">No list yet: create one here, or add an object with the + of any table.</li>';
  }

  function entry_row(e, i, n) {
    const name = e.known
      ? `<a href="#/object/${encodeURIComponent(e.object_id)}">${esc(e.primary_name || e.object_id)}</a>`
      : `<span class="unknown" data-unknown>${esc(e.object_id)}</span> <span class="badge" title="No object of this PC's catalogue or own targets has this id">unknown object</span>`;
    return `<tr data-oid="${esc(e.object_id)}" ${e.known ? '' : 'class="missing"'}>
      <td>${name}</td>
      <td>${e.known ? esc(type_label(e.otype)) : ''}</td>
      <td><input class="note" value="${esc(e.note)}" maxlength="2000" aria-label="Note for ${esc(e.primary_name || e.object_id)}" placeholder="Add a note"></td>
      <td class="row-actions">
        <button type="button" class="icon" data-move="-1" ${i === 0 ? 'disabled' : ''} aria-label="Move up">↑</button>
        <button type="button" class="icon" data-move="1" ${i === n - 1 ? 'disabled' : ''} aria-label="Move down">↓</button>
        <button type="button" class="danger" data-remove aria-label="Remove ${esc(e.primary_name || e.object_id)} from the list">Remove</button>
      </td></tr>`;
  }

  function show_detail() {
    if (!current) {
      detail.innerHTML = '<p class="muted">Choose or create a list.</p>';
      return;
    }
    const unknown = current.entries.filter((e) => !e.known).length;
    detail.innerHTML = `<div class="screen-head"><h2 id="list-name">${esc(current.name)}</h2>
        <span class="sub">${current.count} object${current.count === 1 ? '' : 's'}${unknown ? ` · ${unknown} unknown on this PC` : ''}</span>
        <div class="actions"><button type="button" id="list-tonight" class="primary" ${current.count ? '' : 'disabled'}>Show on Tonight</button>
        <button type="button" id="list-rename">Rename</button><button type="button" class="danger" id="list-delete">Delete list</button></div></div>
      ${
        current.entries.length
          ? `<table class="list-entries"><thead><tr><th scope="col">Object</th><th scope="col">Type</th><th scope="col">Note</th><th scope="col"><span class="sr-only">Actions</span></th></tr></thead>
             <tbody>${current.entries.map((e, i) => entry_row(e, i, current.entries.length)).join('')}</tbody></table>`
          : '<p class="muted">This list is empty. Add objects with the + button on Tonight, in the catalogue or on an object’s page.</p>'
      }`;
  }

  async function load({ fresh = true } = {}) {
    root.removeAttribute('data-ready');
    lists = await target_lists({ fresh });
    const id = selected();
    current = id === null ? null : await get(`/api/lists/${id}`);
    show_nav();
    show_detail();
    root.dataset.ready = 'lists';
  }

  async function changed(text) {
    forget_lists();
    await load();
    if (text) announce(text);
  }

  $('#new-list', root).addEventListener('submit', async (e) => {
    e.preventDefault();
    const input = $('#new-list-name', root);
    const error = $('#new-list-error', root);
    try {
      const { id } = await post('/api/lists', { name: input.value });
      error.hidden = true;
      input.value = '';
      forget_lists();
      ctx.go(`#/lists/${id}`);
    } catch (err) {
      error.textContent = err.message;
      error.hidden = false;
    }
  });

  detail.addEventListener('click', async (e) => {
    const t = e.target.closest('button');
    if (!t || !current) return;
    const row = t.closest('tr');
    const oid = row?.dataset.oid;
    try {
      if (t.id === 'list-tonight') {
        set_tonight_list(current.id);
        ctx.go('#/tonight');
      } else if (t.id === 'list-rename') {
        const head = $('#list-name', detail);
        head.outerHTML = `<form id="rename-form" class="form-row" autocomplete="off"><label class="sr-only" for="rename-input">New name of the list</label>
          <input id="rename-input" maxlength="120" value="${esc(current.name)}" required><button class="primary">Save</button>
          <button type="button" id="rename-cancel">Cancel</button><span class="field-error" id="rename-error" role="alert"></span></form>`;
        $('#rename-input', detail).select();
      } else if (t.id === 'rename-cancel') {
        show_detail();
        $('#list-rename', detail).focus();
      } else if (t.id === 'list-delete') {
        if (!(await ask(`Delete the list ${current.name} with its ${current.count} entries? The objects stay in the catalogue.`, { ok: 'Delete', danger: true }))) return;
        await del(`/api/lists/${current.id}`);
        forget_lists();
        if (arg) ctx.go('#/lists');
        else await changed('List deleted');
      } else if (t.dataset.remove !== undefined) {
        await del(`/api/lists/${current.id}/entries/${encodeURIComponent(oid)}`);
        await changed('Removed from the list');
      } else if (t.dataset.move) {
        const ids = current.entries.map((x) => x.object_id);
        const i = ids.indexOf(oid);
        const j = i + Number(t.dataset.move);
        [ids[i], ids[j]] = [ids[j], ids[i]];
        await put(`/api/lists/${current.id}/order`, { object_ids: ids });
        await changed('Moved');
        $(`tr[data-oid="${CSS.escape(oid)}"] [data-move="${t.dataset.move}"]`, detail)?.focus();
      }
    } catch (err) {
      ctx.fail(err);
    }
  });
  detail.addEventListener('submit', async (e) => {
    if (e.target.id !== 'rename-form') return;
    e.preventDefault();
    try {
      await put(`/api/lists/${current.id}`, { name: $('#rename-input', detail).value });
      await changed('List renamed');
    } catch (err) {
      $('#rename-error', detail).textContent = err.message;
    }
  });
  // A note is saved when the field is left or Enter is pressed.
  detail.addEventListener('change', async (e) => {
    if (!e.target.classList.contains('note')) return;
    const oid = e.target.closest('tr').dataset.oid;
    try {
      await put(`/api/lists/${current.id}/entries/${encodeURIComponent(oid)}`, { note: e.target.value });
      const entry = current.entries.find((x) => x.object_id === oid);
      if (entry) entry.note = e.target.value.trim();
      announce('Note saved');
    } catch (err) {
      ctx.fail(err);
    }
  });

  await load({ fresh: true });
}
