// Imaging sessions and archive totals. DOM-free.
//
// The library payload lists each object's sessions without their frames, so the interface puts
// frames into sessions itself by the server's rule: frames sorted by their local observation time,
// a gap of 12 hours or more starts a new session, frames without a readable date form one last
// undated session.

export const SESSION_GAP_S = 12 * 3600;
export const FRAME_TYPES = ['light', 'dark', 'flat', 'bias'];

function days_in_month(y, m) {
  return m === 2 ? (y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0) ? 29 : 28) : [31, 0, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1];
}

const ISO = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(?:([+-])(\d{2})(:?)(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)?$/;

// Seconds since 1970 of a date-time text: with an offset (Z counts as +00:00) as written,
// without one as the computer's local clock (daylight saving included); null when the text is
// no valid date (month 13, 30 February, other forms).
export function date_epoch(text) {
  if (typeof text !== 'string' || !text) return null;
  if (text.length === 19) {
    const t = fixed_epoch(text);
    if (t !== undefined) return t;
  }
  const m = ISO.exec(text.replace(/Z/g, '+00:00'));
  if (!m) return null;
  const [y, mo, d, hh = 0, mi = 0, ss = 0] = [1, 2, 3, 4, 5, 6].map((i) => (m[i] === undefined ? undefined : Number(m[i])));
  if (m[8] && m[12] !== undefined && !m[10]) return null; // "+HHMM:SS" is not a form
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || hh > 23 || mi > 59 || ss > 59) return null;
  const frac = m[7] ? Number(`0.${m[7].slice(0, 6)}`) : 0;
  if (m[8]) {
    const oh = Number(m[9]);
    const om = Number(m[11]);
    const os = m[12] ? Number(m[12]) : 0;
    if (om > 59 || os > 59 || oh * 3600 + om * 60 + os >= 86400) return null;
    const utc = new Date(0);
    utc.setUTCFullYear(y, mo - 1, d);
    utc.setUTCHours(hh, mi, ss, 0);
    return utc.getTime() / 1000 - (m[8] === '-' ? -1 : 1) * (oh * 3600 + om * 60 + os) + frac;
  }
  return local_hour(y, mo, d, hh) + mi * 60 + ss + frac;
}

// The stored form "YYYY-MM-DDTHH:MM:SS" without a regular expression (the common case, once per
// frame); undefined for anything else.
function num(text, at, n) {
  let v = 0;
  for (let k = at; k < at + n; k++) {
    const c = text.charCodeAt(k) - 48;
    if (c < 0 || c > 9) return -1;
    v = v * 10 + c;
  }
  return v;
}
function fixed_epoch(text) {
  if (text[4] !== '-' || text[7] !== '-' || text[10] !== 'T' || text[13] !== ':' || text[16] !== ':') return undefined;
  const y = num(text, 0, 4);
  const mo = num(text, 5, 2);
  const d = num(text, 8, 2);
  const hh = num(text, 11, 2);
  const mi = num(text, 14, 2);
  const ss = num(text, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || hh < 0 || mi < 0 || ss < 0) return undefined;
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || hh > 23 || mi > 59 || ss > 59) return null;
  return local_hour(y, mo, d, hh) + mi * 60 + ss;
}

// Seconds since 1970 of the start of a local hour. Zones change their offset on the hour, so the
// rest of the time is added as it stands; the cache spares a time-zone lookup per frame (a
// library holds tens of thousands of frames from a few hundred hours).
const hours = new Map();
function local_hour(y, mo, d, hh) {
  const key = ((y * 100 + mo) * 100 + d) * 100 + hh;
  let t = hours.get(key);
  if (t === undefined) {
    const local = new Date(2000, 0, 1);
    local.setFullYear(y, mo - 1, d);
    local.setHours(hh, 0, 0, 0);
    t = local.getTime() / 1000;
    if (hours.size > 200000) hours.clear();
    hours.set(key, t);
  }
  return t;
}

export const frame_type = (img) => img.imagetyp || 'light';
// A rejected frame stays listed but counts in no total, as on the server.
const exposure_of = (img) => (!img.rejected && typeof img.exposure === 'number' && Number.isFinite(img.exposure) ? img.exposure : 0);

function add_to(rollup, key, img) {
  const e = rollup[key] || (rollup[key] = { n: 0, exposure: 0 });
  e.n += 1;
  e.exposure += exposure_of(img);
}

function open_session(img) {
  return { start: img.date_obs, end: img.date_obs, n_images: 0, exposure: 0, types: {}, filters: {}, frames: [] };
}

