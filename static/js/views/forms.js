// The site and rig forms, shared by Settings and the first-run setup.
import { post, put, del } from '../api.js';
import { esc, html, raw, render, $ } from '../dom.js';
import { fov_arcmin, image_scale, format_scale } from '../sizes.js';
import { CAMERAS, telescope_choices } from '../equipment.js';
import { valid_zone } from '../time.js';

function show_error(form, err, field = null) {
  const out = $('.field-error', form);
  out.textContent = err.message || String(err);
  field?.focus();
}

// The IANA zone names this engine knows, for a field's suggestions.
export function zone_options(id) {
  const zones = typeof Intl.supportedValuesOf === 'function' ? Intl.supportedValuesOf('timeZone') : [];
  return `<datalist id="${id}">${zones.map((z) => `<option value="${esc(z)}">`).join('')}</datalist>`;
}

// The browser's own zone: the default for a new site.
export const browser_zone = () => new Intl.DateTimeFormat().resolvedOptions().timeZone || '';

// A minus sign typed into a coordinate sets the toggle to S or W instead, visibly, so the field and
// the toggle never disagree.
function reconcile_sign(input, group) {
  const v = input.value.trim();
  if (!v.startsWith('-') && !v.startsWith('−')) return false;
  input.value = v.replace(/^[-−]\s*/, '');
  // A negative latitude is south, a negative longitude west.
  const buttons = [...group.querySelectorAll('button')];
  for (const b of buttons) b.setAttribute('aria-pressed', String(b === buttons[1]));
  return buttons[1].textContent;
}

// A site: latitude and longitude as positive numbers with N/S and E/W toggles, because a
// positive-west longitude is the commonest mistake; its own time zone and horizon.
export function site_form(host, { site = null, submit_label = 'Add site', panoramas = [], on_saved }) {
  const lat = site ? Math.abs(site.lat) : '';
  const lon = site ? Math.abs(site.lon) : '';
  const south = site && site.lat < 0;
  const west = site && site.lon < 0;
  const zone = site ? site.timezone || '' : browser_zone();
  render(
    host,
    html`<form class="site-form" novalidate>
      <div class="form-row"><label>Name <input name="name" required aria-required="true" value="${site ? site.name : ''}" placeholder="Back garden"></label></div>
      <div class="form-row">
        <label>Latitude <input name="lat" type="number" step="any" min="-90" max="90" required value="${lat}" aria-describedby="lat-hint"></label>°
        <span class="seg" role="group" aria-label="North or south" data-sign="lat">
          <button type="button" data-ns="N" aria-pressed="${!south}">N</button><button type="button" data-ns="S" aria-pressed="${!!south}">S</button>
        </span>
      </div>
      <div class="form-row">
        <label>Longitude <input name="lon" type="number" step="any" min="-180" max="180" required value="${lon}"></label>°
        <span class="seg" role="group" aria-label="East or west" data-sign="lon">
          <button type="button" data-ew="E" aria-pressed="${!west}">E</button><button type="button" data-ew="W" aria-pressed="${!!west}">W</button>
        </span>
      </div>
      <p class="faint sign-note" aria-live="polite"></p>
      <div class="form-row"><label>Elevation <input name="elev" type="number" step="1" value="${site ? site.elev : 0}"> m</label></div>
      <div class="form-row"><label>Time zone <input name="timezone" list="site-tz-list" value="${zone}" placeholder="the display zone" spellcheck="false" autocomplete="off"></label></div>
      ${raw(zone_options('site-tz-list'))}
      ${panoramas.length
        ? html`<div class="form-row"><label>Horizon <select name="pano_id"><option value="">Flat horizon</option>${raw(
            panoramas.map((p) => `<option value="${esc(p.id)}" ${site?.pano_id === p.id ? 'selected' : ''}>${esc(p.name)}</option>`).join(''),
          )}</select></label></div>`
        : ''}
      <p class="faint" id="lat-hint">Degrees with decimals; choose N/S and E/W with the buttons (west of Greenwich is W).</p>
      <div class="field-error" role="alert"></div>
      <div class="form-row"><button class="primary" type="submit">${submit_label}</button></div>
    </form>`,
  );
  const form = $('form', host);
  form.addEventListener('click', (e) => {
    const b = e.target.closest('[data-ns],[data-ew]');
    if (!b) return;
    for (const x of b.parentElement.children) x.setAttribute('aria-pressed', String(x === b));
  });
  form.addEventListener('input', (e) => {
    if (e.target.name !== 'lat' && e.target.name !== 'lon') return;
    const group = $(`[data-sign="${e.target.name}"]`, form);
    const now = reconcile_sign(e.target, group);
    if (now) $('.sign-note', form).textContent = `The minus sign was taken as ${now}: ${e.target.name === 'lat' ? 'latitude' : 'longitude'} ${e.target.value}° ${now}.`;
  });
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    for (const name of ['lat', 'lon']) reconcile_sign(form[name], $(`[data-sign="${name}"]`, form));
    const f = new FormData(form);
    const sign_lat = $('[data-ns="S"]', form).getAttribute('aria-pressed') === 'true' ? -1 : 1;
    const sign_lon = $('[data-ew="W"]', form).getAttribute('aria-pressed') === 'true' ? -1 : 1;
    const tz = String(f.get('timezone') || '').trim();
    const body = {
      name: String(f.get('name') || '').trim(),
      lat: sign_lat * Number(f.get('lat')),
      lon: sign_lon * Number(f.get('lon')),
      elev: Math.round(Number(f.get('elev') || 0)),
      timezone: tz || null,
    };
    if (form.pano_id) body.pano_id = form.pano_id.value || null;
    if (!body.name) return show_error(form, new Error('Give the site a name'), form.name);
    if (f.get('lat') === '' || f.get('lon') === '') return show_error(form, new Error('Enter latitude and longitude'));
    if (tz && !valid_zone(tz)) return show_error(form, new Error('Unknown time zone: use a name such as Europe/Berlin'), form.timezone);
    try {
      if (site) await put(`/api/sites/${site.id}`, body);
      const res = site ? { id: site.id } : await post('/api/sites', body);
      await on_saved(res.id, !!site);
    } catch (err) {
      show_error(form, err);
    }
  });
}

