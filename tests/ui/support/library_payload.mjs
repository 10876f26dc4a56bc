// A made-up library listing in the form the library screen asks for (each session with its
// frames), for the journeys and the benchmark that need more frames than ingesting would allow.
// Every object is unresolved; a night's frames come one a minute from 20:00 UTC, nights two days
// apart, each night one session.

const pad = (n) => String(n).padStart(2, '0');

// Frame counts and exposure by frame type and by filter, as the listing rolls them up.
function rollups(images) {
  const types = {};
  const filters = {};
  for (const f of images) {
    (types[f.imagetyp] ??= { n: 0, exposure: 0 }).n++;
    types[f.imagetyp].exposure += f.exposure;
    (filters[f.filter] ??= { n: 0, exposure: 0 }).n++;
    filters[f.filter].exposure += f.exposure;
  }
  return { types, filters };
}

// groups: [{ name, n, per_session }]; frame(i) gives the frame's filter, type and telescope
// (defaults: L, light, "Scope"). Frames are 60 s each.
export function library_payload(groups, frame = () => ({})) {
  const objects = [];
  let id = 0;
  for (const { name, n, per_session } of groups) {
    const images = [];
    for (let i = 0; i < n; i++) {
      const t = new Date(Date.UTC(2024, 0, 1 + Math.floor(i / per_session) * 2, 20) + (i % per_session) * 60000);
      const date_obs = `${t.getUTCFullYear()}-${pad(t.getUTCMonth() + 1)}-${pad(t.getUTCDate())}T${pad(t.getUTCHours())}:${pad(t.getUTCMinutes())}:00`;
      const { filter = 'L', imagetyp = 'light', telescope = 'Scope' } = frame(i);
      const session = `${date_obs.slice(0, 10)}_2000`;
      images.push({ id: ++id, file: `${name}/${session}/${imagetyp}s/frame_${String(i).padStart(5, '0')}.fits`, orig_name: `frame_${i}.fits`, object_id: null, object_name: name, otype: null, ra_hours: null, dec_deg: null, exposure: 60, date_obs, filter, telescope, imagetyp, ingested_at: '2024-06-01T10:00:00' });
    }
    const sessions = [];
    for (let at = 0; at < n; at += per_session) {
      const night = images.slice(at, at + per_session);
      sessions.push({ start: night[0].date_obs, end: night.at(-1).date_obs, n_images: night.length, exposure: night.length * 60, ...rollups(night), frames: night.map((_, k) => at + k) });
    }
    objects.push({ object_id: null, name, designation: '', otype: null, size_am: null, ra_hours: null, dec_deg: null, n_images: n, total_exposure: n * 60, ...rollups(images), first: images[0].date_obs, last: images.at(-1).date_obs, images, sessions, n_sessions: sessions.length });
  }
  return { image_dir: '/archive', total_images: id, total_exposure: id * 60, objects };
}
