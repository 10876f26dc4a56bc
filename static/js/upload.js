// Uploading frames into the archive, without the DOM: which files are sent, how they are split into
// requests, the session-name and run-id rules the server applies, byte progress over a whole upload
// and the import history's runs.

export const MAX_FILES_PER_REQUEST = 24;
// The server refuses a frame above 1 GiB; such a file is not worth sending at all.
export const MAX_FRAME_BYTES = 1024 * 1048576;
export const FRAME_TYPES = ['light', 'bias', 'dark', 'flat'];

// The forms the server accepts; anything else it ignores without an error.
export const SESSION_NAME_RE = /^[A-Za-z0-9][A-Za-z0-9 _-]{0,39}$/;
export const RUN_ID_RE = /^[A-Za-z0-9-]{8,64}$/;

export const SESSION_WARNING =
  'Session names are 1-40 letters, digits, spaces, _ or -, beginning with a letter or digit; ' +
  'this one will be ignored and sessions worked out per night';

export const REASONS = {
  not_fits: 'not a .fit/.fits file',
  hidden: 'hidden file',
  hidden_folder: 'in a hidden folder',
  too_large: `file too large (max ${MAX_FRAME_BYTES / 1048576} MB)`,
};

// The server strips Unicode white space (not only ASCII) from both ends of its text fields.
const EDGE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;
export const strip = (text) => String(text ?? '').replace(EDGE_SPACE, '');

// The last component of a name, with slash and backslash both separators, as the server reads it.
export const base_name = (name) => String(name ?? '').split(/[\\/]/).pop();

// An explicit session name: { session: what to send ('' for none), warning: text or '' }.
export function check_session(text) {
  const s = strip(text);
  if (!s) return { session: '', warning: '' };
  if (SESSION_NAME_RE.test(s)) return { session: s, warning: '' };
  return { session: '', warning: SESSION_WARNING };
}

export const run_id_ok = (id) => RUN_ID_RE.test(strip(id));

// A frame-type override the server honours, or '' (each frame's own IMAGETYP decides).
export function frame_override(value) {
  const v = strip(value).toLowerCase();
  return FRAME_TYPES.includes(v) ? v : '';
}

// A version 4 UUID; crypto.randomUUID where the engine has it, else from getRandomValues.
export function new_run_id(c = globalThis.crypto) {
  if (typeof c.randomUUID === 'function') return c.randomUUID();
  const b = c.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// Why a file is not sent, or '' when it is. `f` has `name`, `size` and optionally `path` (the
// file's path below the folder chosen or dropped).
export function skip_reason(f) {
  const name = base_name(f.name);
  if (name.startsWith('.')) return REASONS.hidden;
  const dirs = String(f.path || '').split(/[\\/]/).slice(0, -1);
  if (dirs.some((d) => d.startsWith('.'))) return REASONS.hidden_folder;
  if (!/\.fits?$/i.test(name)) return REASONS.not_fits;
  if (f.size > MAX_FRAME_BYTES) return REASONS.too_large;
  return '';
}

const by_path = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

// Splits a selection into the frames to send, by path with numbers in numeric order (cameras number
// frames in time order, and the session of a frame is worked out from the ones filed before it),
// and the other files, each with its reason.
export function select_files(files) {
  const send = [];
  const skipped = [];
  for (const f of files) {
    const reason = skip_reason(f);
    if (reason) skipped.push({ file: f, reason });
    else send.push(f);
  }
  send.sort((a, b) => by_path.compare(a.path || a.name, b.path || b.name));
  return { send, skipped };
}

// Requests of at most `max` files, in order, each with its bytes.
export function plan_batches(files, max = MAX_FILES_PER_REQUEST) {
  const out = [];
  for (let i = 0; i < files.length; i += max) {
    const part = files.slice(i, i + max);
    out.push({ files: part, bytes: part.reduce((s, f) => s + (f.size || 0), 0) });
  }
  return out;
}

// Fraction of the whole upload sent, 0..1: the bytes of finished requests plus the share of the
// request in flight. `loaded` and `sent` come from its upload progress events and count the whole
// form (boundaries and text fields too), so they only give the share of that request's frames.
export function upload_fraction({ total, done, current = 0, loaded = 0, sent = 0 }) {
  if (!(total > 0)) return 0;
  const share = sent > 0 ? Math.min(1, Math.max(0, loaded / sent)) : 0;
  return Math.min(1, Math.max(0, (done + current * share) / total));
}

// Whole percent for display: 100 only when everything is sent.
export const percent = (fraction) => Math.floor(fraction * 100 + 1e-9);

// The highest milestone (every `step` percent) passed when progress moves from `before` to
// `after`, or null: a screen reader hears a few steps, not every event.
export function milestone(before, after, step = 25) {
  const a = Math.floor(percent(before) / step);
  const b = Math.floor(percent(after) / step);
  return b > a && b > 0 ? b * step : null;
}

const frames = (n) => `${n} frame${n === 1 ? '' : 's'}`;

// One line for the end of an upload: "Cancelled: 24 of 30 frames filed, 6 not sent".
export function upload_summary({ total, filed, failed = 0, not_sent = 0, cancelled = false, error = '' }) {
  const head = cancelled ? 'Cancelled' : error ? 'Stopped' : 'Done';
  let text = `${head}: ${filed} of ${frames(total)} filed`;
  if (failed) text += `, ${failed} failed`;
  if (not_sent) text += `, ${not_sent} not sent`;
  if (error && !cancelled) text += ` (${error})`;
  return text;
}

export function bytes_text(n) {
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
  if (n < 1073741824) return `${(n / 1048576).toFixed(1)} MB`;
  return `${(n / 1073741824).toFixed(2)} GB`;
}

// Exposure in seconds as "45 s", "12 m 30 s" or "3 h 05 m".
export function exposure_text(seconds) {
  const s = Number(seconds) || 0;
  if (s < 60) return `${Math.round(s * 10) / 10} s`;
  const whole = Math.round(s);
  if (whole < 3600) {
    const m = Math.floor(whole / 60);
    const r = whole % 60;
    return r ? `${m} m ${String(r).padStart(2, '0')} s` : `${m} m`;
  }
  const mins = Math.round(s / 60);
  return `${Math.floor(mins / 60)} h ${String(mins % 60).padStart(2, '0')} m`;
}

// The import history (newest batch first) as runs: the batches of one upload action, which share a
// run id, together; a batch without a run id alone. Runs come newest first, their batches in the
// order the upload filed them.
export function group_runs(batches) {
  const runs = [];
  const by_id = new Map();
  for (const b of batches) {
    const id = b.run_id || null;
    let run = id !== null ? by_id.get(id) : undefined;
    if (!run) {
      run = { run_id: id, batches: [], n_files: 0, total_exposure: 0, created_at: b.created_at };
      runs.push(run);
      if (id !== null) by_id.set(id, run);
    }
    run.batches.push(b);
    run.n_files += Number(b.n_files) || 0;
    run.total_exposure += Number(b.total_exposure) || 0;
    if (b.created_at && (!run.created_at || b.created_at < run.created_at)) run.created_at = b.created_at;
  }
  for (const run of runs) run.batches.sort((a, b) => a.id - b.id);
  return runs;
}
