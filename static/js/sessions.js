// Texts of imaging sessions and archive totals, and the archive per object. DOM-free: the
// sessions themselves, with their frames, come from the server.

const FRAME_TYPES = ['light', 'dark', 'flat', 'bias'];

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
