// Horizon panoramas: upload, calibrate, paint what blocks the sky, and save the two profiles.
import { get, post, put, del, request } from '../api.js';
import { esc, html, raw, render, $, css_var, toast, announce, download_text, ask } from '../dom.js';
import {
  profiles,
  rasterize,
  alt_of_y,
  y_of_alt,
  x_of_az,
  az_of_x,
  offset_for_north,
  edges_for_level,
  parse_horizon_text,
  horizon_text,
  track_on_photo,
  STROKE_VERSION,
  PROFILE_BINS,
  BIN_DEG,
} from '../horizon.js';
import { display_name } from '../types.js';
import { hhmm, parse_utc } from '../time.js';

const TOOLS = [
  ['skyline', 'Skyline', 'Click points along the skyline; double-click or Enter to finish. Blocks below.'],
  ['overhang', 'Overhang', 'Click points along a roof or branches; double-click or Enter to finish. Blocks above.'],
  ['brush', 'Brush', 'Drag to paint.'],
  ['erase', 'Eraser', 'Drag to erase.'],
  ['rect', 'Rectangle', 'Drag a rectangle.'],
  ['north', 'Click north', 'Click the point of the photo that faces north.'],
  ['level', 'Click 0° horizon', 'Click the height of the true horizon (altitude 0°).'],
];

async function list_view(root, ctx) {
  const panos = await get('/api/panoramas');
  render(
    root,
    html`<section aria-labelledby="hz-title">
      <div class="screen-head"><h1 id="hz-title">Horizon</h1><span class="sub">Paint what blocks your sky on a panorama photo.</span></div>
      <form class="panel toolbar" id="upload-form">
        <label>Panorama photo (JPG, PNG or WebP, up to 60 MB) <input type="file" id="pano-file" name="file" accept=".jpg,.jpeg,.png,.webp,image/jpeg,image/png,image/webp"></label>
        <button class="primary" type="submit">Upload</button>
        <span class="field-error" id="upload-error" role="alert"></span>
      </form>
      <div class="pano-list">${raw(
        panos
          .map(
            (p) => `<article class="panel pano-card" aria-label="${esc(p.name)}">
          <img src="api/panorama/${encodeURIComponent(p.id)}/image" alt="" loading="lazy">
          <div class="row"><b>${esc(p.name)}</b>${p.active ? ' <span class="tag">in use</span>' : ''}</div>
          <div class="row"><a class="button" href="#/horizon/${encodeURIComponent(p.id)}">Edit</a>
            <button type="button" data-activate="${esc(p.id)}" ${p.active ? 'disabled' : ''}>Use</button>
            <button type="button" class="danger" data-delete="${esc(p.id)}" aria-label="Delete ${esc(p.name)}">Delete</button></div>
        </article>`,
          )
          .join('') || '<p class="muted">No panorama yet. Take a photo of your horizon, as wide as you like, and upload it here.</p>',
      )}</div>
      ${panos.some((p) => p.active) ? html`<p><button type="button" id="flat">Plan with a flat horizon</button></p>` : ''}
    </section>`,
  );
  $('#upload-form', root).addEventListener('submit', async (e) => {
    e.preventDefault();
    const file = $('#pano-file', root).files[0];
    if (!file) return;
    const fd = new FormData();
    fd.append('file', file);
    try {
      const res = await request('POST', '/api/panorama', fd);
      await ctx.refresh_state();
      ctx.go(`#/horizon/${encodeURIComponent(res.id)}`);
    } catch (err) {
      $('#upload-error', root).textContent = err.message;
    }
  });
  root.querySelector('section').addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    try {
      if (b.dataset.activate) await ctx.save_settings({ active_pano_id: b.dataset.activate });
      else if (b.dataset.delete) {
        if (!(await ask('Delete this panorama and its painted horizon?', { ok: 'Delete', danger: true }))) return;
        await del(`/api/panorama/${encodeURIComponent(b.dataset.delete)}`);
      }
      else if (b.id === 'flat') await ctx.save_settings({ active_pano_id: '' });
      else return;
      ctx.forget_nights();
      await ctx.refresh_state();
      await list_view(root, ctx);
    } catch (err) {
      ctx.fail(err);
    }
  });
  root.dataset.ready = 'horizon';
}