function join(s, img) {
  s.n_images += 1;
  s.exposure += exposure_of(img);
  add_to(s.types, frame_type(img), img);
  add_to(s.filters, img.filter || '?', img);
  s.frames.push(img);
}

// The sessions of one object's frames, in the server's order (dated in time order, the undated
// one last), each with its `frames` in time order (equal times in their given order).
export function compute_sessions(images) {
  const dated = [];
  const undated = [];
  images.forEach((img, i) => {
    const t = date_epoch(img.date_obs);
    if (t === null) undated.push(img);
    else dated.push({ t, i, img });
  });
  // Frames mostly arrive in time order: sort only when they do not.
  let sorted = true;
  for (let k = 1; k < dated.length && sorted; k++) sorted = dated[k - 1].t <= dated[k].t;
  if (!sorted) dated.sort((a, b) => a.t - b.t || a.i - b.i);
  const sessions = [];
  let cur = null;
  let latest = 0;
  for (const { t, img } of dated) {
    if (!cur || !(t - latest < SESSION_GAP_S)) {
      cur = open_session(img);
      sessions.push(cur);
    }
    join(cur, img);
    cur.end = img.date_obs;
    latest = t;
  }
  if (undated.length) {
    const s = { start: null, end: null, n_images: 0, exposure: 0, undated: true, types: {}, filters: {}, frames: [] };
    for (const img of undated) join(s, img);
    sessions.push(s);
  }
  return sessions;
}

const pad = (n) => String(n).padStart(2, '0');

// Seconds as hours and minutes: "3 h 20 m", "45 m", "20 s" below a minute, "0 s" for nothing.
export function exposure_text(seconds) {
  const s = Number(seconds) || 0;
  if (s < 59.5) return `${Math.round(s)} s`;
  const total = Math.round(s / 60);
  const h = Math.floor(total / 60);
  return h ? `${h} h ${pad(total % 60)} m` : `${total} m`;
}

const PLURAL = { light: 'lights', dark: 'darks', flat: 'flats', bias: 'bias' };
const counted = (n, k) => `${n} ${n === 1 ? k : PLURAL[k] || k}`;

// "3 h 20 m lights, 20 darks, 15 flats, 30 bias": lights by exposure, the others by count, in
// that order, then any other frame type by count.
export function types_text(types) {
  if (!types) return '';
  const keys = [...FRAME_TYPES.filter((k) => types[k]), ...Object.keys(types).filter((k) => !FRAME_TYPES.includes(k))];
  return keys
    .map((k) => (k === 'light' ? `${exposure_text(types[k].exposure)} lights` : counted(types[k].n, k)))
    .join(', ');
}

// "L 2 h 00 m, Ha 1 h 30 m": filters with their exposure ("?" is the server's key for none).
export function filters_text(filters) {
  if (!filters) return '';
  return Object.entries(filters)
    .map(([k, v]) => `${k === '?' ? 'no filter' : k} ${exposure_text(v.exposure)}`)
    .join(', ');
}

// A camera clock reading as it stands, without the seconds: "2024-03-01 21:30".
export const clock_text = (date_obs) => (date_obs ? String(date_obs).replace('T', ' ').slice(0, 16) : '');

// The archive per catalogue object from GET /api/library/summary: object id -> { light, n, types,
// light_filters } with `light` the light exposure in seconds, `types` the frames and exposure by
// frame type and `light_filters` the light exposure by filter ("?" for none).
export function archive_by_object(summary) {
  const out = new Map();
  for (const [id, o] of Object.entries(summary?.objects || {})) {
    const types = o.types || {};
    out.set(id, { n: o.n_images || 0, types, light: types.light ? types.light.exposure : 0, light_filters: o.light_filters || {} });
  }
  return out;
}

// True when the archive holds at least one light frame of the object.
export const imaged = (entry) => !!(entry && entry.types.light && entry.types.light.n > 0);

// The folder below the archive that most of the frames share in their first `depth` path parts
// ("M31" or "M31/2024-03-01_2130"); null when no frame lies that deep.
export function common_folder(frames, depth) {
  const count = new Map();
  let best = null;
  for (const f of frames) {
    const parts = String(f.file || '').split('/');
    if (parts.length <= depth) continue;
    const key = parts.slice(0, depth).join('/');
    const n = (count.get(key) || 0) + 1;
    count.set(key, n);
    if (!best || n > count.get(best)) best = key;
  }
  return best;
}
