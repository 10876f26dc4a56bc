// Each site plans in its own time zone and behind its own horizon. DOM-free.
import { valid_zone } from './time.js';

// No panorama id starts with '-' (ids are safe tokens), so the night endpoints apply no horizon.
export const FLAT_HORIZON = '-';

export function active_site(state) {
  return (state?.sites || []).find((s) => s.id === state.active_site_id) || null;
}

// The site's own zone, else the `timezone` setting, else '' (the computer's zone).
export function planning_zone(state) {
  for (const tz of [active_site(state)?.timezone, state?.timezone]) if (tz && valid_zone(tz)) return tz;
  return '';
}

// The active site's panorama record, or null for a flat horizon.
export function site_panorama(state) {
  const pid = active_site(state)?.pano_id;
  return (pid && (state.panoramas || []).find((p) => p.id === pid)) || null;
}

// The settings that go with choosing a site: its horizon becomes the one in use.
export function site_choice(state, site_id) {
  const site = (state?.sites || []).find((s) => s.id === site_id);
  return { active_site_id: site_id, active_pano_id: site?.pano_id || '' };
}

// The body that stores a horizon on a site (the site endpoint takes the whole record).
export function site_with_horizon(site, pano_id) {
  return { name: site.name, lat: site.lat, lon: site.lon, elev: site.elev, timezone: site.timezone ?? null, pano_id: pano_id || null };
}
