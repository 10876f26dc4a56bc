// Uploading frames into the archive: files, folders, drag and drop, progress and Cancel.
// `mount_upload(el, ctx, { on_filed })` fills `el`; `on_filed()` is called after every request
// that filed at least one frame. Gives a cleanup function.
//
// An upload outlives the screen: leaving the Library lets it go on, and the panel mounted next
// shows it again, so the state of the upload is kept here and the panel only draws it.
import { ApiError, upload_form } from '../api.js';
import { esc, announce } from '../dom.js';
import {
  check_session,
  frame_override,
  new_run_id,
  select_files,
  plan_batches,
  upload_fraction,
  percent,
  milestone,
  upload_summary,
  bytes_text,
} from '../upload.js';

const FRAME_CHOICES = [
  ['', 'As each frame says'],
  ['light', 'Light'],
  ['dark', 'Dark'],
  ['flat', 'Flat'],
  ['bias', 'Bias'],
];

// The selection waiting to be sent, the upload running (or the last one) and the mounted panel.
let picked = null;
let run = null;
let view = null;

function guard_unload(e) {
  e.preventDefault();
  e.returnValue = '';
}

// One request, with byte progress. The File objects go straight into the form: the browser
// streams them from disk.
async function send_request(items, fields, on_progress, on_sent) {
  const form = new FormData();
  for (const [k, v] of Object.entries(fields)) form.append(k, v);
  for (const it of items) form.append('files', it.file, it.name);
  const data = await upload_form('api/images/ingest', form, { on_progress, on_sent, unanswered: 'the program did not answer' }).done;
  if (!Array.isArray(data?.results)) throw new ApiError(200, 'unexpected reply from the program');
  return data.results;
}

function item_of(file, path) {
  return { file, name: file.name, size: file.size, path: path || file.webkitRelativePath || file.name };
}

