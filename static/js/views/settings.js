// Sites, rigs and preferences. Every preference is stored at once through the settings endpoint.
import { post, del } from '../api.js';
import { esc, html, raw, render, $, toast, ask } from '../dom.js';
import { site_form, rig_form, archive_field, zone_options } from './forms.js';
import { valid_zone } from '../time.js';
import { image_scale, format_scale } from '../sizes.js';
import { apply_theme } from '../app.js';

const BORTLE_HINT = (b) => 17 + 2 * b;

// ", 3.76 µm: 1.10″/px" for a rig with a pixel size.
function rig_scale(r) {
  const scale = image_scale(r.pixel_um, r.focal_mm);
  return scale ? `, ${r.pixel_um} µm: <span data-scale>${format_scale(scale)}</span>` : '';
}

export async function mount(root, ctx) {
  // Listeners live on this box, which goes away with the screen.
  const box = document.createElement('div');
  root.append(box);
  function paint() {
    const s = ctx.state;
    const f = s.filters || {};
    render(
      box,
      html`<section aria-labelledby="set-title">
        <div class="screen-head"><h1 id="set-title">Settings</h1></div>
        <div class="settings">
          <section class="panel" aria-labelledby="sites-title"><h2 id="sites-title">Observing sites</h2>
            <ul class="list">${raw(
              s.sites
                .map(
                  (x) =>
                    `<li><input type="radio" name="active-site" value="${x.id}" ${x.id === s.active_site_id ? 'checked' : ''} aria-label="Use ${esc(x.name)}">` +
                    `<span class="grow"><b>${esc(x.name || 'Site')}</b> <span class="muted">${Math.abs(x.lat)}° ${x.lat < 0 ? 'S' : 'N'}, ${Math.abs(x.lon)}° ${x.lon < 0 ? 'W' : 'E'}, ${x.elev} m, ${esc(x.timezone || 'display zone')}, ${esc(s.panoramas.find((p) => p.id === x.pano_id)?.name || 'flat horizon')}</span></span>` +
                    `<button type="button" data-edit-site="${x.id}">Edit</button><button type="button" class="danger" data-del-site="${x.id}" aria-label="Delete ${esc(x.name)}">Delete</button></li>`,
                )
                .join('') || '<li class="muted">No site yet.</li>',
            )}</ul>
            <h3 id="site-form-title">Add a site</h3><div id="site-form"></div>
          </section>
          <section class="panel" aria-labelledby="rigs-title"><h2 id="rigs-title">Rigs</h2>
            <ul class="list">${raw(
              s.rigs
                .map(
                  (r) =>
                    `<li><input type="radio" name="active-rig" value="${r.id}" ${r.id === s.active_rig_id ? 'checked' : ''} aria-label="Use ${esc(r.name)}">` +
                    `<span class="grow"><b>${esc(r.name || 'Rig')}</b> <span class="muted">${r.focal_mm} mm, ${r.sensor_w}×${r.sensor_h} mm: ${r.fov_w}′ × ${r.fov_h}′${rig_scale(r)}</span></span>` +
                    `<button type="button" data-edit-rig="${r.id}">Edit</button><button type="button" class="danger" data-del-rig="${r.id}" aria-label="Delete ${esc(r.name)}">Delete</button></li>`,
                )
                .join('') || '<li class="muted">No rig yet.</li>',
            )}</ul>
            <h3 id="rig-form-title">Add a rig</h3><div id="rig-form"></div>
          </section>
          <section class="panel" aria-labelledby="plan-title"><h2 id="plan-title">Planning</h2>
            <div class="form-row"><label>Sky (Bortle class) <select id="set-bortle">${raw(
              [1, 2, 3, 4, 5, 6, 7, 8, 9].map((b) => `<option value="${b}" ${b === s.bortle ? 'selected' : ''}>${b}</option>`).join(''),
            )}</select></label></div>
            <div class="form-row"><label>Minimum altitude <input id="set-minalt" type="number" min="0" max="80" step="1" value="${s.min_useful_alt}"></label>°
              <span class="faint" id="minalt-hint">suggested for Bortle ${s.bortle}: ${BORTLE_HINT(s.bortle)}°</span></div>
            <div class="form-row"><label><input type="checkbox" id="set-moon" ${raw(s.moon_aware ? 'checked' : '')}> Rank by Moon-free hours</label></div>
            <fieldset><legend>Filters you image with</legend>
              <label><input type="checkbox" data-filter="broadband" ${raw(f.broadband ? 'checked' : '')}> Broadband (L, RGB, OSC)</label><br>
              <label><input type="checkbox" data-filter="narrowband_ha" ${raw(f.narrowband_ha ? 'checked' : '')}> Hα / dual-band</label><br>
              <label><input type="checkbox" data-filter="narrowband_oiii" ${raw(f.narrowband_oiii ? 'checked' : '')}> OIII</label>
            </fieldset>
            <div class="form-row"><label><input type="checkbox" id="set-adv" ${raw(s.adv_mode ? 'checked' : '')}> Include the advanced catalogue (NGC/IC)</label></div>
            <div class="form-row"><label><input type="checkbox" id="set-weather" ${raw(s.weather_auto ? 'checked' : '')}> Clear-sky forecast</label>
              <span class="faint">asks an online weather service for the active site's cloud cover</span></div>
          </section>
          <section class="panel" aria-labelledby="arch-title"><h2 id="arch-title">Image archive</h2>
            <div id="archive-form"></div>
          </section>
          <section class="panel" aria-labelledby="look-title"><h2 id="look-title">Display</h2>
            <div class="form-row"><label>Theme <select id="set-theme">${raw(
              [['', 'Dark (default)'], ['red', 'Red night mode'], ['light', 'Light']].map(([v, l]) => `<option value="${v}" ${v === (s.theme === 'dark' ? '' : s.theme) ? 'selected' : ''}>${l}</option>`).join(''),
            )}</select></label></div>
            <div class="form-row"><label>Sizes in <select id="set-unit">${raw(
              [['arcmin', 'arcminutes'], ['arcsec', 'arcseconds'], ['deg', 'degrees']].map(([v, l]) => `<option value="${v}" ${v === s.size_unit ? 'selected' : ''}>${l}</option>`).join(''),
            )}</select></label></div>
            <div class="form-row"><label>Picture size <input id="set-edge" type="number" min="0" max="1000" step="10" value="${s.edge_space}"> px</label><span class="faint">0 hides pictures</span></div>
            <div class="form-row"><label>Display time zone <input id="set-tz" list="tz-list" value="${s.timezone}" placeholder="this computer's zone" aria-describedby="tz-hint"></label>
              <span class="field-error" id="tz-error"></span></div>
            <p class="faint" id="tz-hint">For sites without a time zone of their own.</p>
            ${raw(zone_options('tz-list'))}
          </section>
          <section class="panel" aria-labelledby="about-title"><h2 id="about-title">About</h2>
            <p>Gloamwick ${s.version}</p>
            <p class="faint">Advanced catalogue and position angles derived from OpenNGC (CC-BY-SA-4.0).</p>
            <button type="button" class="danger" id="quit">Quit Gloamwick</button>
          </section>
        </div>
      </section>`,
    );
    site_form($('#site-form', root), { panoramas: s.panoramas, on_saved: saved_site });
    rig_form($('#rig-form', root), { presets: s.rig_presets || [], on_saved: saved_rig });
    archive_field($('#archive-form', root), { folder: s.image_dir, id: 'set-imgdir' });
    root.dataset.ready = 'settings';
  }

  // A new site becomes the one planned for; an edit of the active site brings its new horizon.
  async function saved_site(id, edited) {
    ctx.forget_nights();
    await ctx.refresh_state();
    if (!edited || id === ctx.state.active_site_id) await ctx.save_settings({ active_site_id: id }, { quiet: true });
    toast('Site saved');
    paint();
    ctx.emit('settings', { active_site_id: ctx.state.active_site_id });
  }
  async function saved_rig(id, replaced) {
    if (replaced) await post('/api/settings', { active_rig_id: id });
    await ctx.refresh_state();
    toast('Rig saved');
    paint();
  }
  async function store(values, message = 'Saved') {
    try {
      await ctx.save_settings(values);
      toast(message);
    } catch (e) {
      ctx.fail(e);
    }
  }

  // The field then shows the folder in use as the state reports it (trimmed, or the default).
  async function store_archive(input) {
    const typed = input.value.trim();
    try {
      await ctx.save_settings({ image_dir: typed }, { quiet: true });
      await ctx.refresh_state();
      input.value = ctx.state.image_dir;
      toast(typed ? 'Archive folder saved' : 'Archive folder: back to the default');
    } catch (e) {
      ctx.fail(e);
    }
  }

  box.addEventListener('change', async (e) => {
    const t = e.target;
    if (t.name === 'active-site') {
      ctx.forget_nights();
      return store({ active_site_id: Number(t.value) });
    }
    if (t.name === 'active-rig') return store({ active_rig_id: Number(t.value) });
    if (t.id === 'set-bortle') {
      const b = Number(t.value);
      $('#minalt-hint', root).textContent = `suggested for Bortle ${b}: ${BORTLE_HINT(b)}°`;
      return store({ bortle: b });
    }
    if (t.id === 'set-minalt' && t.value !== '') return store({ min_useful_alt: Number(t.value) });
    if (t.id === 'set-moon') return store({ moon_aware: t.checked });
    if (t.id === 'set-weather') return store({ weather_auto: t.checked });
    if (t.dataset.filter) {
      const filters = {};
      for (const c of root.querySelectorAll('[data-filter]')) filters[c.dataset.filter] = c.checked;
      return store({ filters });
    }
    if (t.id === 'set-adv') {
      ctx.forget_nights();
      ctx.forget_catalog();
      return store({ adv_mode: t.checked });
    }
    if (t.id === 'set-theme') {
      apply_theme(t.value);
      return store({ theme: t.value });
    }
    if (t.id === 'set-imgdir') return store_archive(t);
    if (t.id === 'set-unit') return store({ size_unit: t.value });
    if (t.id === 'set-edge') return store({ edge_space: Math.round(Number(t.value) || 0) });
    if (t.id === 'set-tz') {
      const tz = t.value.trim();
      if (tz && !valid_zone(tz)) {
        $('#tz-error', root).textContent = 'Unknown time zone: use a name such as Europe/Berlin';
        return;
      }
      $('#tz-error', root).textContent = '';
      ctx.forget_nights();
      return store({ timezone: tz });
    }
  });
  box.addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    try {
      if (b.dataset.delSite) {
        if (!(await ask('Delete this site?', { ok: 'Delete', danger: true }))) return;
        await del(`/api/sites/${b.dataset.delSite}`);
        ctx.forget_nights();
        await ctx.refresh_state();
        paint();
      } else if (b.dataset.delRig) {
        if (!(await ask('Delete this rig?', { ok: 'Delete', danger: true }))) return;
        await del(`/api/rigs/${b.dataset.delRig}`);
        await ctx.refresh_state();
        paint();
      } else if (b.dataset.editSite) {
        const site = ctx.state.sites.find((x) => x.id === Number(b.dataset.editSite));
        $('#site-form-title', root).textContent = `Edit ${site.name}`;
        site_form($('#site-form', root), { site, panoramas: ctx.state.panoramas, submit_label: 'Save site', on_saved: saved_site });
        $('#site-form input', root).focus();
      } else if (b.dataset.editRig) {
        const rig = ctx.state.rigs.find((x) => x.id === Number(b.dataset.editRig));
        $('#rig-form-title', root).textContent = `Edit ${rig.name}`;
        rig_form($('#rig-form', root), { presets: ctx.state.rig_presets || [], rig, submit_label: 'Save rig', on_saved: saved_rig });
        $('#rig-form input', root).focus();
      } else if (b.id === 'quit') {
        await post('/api/shutdown');
        document.body.innerHTML =
          '<main class="stopped"><div><h1>Gloamwick has stopped</h1><p>You can close this window. Start Gloamwick again to plan another night.</p></div></main>';
      }
    } catch (err) {
      ctx.fail(err);
    }
  });
  paint();
}