// A rig from a preset, from a camera and a telescope picked from the common ones, or by hand, with
// its field of view and image scale shown as it is typed. There is no update endpoint: editing adds
// the new rig, deletes the old one and reselects.
export function rig_form(host, { presets, rig = null, submit_label = 'Add rig', on_saved }) {
  const scopes = telescope_choices();
  const options = (list) => list.map((p, i) => `<option value="${i}">${esc(p.name)}</option>`).join('');
  render(
    host,
    html`<form class="rig-form" novalidate>
      <div class="form-row"><label>Preset <select name="preset"><option value="">By hand…</option>${raw(options(presets))}</select></label></div>
      <div class="form-row"><label>Camera <select name="camera"><option value="">Choose…</option>${raw(options(CAMERAS))}</select></label></div>
      <div class="form-row"><label>Telescope <select name="scope"><option value="">Choose…</option>${raw(options(scopes))}</select></label></div>
      <div class="form-row"><label>Name <input name="name" value="${rig ? rig.name : ''}" placeholder="Refractor + APS-C"></label></div>
      <div class="form-row">
        <label>Focal length <input name="focal_mm" type="number" step="any" min="0" value="${rig ? rig.focal_mm : ''}"> mm</label>
      </div>
      <div class="form-row">
        <label>Sensor <input name="sensor_w" type="number" step="any" min="0" value="${rig ? rig.sensor_w : ''}" aria-label="Sensor width in mm"></label>×
        <input name="sensor_h" type="number" step="any" min="0" value="${rig ? rig.sensor_h : ''}" aria-label="Sensor height in mm"> mm
      </div>
      <div class="form-row">
        <label>Pixel size <input name="pixel_um" type="number" step="any" min="0" max="100" value="${rig?.pixel_um ?? ''}" placeholder="optional"> µm</label>
      </div>
      <p>Field of view: <output class="fov-out" name="fov" aria-live="polite">—</output></p>
      <p>Image scale: <output class="fov-out" name="scale" aria-live="polite">—</output></p>
      <div class="field-error" role="alert"></div>
      <div class="form-row"><button class="primary" type="submit">${submit_label}</button></div>
    </form>`,
  );
  const form = $('form', host);
  const live = () => {
    const f = Number(form.focal_mm.value);
    const w = fov_arcmin(f, Number(form.sensor_w.value));
    const h = fov_arcmin(f, Number(form.sensor_h.value));
    form.fov.value = w && h ? `${w}′ × ${h}′ (${(w / 60).toFixed(2)}° × ${(h / 60).toFixed(2)}°)` : '—';
    const scale = image_scale(Number(form.pixel_um.value), f);
    form.scale.value = scale ? format_scale(scale) : '—';
  };
  // A name made from the picked camera and telescope follows further picks; a typed one stays.
  let made_name = '';
  const name_from_picks = () => {
    const cam = CAMERAS[Number(form.camera.value)];
    const scope = scopes[Number(form.scope.value)];
    const parts = [form.scope.value !== '' && scope?.name, form.camera.value !== '' && cam?.name.split(' (')[0]].filter(Boolean);
    if (!parts.length || (form.name.value.trim() && form.name.value !== made_name)) return;
    made_name = parts.join(' + ');
    form.name.value = made_name;
  };
  form.preset.addEventListener('change', () => {
    const p = presets[Number(form.preset.value)];
    if (!p || form.preset.value === '') return;
    form.name.value = p.name;
    form.focal_mm.value = p.focal_mm;
    form.sensor_w.value = p.sensor_w;
    form.sensor_h.value = p.sensor_h;
    live();
  });
  form.camera.addEventListener('change', () => {
    const c = CAMERAS[Number(form.camera.value)];
    if (!c || form.camera.value === '') return;
    form.sensor_w.value = c.sensor_w;
    form.sensor_h.value = c.sensor_h;
    form.pixel_um.value = c.pixel_um;
    name_from_picks();
    live();
  });
  form.scope.addEventListener('change', () => {
    const t = scopes[Number(form.scope.value)];
    if (!t || form.scope.value === '') return;
    form.focal_mm.value = t.focal_mm;
    name_from_picks();
    live();
  });
  form.addEventListener('input', live);
  live();
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const pixel = form.pixel_um.value.trim();
    const body = {
      name: form.name.value.trim(),
      focal_mm: Number(form.focal_mm.value),
      sensor_w: Number(form.sensor_w.value),
      sensor_h: Number(form.sensor_h.value),
      pixel_um: pixel === '' ? null : Number(pixel),
    };
    if (body.pixel_um !== null && !(body.pixel_um > 0 && body.pixel_um <= 100))
      return show_error(form, new Error('Pixel size must be a positive number of micrometres, at most 100'), form.pixel_um);
    try {
      const res = await post('/api/rigs', body);
      if (rig) await del(`/api/rigs/${rig.id}`);
      await on_saved(res.id, !!rig);
    } catch (err) {
      show_error(form, err);
    }
  });
}