// Everything below a dropped folder; readEntries gives a directory in pieces until it gives none.
async function walk(entry, out, skipped) {
  if (entry.isFile) {
    try {
      const file = await new Promise((ok, fail) => entry.file(ok, fail));
      out.push(item_of(file, entry.fullPath.replace(/^\//, '')));
    } catch {
      skipped.push({ file: { name: entry.name, path: entry.fullPath.replace(/^\//, ''), size: 0 }, reason: 'could not be read' });
    }
    return;
  }
  if (!entry.isDirectory) return;
  const reader = entry.createReader();
  for (;;) {
    let chunk;
    try {
      chunk = await new Promise((ok, fail) => reader.readEntries(ok, fail));
    } catch {
      skipped.push({ file: { name: entry.name, path: entry.fullPath.replace(/^\//, ''), size: 0 }, reason: 'folder could not be read' });
      return;
    }
    if (!chunk.length) return;
    for (const child of chunk) await walk(child, out, skipped);
  }
}

async function dropped_items(dt) {
  // The entries must be taken while the drop event runs; the list is emptied afterwards.
  const entries = Array.from(dt.items || [])
    .filter((i) => i.kind === 'file')
    .map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null));
  if (!entries.length || entries.some((e) => !e)) return { items: Array.from(dt.files || [], (f) => item_of(f)), unreadable: [] };
  const items = [];
  const unreadable = [];
  for (const e of entries) await walk(e, items, unreadable);
  return { items, unreadable };
}

function choose(items, unreadable = []) {
  const sel = select_files(items);
  picked = { send: sel.send, skipped: [...unreadable, ...sel.skipped] };
  if (!run?.running) {
    run = null;
    draw();
  }
}

// --- drawing -------------------------------------------------------------------------------

const STATE_TEXT = { waiting: 'Waiting', sending: 'Sending', filing: 'Filing', filed: 'Filed', failed: 'Failed', skipped: 'Skipped', not_sent: 'Not sent' };

// Two cells, so that the table fits the narrow side column as well as a wide screen: the file with
// what became of it below, and the state in words.
function row_html(r, i) {
  const res = r.state === 'filed' ? r.result : null;
  // The stored path begins with the object's folder, so it names the object too.
  const detail = res ? `${res.imagetyp} → ${res.stored}` : r.message || '';
  return `<tr data-upload-row="${i}" data-state="${r.state}" data-name="${esc(r.name)}">
    <td class="up-file"><span class="up-name" title="${esc(r.path)}">${esc(r.path)}</span>${detail ? `<span class="up-detail">${esc(detail)}</span>` : ''}</td>
    <td class="up-state"><span class="up-badge">${STATE_TEXT[r.state]}</span></td></tr>`;
}

// Rows of the table: the running or last upload, else the selection waiting to be sent.
function rows() {
  if (run) return run.rows;
  if (!picked) return [];
  return [
    ...picked.send.map((f) => ({ name: f.name, path: f.path, state: 'waiting' })),
    ...picked.skipped.map((s) => ({ name: s.file.name, path: s.file.path || s.file.name, state: 'skipped', message: s.reason })),
  ];
}

function draw() {
  if (!view) return;
  const el = view.el;
  const running = !!run?.running;
  const n = picked?.send.length || 0;
  const bytes = (picked?.send || []).reduce((s, f) => s + f.size, 0);
  el.querySelector('[data-upload-start]').textContent = n ? `Upload ${n} frame${n === 1 ? '' : 's'}` : 'Upload';
  el.querySelector('[data-upload-start]').disabled = running || !n;
  const cancel = el.querySelector('[data-upload-cancel]');
  cancel.hidden = !running;
  cancel.disabled = !!run?.cancelled;
  cancel.textContent = run?.cancelled ? 'Stopping after this request…' : 'Cancel';
  for (const c of el.querySelectorAll('[data-upload-input], [data-upload-folder], [data-upload-frame], [data-upload-session]')) c.disabled = running;
  el.querySelector('[data-upload-drop]').classList.toggle('busy', running);

  const sel = el.querySelector('[data-upload-selection]');
  if (!picked) sel.textContent = 'No frames chosen.';
  else {
    const skipped = picked.skipped.length;
    sel.textContent =
      `${n} frame${n === 1 ? '' : 's'} (${bytes_text(bytes)}) ${run?.running ? 'chosen' : 'to upload'}` +
      (skipped ? `; ${skipped} other file${skipped === 1 ? '' : 's'} skipped` : '');
  }
  draw_progress();
  const list = rows();
  const table = el.querySelector('[data-upload-results]');
  table.hidden = !list.length;
  table.querySelector('tbody').innerHTML = list.map(row_html).join('');
}

function draw_progress() {
  if (!view) return;
  const el = view.el;
  const box = el.querySelector('[data-upload-status]');
  box.hidden = !run;
  if (!run) return;
  const bar = el.querySelector('[data-upload-progress]');
  const pct = percent(run.fraction);
  bar.value = pct;
  bar.setAttribute('aria-valuetext', `${pct} %`);
  el.querySelector('[data-upload-percent]').textContent = `${pct} %`;
  const sent = Math.round(run.fraction * run.total_bytes);
  let line = `${bytes_text(sent)} of ${bytes_text(run.total_bytes)}`;
  if (run.running) line += ` · request ${run.index + 1} of ${run.batches.length}` + (run.filing ? ' · filing…' : '');
  el.querySelector('[data-upload-bytes]').textContent = line;
  el.querySelector('[data-upload-summary]').textContent = run.summary || '';
}

function draw_row(i) {
  const tr = view?.el.querySelector(`[data-upload-row="${i}"]`);
  if (tr) tr.outerHTML = row_html(run.rows[i], i);
}

function set_row(i, patch) {
  Object.assign(run.rows[i], patch);
  draw_row(i);
}

// --- the upload -------------------------------------------------------------------------------

async function upload(ctx, fields) {
  const items = picked.send;
  const batches = plan_batches(items);
  const skipped = picked.skipped.map((s) => ({ name: s.file.name, path: s.file.path || s.file.name, state: 'skipped', message: s.reason }));
  run = {
    ctx,
    running: true,
    cancelled: false,
    batches,
    index: 0,
    filing: false,
    total_bytes: batches.reduce((s, b) => s + b.bytes, 0),
    done_bytes: 0,
    fraction: 0,
    filed: 0,
    failed: 0,
    summary: '',
    rows: [...items.map((f) => ({ name: f.name, path: f.path, state: 'waiting' })), ...skipped],
  };
  window.addEventListener('beforeunload', guard_unload);
  performance.mark('gw-upload-start');
  draw();
  announce(`Uploading ${items.length} frame${items.length === 1 ? '' : 's'}`);
  let first = 0;
  let error = '';
  for (; run.index < batches.length; run.index++) {
    if (run.cancelled) break;
    const batch = batches[run.index];
    const idx = batch.files.map((_, k) => first + k);
    for (const i of idx) run.rows[i].state = 'sending';
    for (const i of idx) draw_row(i);
    run.filing = false;
    draw_progress();
    const progress = (loaded, sent) => {
      const before = run.fraction;
      run.fraction = upload_fraction({ total: run.total_bytes, done: run.done_bytes, current: batch.bytes, loaded, sent });
      const m = milestone(before, run.fraction);
      if (m !== null && m < 100) announce(`Upload ${m} % sent`);
      draw_progress();
    };
    const sent = () => {
      run.filing = true;
      for (const i of idx) run.rows[i].state = 'filing';
      for (const i of idx) draw_row(i);
      draw_progress();
    };
    let results;
    try {
      results = await send_request(batch.files, fields, progress, sent);
    } catch (err) {
      error = err.message || String(err);
      for (const i of idx) set_row(i, { state: 'failed', message: error });
      run.failed += idx.length;
      first += idx.length;
      break;
    }
    let filed = 0;
    idx.forEach((i, k) => {
      const res = results[k];
      if (res?.ok) {
        filed++;
        set_row(i, { state: 'filed', result: res });
      } else set_row(i, { state: 'failed', message: res?.error || 'no result from the program' });
    });
    run.filed += filed;
    run.failed += idx.length - filed;
    run.done_bytes += batch.bytes;
    run.fraction = upload_fraction({ total: run.total_bytes, done: run.done_bytes });
    first += idx.length;
    draw_progress();
    if (filed) {
      try {
        run.ctx?.emit?.('frames-filed');
        view?.on_filed?.();
      } catch (err) {
        console.warn(err);
      }
    }
  }
  const not_sent = items.length - first;
  for (let i = first; i < items.length; i++) run.rows[i].state = 'not_sent';
  if (!run.cancelled && !error) run.fraction = 1;
  run.running = false;
  run.filing = false;
  run.summary = upload_summary({ total: items.length, filed: run.filed, failed: run.failed, not_sent, cancelled: run.cancelled, error });
  window.removeEventListener('beforeunload', guard_unload);
  performance.measure('gw-upload', 'gw-upload-start');
  // Frames that were not sent stay chosen, so that Upload sends them.
  const left = items.slice(first);
  picked = left.length ? { send: left, skipped: [] } : null;
  draw();
  announce(run.summary);
}

// --- the panel ------------------------------------------------------------------------------

export function mount_upload(el, ctx, { on_filed } = {}) {
  el.innerHTML = `<div class="upload" data-upload>
    <div class="up-drop" data-upload-drop>
      <p>Drop FITS frames or whole folders here, or</p>
      <label class="button"><input type="file" multiple accept=".fit,.fits" class="up-input" data-upload-input>Choose files…</label>
      <label class="button"><input type="file" webkitdirectory class="up-input" data-upload-folder>Choose a folder…</label>
      <p class="muted up-hint">Only .fit and .fits files are sent; each is filed by object, session and frame type.</p>
    </div>
    <div class="form-row">
      <label>Frame type <select data-upload-frame>${FRAME_CHOICES.map(([v, l]) => `<option value="${v}">${esc(l)}</option>`).join('')}</select></label>
      <label>Session name <input type="text" data-upload-session placeholder="worked out per night" autocomplete="off" aria-describedby="up-session-warning"></label>
    </div>
    <p class="up-warning" id="up-session-warning" data-upload-session-warning></p>
    <div class="form-row">
      <button type="button" class="primary" data-upload-start>Upload</button>
      <button type="button" data-upload-cancel hidden>Cancel</button>
      <span class="muted" data-upload-selection></span>
    </div>
    <div class="up-status" data-upload-status hidden>
      <div class="up-bar"><progress max="100" value="0" data-upload-progress aria-label="Upload progress"></progress><b class="num" data-upload-percent></b></div>
      <p class="muted num" data-upload-bytes></p>
      <p class="up-summary" data-upload-summary></p>
    </div>
    <div class="up-results-wrap" tabindex="0" role="region" aria-label="Result per file">
      <table class="up-results" data-upload-results hidden>
        <caption class="sr-only">Result per file</caption>
        <thead><tr><th scope="col">File</th><th scope="col">Result</th></tr></thead>
        <tbody></tbody>
      </table>
    </div>
  </div>`;
  const mine = { el, on_filed };
  view = mine;

  const session = el.querySelector('[data-upload-session]');
  const warn = () => {
    el.querySelector('[data-upload-session-warning]').textContent = check_session(session.value).warning;
  };
  session.addEventListener('input', warn);

  for (const sel of ['[data-upload-input]', '[data-upload-folder]']) {
    const input = el.querySelector(sel);
    input.addEventListener('change', () => {
      choose(Array.from(input.files, (f) => item_of(f)));
      input.value = '';
    });
  }

  // The whole panel takes drops: a file dropped just beside the zone would otherwise make the
  // browser open it in place of the program.
  const drop = el.querySelector('[data-upload-drop]');
  const has_files = (e) => Array.from(e.dataTransfer?.types || []).includes('Files');
  el.addEventListener('dragover', (e) => {
    if (!has_files(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = run?.running ? 'none' : 'copy';
    drop.classList.add('over');
  });
  el.addEventListener('dragleave', (e) => {
    if (!el.contains(e.relatedTarget)) drop.classList.remove('over');
  });
  el.addEventListener('drop', async (e) => {
    if (!has_files(e)) return;
    e.preventDefault();
    drop.classList.remove('over');
    if (run?.running) return;
    const got = await dropped_items(e.dataTransfer);
    if (view === mine) choose(got.items, got.unreadable);
  });

  el.querySelector('[data-upload-start]').addEventListener('click', () => {
    if (run?.running || !picked?.send.length) return;
    const s = check_session(session.value);
    const fields = { frame: frame_override(el.querySelector('[data-upload-frame]').value), session: s.session, run_id: new_run_id() };
    upload(ctx, fields).catch((err) => ctx?.fail?.(err));
  });
  el.querySelector('[data-upload-cancel]').addEventListener('click', () => {
    if (!run?.running || run.cancelled) return;
    // The request in flight is let finish: stopping between requests files what was sent.
    run.cancelled = true;
    announce('Cancelling after the current request');
    draw();
  });

  warn();
  draw();
  return () => {
    if (view === mine) view = null;
  };
}
