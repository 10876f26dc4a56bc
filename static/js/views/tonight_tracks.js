// Tracks of the advanced catalogue for Tonight: those objects arrive as coordinates only, so their
// altitude, azimuth and horizon ceiling are computed by track workers on the night's time grid.
import { get } from '../api.js';

// Track workers live as long as the page: starting one costs a module fetch and compile.
export const WORKERS = Math.max(1, Math.min(4, navigator.hardwareConcurrency || 2));
const pool = [];
let job_seq = 0;
export function track_workers(count) {
  while (pool.length < count) pool.push(new Worker(new URL('../track_worker.js', import.meta.url), { type: 'module' }));
  return pool.slice(0, count);
}
function run_job(worker, message) {
  const job = ++job_seq;
  return new Promise((resolve, reject) => {
    const done = (ev) => {
      if (ev.data.job !== job) return;
      worker.removeEventListener('message', done);
      resolve(ev.data);
    };
    worker.addEventListener('message', done);
    worker.onerror = (ev) => reject(new Error(ev.message || 'track worker failed'));
    worker.postMessage({ ...message, job });
  });
}

// Entries for the advanced objects `adv` of `night`, on the grid of `nctx`; `pano` is the active
// horizon (or null) and `meta` the catalogue by id.
export async function advanced_tracks(adv, { pano, night, nctx, meta }) {
  let profile = [];
  let profile_top = [];
  if (pano) {
    const full = (await get('/api/panoramas')).find((p) => p.id === pano.id);
    if (full) {
      profile = full.profile || [];
      profile_top = full.profile_top || [];
    }
  }
  // One worker per core (at most four), each on a slice of the objects.
  const count = Math.max(1, Math.min(WORKERS, Math.ceil(adv.length / 1000)));
  const size = Math.ceil(adv.length / count);
  const workers = track_workers(count);
  performance.mark('gw-worker-start');
  const parts = await Promise.all(
    workers.map((w, j) =>
      run_job(w, {
        objects: adv.slice(j * size, (j + 1) * size).map((o) => ({ ra_hours: o.ra_hours, dec_deg: o.dec_deg })),
        times: nctx.times,
        lat: night.site.lat,
        lon: night.site.lon,
        profile,
        profile_top,
      }),
    ),
  );
  performance.mark('gw-worker-end');
  performance.measure('gw-worker', 'gw-worker-start', 'gw-worker-end');
  return adv.map((o, idx) => {
    const result = parts[Math.floor(idx / size)];
    const k = idx % size;
    const n = result.n;
    const alt = result.alt.subarray(k * n, (k + 1) * n);
    const m = meta.get(o.id) || { id: o.id, otype: o.otype, vmag: o.vmag, popularity: o.popularity };
    return {
      id: o.id,
      alt,
      az: result.az.subarray(k * n, (k + 1) * n),
      ceil: result.ceil.subarray(k * n, (k + 1) * n),
      ceil_top: result.ceil_top ? result.ceil_top.subarray(k * n, (k + 1) * n) : null,
      max_i: result.max_i[k],
      max_alt: alt[result.max_i[k]],
      m,
      otype: o.otype,
      popularity: o.popularity || 0,
      adv: true,
    };
  });
}
