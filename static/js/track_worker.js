// Tracks of the advanced catalogue, computed off the page's thread on the night payload's grid
// with the planner's own altitude formula, and the horizon values met along them.
import { tracks_for, floor_mod } from './sky.js';

function lookup(profile, az, none) {
  if (!profile || profile.length !== 720) return none;
  const v = profile[Math.min(719, Math.floor(floor_mod(az, 360) / 0.5))];
  return v === null || v === undefined ? none : v;
}

self.onmessage = (ev) => {
  const { job, objects, times, lat, lon, profile, profile_top } = ev.data;
  const t0 = performance.now();
  const n = times.length;
  const usable_objects = objects.map((o) =>
    Number.isFinite(o.ra_hours) && Number.isFinite(o.dec_deg) ? o : { ra_hours: 0, dec_deg: -90, missing: true },
  );
  const { alt, az } = tracks_for(usable_objects, times, lat, lon);
  const ceil = new Float32Array(alt.length);
  const has_top = Array.isArray(profile_top) && profile_top.length === 720;
  const ceil_top = has_top ? new Float32Array(alt.length) : null;
  const max_i = new Int32Array(objects.length);
  for (let k = 0; k < objects.length; k++) {
    let best = -Infinity;
    for (let i = 0; i < n; i++) {
      const j = k * n + i;
      if (usable_objects[k].missing) alt[j] = -90;
      ceil[j] = lookup(profile, az[j], -90);
      if (has_top) ceil_top[j] = lookup(profile_top, az[j], 90);
      if (alt[j] > best) {
        best = alt[j];
        max_i[k] = i;
      }
    }
  }
  const buffers = [alt.buffer, az.buffer, ceil.buffer, max_i.buffer];
  if (ceil_top) buffers.push(ceil_top.buffer);
  self.postMessage({ job, n, alt, az, ceil, ceil_top, max_i, ms: performance.now() - t0 }, buffers);
};