// The image archive folder: typed, or chosen with a folder dialog. The desktop window offers its
// own (`window.pick_archive_dir`); a browser page asks the program to show the desktop's dialog,
// which says so when there is no desktop to show it on. A pick fills the field and fires
// `change`, so the caller handles typed and picked folders alike.
export function archive_field(host, { folder, id = 'archive-dir' }) {
  render(
    host,
    html`<div class="form-row archive-row">
        <label>Archive folder <input id="${id}" name="image_dir" value="${folder || ''}" spellcheck="false" autocomplete="off" aria-describedby="${id}-hint"></label>
        <button type="button" data-browse>Browse…</button>
      </div>
      <p class="faint" id="${id}-hint">Uploaded frames are filed here, in a folder per object, session and frame type. An empty field means the default folder.</p>
      <p class="pick-error" id="${id}-pick" role="status"></p>`,
  );
  const input = $(`#${id}`, host);
  const note = $(`#${id}-pick`, host);
  const browse = $('[data-browse]', host);
  browse.addEventListener('click', async () => {
    let dir = null;
    note.textContent = '';
    browse.disabled = true;
    try {
      const start = input.value.trim();
      if (typeof window.pick_archive_dir === 'function') dir = await window.pick_archive_dir(start);
      else dir = (await post('/api/pick-folder', { start: start || null }))?.path ?? null;
    } catch (err) {
      note.textContent = err.message || String(err);
    } finally {
      browse.disabled = false;
    }
    if (typeof dir !== 'string' || !dir) return; // cancelled
    input.value = dir;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  });
  return input;
}