export async function mount(root, ctx, pid) {
  if (!pid) return list_view(root, ctx);
  const rec = (await get('/api/panoramas')).find((p) => p.id === pid);
  if (!rec) {
    render(root, html`<h1>Horizon</h1><p class="muted">No such panorama. <a href="#/horizon">All panoramas</a></p>`);
    root.dataset.ready = 'horizon';
    return;
  }
  const cal = { az_offset: rec.az_offset ?? 0, fov: rec.fov ?? 360, alt_top: rec.alt_top ?? 60, alt_bottom: rec.alt_bottom ?? 0 };
  let mode = rec.paint_mode || 'obstacle';
  let strokes = Array.isArray(rec.strokes) ? rec.strokes.filter((s) => s && typeof s === 'object') : [];
  let tool = 'skyline';
  let current = null;
  let brush = 0.03;
  let prof = profiles(strokes, cal, mode);
  let dirty = false;
  let scrub = null;

  render(
    root,
    html`<section aria-labelledby="ed-title">
      <div class="screen-head"><a class="button" href="#/horizon">‹ Panoramas</a><h1 id="ed-title">${rec.name}</h1>
        <span class="sub" id="ed-status" role="status"></span>
        <div class="actions"><button type="button" id="ed-activate">Use this horizon</button><button type="button" class="primary" id="ed-save">Save</button></div></div>
      <div class="tools" role="toolbar" aria-label="Painting tools">${raw(
        TOOLS.map(([k, l, hint]) => `<button type="button" data-tool="${k}" aria-pressed="${k === tool}" title="${esc(hint)}">${esc(l)}</button>`).join(''),
      )}<button type="button" id="ed-undo" title="Undo (Ctrl+Z)">Undo</button>
        <label>Brush <input type="range" id="ed-brush" min="0.005" max="0.15" step="0.005" value="${brush}"></label>
        <label>Paint <select id="ed-mode"><option value="obstacle" ${mode === 'obstacle' ? 'selected' : ''}>obstacles</option><option value="sky" ${mode === 'sky' ? 'selected' : ''}>open sky</option></select></label>
      </div>
      <p class="faint" id="ed-hint"></p>
      <div class="editor">
        <div class="stack">
          <div class="photo-wrap" id="photo-wrap"><canvas class="photo-canvas" id="photo" role="img" aria-label="Panorama photo with the painted horizon" aria-describedby="ed-summary"></canvas><canvas class="overlay" id="paint" aria-hidden="true"></canvas></div>
          <p class="muted" id="ed-summary"></p>
          <div class="panel"><h2>Track over the photo</h2>
            <div class="form-row"><label>Object <input id="scrub-obj" list="scrub-list" placeholder="M42"></label><datalist id="scrub-list"></datalist>
              <input type="range" id="scrub" min="0" max="0" value="0" aria-label="Time of night" style="flex:1"><output id="scrub-out"></output></div></div>
        </div>
        <form class="side-form panel" id="ed-form" onsubmit="return false">
          <label>Name <input name="name" value="${rec.name}"></label>
          <h3>Calibration</h3>
          <div class="grid2">
            <label>Azimuth at left edge <input name="az_offset" type="number" step="0.1" value="${cal.az_offset}"></label>
            <label>Azimuth span <input name="fov" type="number" step="0.1" min="1" max="360" value="${cal.fov}"></label>
            <label>Altitude at top <input name="alt_top" type="number" step="0.1" value="${cal.alt_top}"></label>
            <label>Altitude at bottom <input name="alt_bottom" type="number" step="0.1" value="${cal.alt_bottom}"></label>
          </div>
          <h3>By numbers</h3>
          <div class="grid2">
            <label>What <select name="n_kind"><option value="block">block below</option><option value="cover">cover above</option></select></label>
            <label>Altitude ° <input name="n_alt" type="number" step="0.5" value="20"></label>
            <label>From azimuth <input name="n_az0" type="number" step="1" value="120"></label>
            <label>To azimuth <input name="n_az1" type="number" step="1" value="200"></label>
          </div>
          <button type="button" id="n-add">Add to the horizon</button>
          <h3>Horizon file</h3>
          <label>Import ("azimuth altitude" per line) <input type="file" id="ed-import" accept=".txt,.hrz,.csv,.hzn,text/plain"></label>
          <button type="button" id="ed-export">Export horizon file</button>
          <h3>Panorama</h3>
          <button type="button" class="danger" id="ed-delete">Delete panorama</button>
        </form>
      </div>
    </section>`,
  );
  const photo = $('#photo', root);
  const paint = $('#paint', root);
  const img = new Image();
  img.src = `api/panorama/${encodeURIComponent(pid)}/image?v=${Date.now()}`;
  await img.decode().catch(() => {});
  let W = 0;
  let H = 0;

  function layout() {
    const wrap = $('#photo-wrap', root);
    const iw = img.naturalWidth || 1200;
    const ih = img.naturalHeight || 300;
    W = Math.max(300, wrap.clientWidth - 2);
    H = Math.round((W * ih) / iw);
    if (H > 460) {
      H = 460;
      W = Math.round((H * iw) / ih);
    }
    for (const c of [photo, paint]) {
      c.width = W;
      c.height = H;
      c.style.width = `${W}px`;
      c.style.height = `${H}px`;
    }
    const g = photo.getContext('2d');
    if (img.naturalWidth) g.drawImage(img, 0, 0, W, H);
    else {
      g.fillStyle = css_var('--bg-sunken');
      g.fillRect(0, 0, W, H);
    }
    draw();
  }

  function mask_path(g) {
    const { mask, C, R } = rasterize(strokes, cal, mode);
    g.fillStyle = css_var('--mask-block');
    const cw = W / C;
    const rh = H / R;
    for (let c = 0; c < C; c++) {
      let r = 0;
      while (r < R) {
        if (mask[r * C + c]) {
          const r0 = r;
          while (r < R && mask[r * C + c]) r++;
          g.fillRect(c * cw, r0 * rh, cw + 0.5, (r - r0) * rh);
        } else r++;
      }
    }
  }

  function draw() {
    const g = paint.getContext('2d');
    g.clearRect(0, 0, W, H);
    mask_path(g);
    // The saved-to-be obstruction profile, drawn back onto the photo.
    const line = css_var('--mask-line');
    g.strokeStyle = line;
    g.lineWidth = 1.5;
    if (prof.profile.length) {
      g.beginPath();
      let pen = false;
      for (let i = 0; i < PROFILE_BINS; i++) {
        const xn = x_of_az(i * BIN_DEG + BIN_DEG / 2, cal);
        if (xn === null) {
          pen = false;
          continue;
        }
        const y = y_of_alt(prof.profile[i], cal) * H;
        if (!pen || (i && Math.abs(xn - (x_of_az((i - 1) * BIN_DEG + BIN_DEG / 2, cal) ?? xn)) > 0.5)) g.moveTo(xn * W, y);
        else g.lineTo(xn * W, y);
        pen = true;
      }
      g.stroke();
    }
    if (current && current.pts) {
      g.setLineDash([4, 3]);
      g.beginPath();
      current.pts.forEach(([x, y], k) => g[k ? 'lineTo' : 'moveTo'](x * W, y * H));
      g.stroke();
      g.setLineDash([]);
    }
    if (current && current.tool === 'rect') {
      g.strokeRect(current.x0 * W, current.y0 * H, (current.x1 - current.x0) * W, (current.y1 - current.y0) * H);
    }
    // North and the altitude scale.
    g.fillStyle = line;
    g.font = '12px system-ui, sans-serif';
    for (const [az, label] of [[0, 'N'], [90, 'E'], [180, 'S'], [270, 'W']]) {
      const xn = x_of_az(az, cal);
      if (xn !== null) g.fillText(label, xn * W + 3, 14);
    }
    if (scrub) draw_track(g);
    const blocked = prof.profile.filter((v) => v > 0).length * BIN_DEG;
    $('#ed-summary', root).textContent =
      `${strokes.length} stroke${strokes.length === 1 ? '' : 's'}; obstruction above 0° over ${blocked.toFixed(0)}° of azimuth` +
      (prof.profile.length ? `, highest ${Math.max(...prof.profile).toFixed(1)}°` : '') +
      (prof.profile_top.length ? `; overhang over ${(prof.profile_top.filter((v) => v < 90).length * BIN_DEG).toFixed(0)}°` : '') +
      '.';
  }

  function draw_track(g) {
    const pts = track_on_photo(scrub.alt, scrub.az, cal);
    g.strokeStyle = css_var('--chart-selected');
    g.lineWidth = 2;
    g.beginPath();
    let pen = false;
    pts.forEach((p, i) => {
      if (!p || scrub.alt[i] < -2 || (pen && Math.abs(p.xn - pts[i - 1].xn) > 0.5)) {
        pen = false;
        if (!p || scrub.alt[i] < -2) return;
      }
      g[pen ? 'lineTo' : 'moveTo'](p.xn * W, p.yn * H);
      pen = true;
    });
    g.stroke();
    const i = Number($('#scrub', root).value);
    const p = pts[i];
    if (p) {
      g.fillStyle = css_var('--chart-selected');
      g.beginPath();
      g.arc(p.xn * W, p.yn * H, 5, 0, 2 * Math.PI);
      g.fill();
    }
    $('#scrub-out', root).textContent = `${hhmm(scrub.times[i], ctx.tz())} · alt ${Math.round(scrub.alt[i])}° az ${Math.round(scrub.az[i])}°`;
  }

  function changed() {
    prof = profiles(strokes, cal, mode);
    dirty = true;
    $('#ed-status', root).textContent = 'Unsaved changes';
    draw();
  }

  const pos = (ev) => {
    const r = paint.getBoundingClientRect();
    return [Math.max(0, Math.min(1, (ev.clientX - r.left) / r.width)), Math.max(0, Math.min(1, (ev.clientY - r.top) / r.height))];
  };
  const finish_line = () => {
    if (current && current.pts && current.pts.length >= 2) strokes.push(current);
    current = null;
    changed();
  };
  paint.addEventListener('pointerdown', (ev) => {
    const [x, y] = pos(ev);
    if (tool === 'north') {
      cal.az_offset = Math.round(offset_for_north(x, cal.fov) * 10) / 10;
      $('#ed-form', root).az_offset.value = cal.az_offset;
      return changed();
    }
    if (tool === 'level') {
      Object.assign(cal, edges_for_level(y, 0, cal));
      cal.alt_top = Math.round(cal.alt_top * 10) / 10;
      cal.alt_bottom = Math.round(cal.alt_bottom * 10) / 10;
      $('#ed-form', root).alt_top.value = cal.alt_top;
      $('#ed-form', root).alt_bottom.value = cal.alt_bottom;
      return changed();
    }
    if (tool === 'skyline' || tool === 'overhang') {
      if (!current) current = { v: STROKE_VERSION, tool, pts: [] };
      current.pts.push([x, y]);
      return draw();
    }
    paint.setPointerCapture(ev.pointerId);
    if (tool === 'rect') current = { v: STROKE_VERSION, tool, x0: x, y0: y, x1: x, y1: y };
    else current = { v: STROKE_VERSION, tool, pts: [[x, y]], r: brush, aspect: W / H };
    draw();
  });
  paint.addEventListener('pointermove', (ev) => {
    if (!current || !paint.hasPointerCapture(ev.pointerId)) return;
    const [x, y] = pos(ev);
    if (current.tool === 'rect') Object.assign(current, { x1: x, y1: y });
    else current.pts.push([x, y]);
    draw();
  });
  paint.addEventListener('pointerup', (ev) => {
    if (!current || current.tool === 'skyline' || current.tool === 'overhang') return;
    paint.releasePointerCapture(ev.pointerId);
    strokes.push(current);
    current = null;
    changed();
  });
  paint.addEventListener('dblclick', finish_line);

  function set_tool(k) {
    if (current && (current.tool === 'skyline' || current.tool === 'overhang')) finish_line();
    tool = k;
    for (const b of root.querySelectorAll('[data-tool]')) b.setAttribute('aria-pressed', String(b.dataset.tool === k));
    $('#ed-hint', root).textContent = TOOLS.find((t) => t[0] === k)[2];
  }
  set_tool(tool);
  $('.tools', root).addEventListener('click', (e) => {
    const b = e.target.closest('[data-tool]');
    if (b) set_tool(b.dataset.tool);
  });
  const undo = () => {
    if (current) current = null;
    else strokes.pop();
    changed();
  };
  $('#ed-undo', root).addEventListener('click', undo);
  $('#ed-brush', root).addEventListener('input', (e) => (brush = Number(e.target.value)));
  $('#ed-mode', root).addEventListener('change', (e) => {
    mode = e.target.value;
    changed();
  });
  const form = $('#ed-form', root);
  form.addEventListener('change', (e) => {
    const k = e.target.name;
    if (k in cal && e.target.value !== '') {
      cal[k] = Number(e.target.value);
      changed();
    } else if (k === 'name') dirty = true;
  });
  $('#n-add', root).addEventListener('click', () => {
    const s = {
      v: STROKE_VERSION,
      tool: form.n_kind.value,
      alt: Number(form.n_alt.value),
      az0: Number(form.n_az0.value),
      az1: Number(form.n_az1.value),
    };
    if (![s.alt, s.az0, s.az1].every(Number.isFinite)) return toast('Enter altitude and azimuths as numbers', 'error');
    strokes.push(s);
    changed();
    announce(`Added: ${s.tool === 'block' ? 'blocked below' : 'covered above'} ${s.alt}° from azimuth ${s.az0} to ${s.az1}`);
  });
  $('#ed-import', root).addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    const { points, skipped } = parse_horizon_text(await file.text());
    if (!points.length) return toast('No "azimuth altitude" lines found in that file', 'error');
    strokes.push({ v: STROKE_VERSION, tool: 'points', pts: points });
    changed();
    toast(`Imported ${points.length} points${skipped ? `, skipped ${skipped} lines` : ''}`);
  });
  $('#ed-export', root).addEventListener('click', () => download_text(`${rec.name || 'horizon'}.txt`, horizon_text(prof.profile)));

  async function save() {
    prof = profiles(strokes, cal, mode);
    await put(`/api/panorama/${encodeURIComponent(pid)}`, {
      name: form.name.value.trim() || rec.name,
      ...cal,
      strokes,
      profile: prof.profile,
      profile_top: prof.profile_top,
      paint_mode: mode,
    });
    dirty = false;
    ctx.forget_nights();
    await ctx.refresh_state();
    $('#ed-status', root).textContent = 'Saved';
    announce('Horizon saved');
  }
  $('#ed-save', root).addEventListener('click', () => save().catch((e) => ctx.fail(e)));
  $('#ed-activate', root).addEventListener('click', async () => {
    try {
      if (dirty) await save();
      await ctx.save_settings({ active_pano_id: pid });
      ctx.forget_nights();
      toast('This horizon is now used for planning');
    } catch (e) {
      ctx.fail(e);
    }
  });
  $('#ed-delete', root).addEventListener('click', async () => {
    if (!(await ask(`Delete the panorama “${rec.name}” and its painted horizon?`, { ok: 'Delete', danger: true }))) return;
    await del(`/api/panorama/${encodeURIComponent(pid)}`).catch((e) => ctx.fail(e));
    ctx.forget_nights();
    await ctx.refresh_state();
    ctx.go('#/horizon');
  });

  // Scrubber: tonight's track of an object over the photo.
  const night = await ctx.night(false).catch(() => null);
  const cat = await ctx.catalog(false).catch(() => []);
  const names = new Map();
  for (const o of cat) names.set(display_name(o).toLowerCase(), o.id), names.set(o.id, o.id);
  $('#scrub-list', root).innerHTML = cat.slice(0, 400).map((o) => `<option value="${esc(display_name(o))}">`).join('');
  function pick_scrub(id) {
    const e = night && night.objects.find((o) => o.id === id);
    if (!e) {
      scrub = null;
      return draw();
    }
    scrub = { id, alt: e.alt, az: e.az, times: night.timeline.times_iso.map(parse_utc) };
    const r = $('#scrub', root);
    r.max = String(e.alt.length - 1);
    r.value = String(e.max_i);
    draw();
  }
  $('#scrub-obj', root).addEventListener('change', (e) => {
    const v = e.target.value.trim().toLowerCase();
    pick_scrub(names.get(v) || names.get(v.replace(/\s+/g, '')) || v);
  });
  $('#scrub', root).addEventListener('input', () => draw());
  if (ctx.selected_id) {
    const o = cat.find((x) => x.id === ctx.selected_id);
    if (o) $('#scrub-obj', root).value = display_name(o);
    pick_scrub(ctx.selected_id);
  }

  const on_key = (e) => {
    if (e.target.closest('input, select, textarea')) return;
    if ((e.ctrlKey || e.metaKey) && e.key === 'z') {
      e.preventDefault();
      undo();
    } else if (e.key === 'Enter' && current) finish_line();
  };
  document.addEventListener('keydown', on_key);
  const ro = new ResizeObserver(() => layout());
  ro.observe($('#photo-wrap', root));
  layout();
  root.dataset.ready = 'horizon-editor';
  root.gw_horizon = { profiles: () => prof, strokes: () => strokes, cal: () => ({ ...cal }) };
  return () => {
    document.removeEventListener('keydown', on_key);
    ro.disconnect();
  };
}
