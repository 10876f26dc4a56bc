// The frame: state, top bar, side rail, hash routes, keyboard and the data shared by the screens.
import { get, post, put, query, ApiError } from './api.js';
import { $, esc, toast, announce, install_picture_fallback, debounce, open_scope, end_scope } from './dom.js';
import { planning_date, shift_date, noon_offset, long_date, hhmm } from './time.js';
import { FLAT_HORIZON, active_site, planning_zone, site_panorama, site_choice, site_with_horizon } from './site_horizon.js';

// Rail entries (Alt+slot).
const ICONS = {
  tonight: '<path d="M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z"/>',
  catalog: '<rect x="4" y="4" width="16" height="16" rx="2"/><path d="M8 9h8M8 13h8M8 17h5"/>',
  lists: '<path d="M9 6h11M9 12h11M9 18h11"/><path d="M4 6l1 1 2-2M4 12l1 1 2-2M4 18l1 1 2-2"/>',
  horizon: '<path d="M3 17l5-6 4 4 3-3 6 5"/><path d="M3 20h18"/>',
  library: '<rect x="3" y="5" width="18" height="14" rx="2"/><circle cx="9" cy="11" r="2"/><path d="M21 16l-5-5-8 8"/>',
  backup: '<path d="M4 7h16v12H4z"/><path d="M4 7l2-3h12l2 3"/><path d="M12 10v6M9 13l3 3 3-3"/>',
  settings: '<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M5 5l2 2M17 17l2 2M5 19l2-2M17 7l2-2"/>',
};
export const RAIL = [
  { path: 'tonight', label: 'Tonight', slot: 1 },
  { path: 'catalog', label: 'Catalogue', slot: 2 },
  { path: 'lists', label: 'Lists', slot: 3 },
  { path: 'horizon', label: 'Horizon', slot: 4 },
  { path: 'library', label: 'Library', slot: 5 },
  { path: 'backup', label: 'Backup', slot: 6 },
  { path: 'settings', label: 'Settings', slot: 7 },
];
const VIEWS = {
  tonight: () => import('./views/tonight.js'),
  object: () => import('./views/detail.js'),
  catalog: () => import('./views/catalog.js'),
  lists: () => import('./views/lists.js'),
  horizon: () => import('./views/horizon.js'),
  library: () => import('./views/library.js'),
  backup: () => import('./views/backup.js'),
  settings: () => import('./views/settings.js'),
  setup: () => import('./views/setup.js'),
};

const listeners = new Map();
const night_cache = new Map();
const catalog_cache = new Map();

export const ctx = {
  state: null,
  date: null,
  selected_id: null,
  view_keys: null,
  // The screen shown before this one, { hash, label }, for a back button that says where it goes.
  came_from: null,
  // The active site's own zone, else the display zone.
  tz() {
    return planning_zone(this.state);
  },
  tz_offset() {
    return noon_offset(this.date, this.tz());
  },
  minalt() {
    const v = Number(this.state?.min_useful_alt);
    return Number.isFinite(v) ? v : 25;
  },
  rig() {
    return (this.state?.rigs || []).find((r) => r.id === this.state.active_rig_id) || null;
  },
  site() {
    return active_site(this.state);
  },
  // The active site's panorama, null for a flat horizon.
  horizon() {
    return site_panorama(this.state);
  },
  is_favorite(id) {
    return (this.state?.favorites || []).includes(id);
  },
  on(event, fn) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(fn);
    return () => listeners.get(event).delete(fn);
  },
  emit(event, data) {
    for (const fn of listeners.get(event) || []) fn(data);
  },
  async refresh_state() {
    this.state = await get('/api/state');
    apply_theme(this.state.theme);
    render_topbar();
    return this.state;
  },
  // Stores settings and keeps the local copy in step; `quiet` skips the change event. Choosing a
  // site brings its horizon; choosing a horizon stores it on the active site.
  async save_settings(values, { quiet = false } = {}) {
    if ('active_site_id' in values && !('active_pano_id' in values)) values = { ...site_choice(this.state, values.active_site_id), ...values };
    const site = 'active_site_id' in values ? null : this.site();
    if (site && 'active_pano_id' in values) {
      await put(`/api/sites/${site.id}`, site_with_horizon(site, values.active_pano_id));
      site.pano_id = values.active_pano_id || null;
    }
    await post('/api/settings', values);
    Object.assign(this.state, values);
    if ('active_pano_id' in values) {
      for (const p of this.state.panoramas) p.active = p.id === values.active_pano_id;
    }
    if ('active_rig_id' in values && values.active_rig_id === 0) this.state.active_rig_id = null;
    render_topbar();
    if (['active_site_id', 'active_pano_id', 'timezone', 'adv_mode'].some((k) => k in values)) fill_chips();
    if (!quiet) this.emit('settings', values);
  },
  async toggle_favorite(id) {
    const favs = new Set(this.state.favorites || []);
    const on = !favs.has(id);
    if (on) favs.add(id);
    else favs.delete(id);
    await this.save_settings({ favorites: [...favs] }, { quiet: true });
    announce(on ? 'Added to favourites' : 'Removed from favourites');
    this.emit('favorites', id);
    return on;
  },
  night_query(extra = {}) {
    return { date: this.date, ...site_night_params(this), ...extra };
  },
  // The night payload for the current date, site and horizon, fetched once per combination.
  night(adv = !!this.state.adv_mode) {
    const q = query(this.night_query({ adv: adv ? 'true' : undefined }));
    if (!night_cache.has(q)) {
      const pending = get('/api/night?' + q).catch((e) => {
        night_cache.delete(q);
        throw e;
      });
      night_cache.set(q, pending);
    }
    return night_cache.get(q);
  },
  forget_nights() {
    night_cache.clear();
  },
  catalog(adv = !!this.state.adv_mode) {
    const key = adv ? 'adv' : 'std';
    if (!catalog_cache.has(key)) {
      catalog_cache.set(
        key,
        get('/api/catalog' + (adv ? '?adv=true' : '')).catch((e) => {
          catalog_cache.delete(key);
          throw e;
        }),
      );
    }
    return catalog_cache.get(key);
  },
  forget_catalog() {
    catalog_cache.clear();
  },
  // After a setup import: every cached night and catalogue goes, the state is fetched anew, and the
  // current screen is mounted again with it unless the caller keeps showing its own result.
  async reload_all({ reroute = true } = {}) {
    this.forget_nights();
    this.forget_catalog();
    await this.refresh_state();
    if (reroute) await route();
  },
  go(hash) {
    if (location.hash === hash) route();
    else location.hash = hash;
  },
  set_date(date) {
    this.date = date;
    render_topbar();
    fill_chips();
    this.emit('date', date);
  },
  // A failure reply: the first-run setup when no site exists (a request that needs one is then
  // refused with 400), otherwise a toast.
  fail(err) {
    if (err instanceof ApiError && err.status === 400 && !this.site()) {
      this.go('#/setup');
      return;
    }
    if (err?.name === 'AbortError') return;
    console.warn(err);
    toast(err.message || String(err), 'error');
  },
};

// What a night request says about the site: its id, its zone's offset at local noon and its horizon.
function site_night_params(c) {
  const p = c.horizon();
  return { tz_offset_min: c.tz_offset(), site: c.state.active_site_id ?? undefined, pano: p ? p.id : FLAT_HORIZON };
}

export function apply_theme(theme) {
  const t = theme || 'dark';
  document.documentElement.dataset.theme = t;
  try {
    localStorage.setItem('gw.theme', t);
  } catch {
    /* private mode */
  }
}

function render_rail(current) {
  const ul = $('#rail');
  ul.innerHTML = RAIL.map(
    (r) =>
      `<li><a href="#/${r.path}" ${r.path === current ? 'aria-current="page"' : ''} title="${esc(r.label)} (Alt+${r.slot})">` +
      `<svg viewBox="0 0 24 24" aria-hidden="true">${ICONS[r.path] || ''}</svg><span class="label">${esc(r.label)}</span><kbd>Alt ${r.slot}</kbd></a></li>`,
  ).join('');
}

function options(list, selected, none) {
  const opts = none ? [`<option value="">${esc(none)}</option>`] : [];
  for (const [value, label] of list) {
    opts.push(`<option value="${esc(value)}" ${String(value) === String(selected ?? '') ? 'selected' : ''}>${esc(label)}</option>`);
  }
  return opts.join('');
}

function render_topbar() {
  const s = ctx.state;
  if (!s) return;
  $('#site-select').innerHTML =
    options(s.sites.map((x) => [x.id, x.name || `Site ${x.id}`]), s.active_site_id, s.sites.length ? null : 'No site');
  $('#pano-select').innerHTML = options(s.panoramas.map((p) => [p.id, p.name]), site_panorama(s)?.id, 'Flat horizon');
  $('#rig-select').innerHTML = options(
    s.rigs.map((r) => [r.id, `${r.name || 'Rig'} (${r.fov_w}′×${r.fov_h}′)`]),
    s.active_rig_id,
    'No rig',
  );
  // The closed list may still cut a very long name: the whole one and the field are in the tip.
  const rig = ctx.rig();
  $('#rig-select').title = rig ? `${rig.name} (${rig.fov_w}′ × ${rig.fov_h}′)` : '';
  const minalt = $('#minalt');
  if (document.activeElement !== minalt) minalt.value = ctx.minalt();
  if (ctx.date) {
    const tonight = planning_date(Date.now(), ctx.tz());
    $('#night-label').textContent = long_date(ctx.date) + (ctx.date === tonight ? ' · tonight' : '');
    const picker = $('#night-date');
    if (document.activeElement !== picker) picker.value = ctx.date;
  }
}

function wire_topbar() {
  $('#site-select').addEventListener('change', async (e) => {
    ctx.forget_nights();
    await ctx.save_settings({ active_site_id: Number(e.target.value) }).catch((err) => ctx.fail(err));
  });
  $('#pano-select').addEventListener('change', async (e) => {
    ctx.forget_nights();
    await ctx.save_settings({ active_pano_id: e.target.value }).catch((err) => ctx.fail(err));
  });
  $('#rig-select').addEventListener('change', async (e) => {
    await ctx.save_settings({ active_rig_id: Number(e.target.value) || 0 }).catch((err) => ctx.fail(err));
  });
  const persist_minalt = debounce((v) => post('/api/settings', { min_useful_alt: v }).catch((err) => ctx.fail(err)), 400);
  $('#minalt').addEventListener('input', (e) => {
    const v = Number(e.target.value);
    if (!Number.isFinite(v) || e.target.value === '') return;
    ctx.state.min_useful_alt = v;
    ctx.emit('settings', { min_useful_alt: v });
    persist_minalt(v);
  });
  $('#night-prev').addEventListener('click', () => ctx.set_date(shift_date(ctx.date, -1)));
  $('#night-next').addEventListener('click', () => ctx.set_date(shift_date(ctx.date, 1)));
  $('#night-today').addEventListener('click', () => ctx.set_date(planning_date(Date.now(), ctx.tz())));
  // Any night: a complete date moves there at once (typing a year passes through incomplete ones).
  $('#night-date').addEventListener('change', (e) => {
    if (/^\d{4}-\d\d-\d\d$/.test(e.target.value) && e.target.value !== ctx.date) ctx.set_date(e.target.value);
  });
  const dim = $('#red-dim');
  dim.value = localStorage.getItem('gw.red-dim') || 100;
  dim.addEventListener('input', () => {
    document.documentElement.style.setProperty('--red-dim', dim.value / 100);
    localStorage.setItem('gw.red-dim', dim.value);
  });
}

// The Moon and twilight chips on every screen, from the night the top bar shows (the payload is
// shared with Tonight through the cache).
let chips_seq = 0;
function fill_chips() {
  if (!ctx.state?.sites.length || !ctx.date) return;
  const my = ++chips_seq;
  ctx.night().then(
    (n) => my === chips_seq && show_night_chips(n, ctx.tz(), hhmm),
    () => {},
  );
}

// Moon and twilight chips (and the fallback banner) from a night payload.
export function show_night_chips(n, tz, hhmm) {
  const pct = Math.round(n.moon_illum * 100);
  const up = [];
  let was = null;
  n.moon_alt.forEach((a, i) => {
    const is = a > 0;
    if (is !== was) up.push([is, i]);
    was = is;
  });
  const t = (i) => hhmm(Date.parse(n.timeline.times_iso[i] + 'Z'), tz);
  let when;
  if (up.length === 1) when = up[0][0] ? 'up all night' : 'down all night';
  else {
    const parts = [];
    for (let k = 0; k < up.length; k++) {
      if (!up[k][0]) continue;
      const end = up[k + 1] ? t(up[k + 1][1]) : '';
      parts.push(k === 0 ? `up until ${end}` : end ? `up ${t(up[k][1])}–${end}` : `rises ${t(up[k][1])}`);
    }
    when = parts.join(', ') || 'down all night';
  }
  const phase = pct < 3 ? 'New Moon' : pct > 97 ? 'Full Moon' : pct < 40 ? 'Crescent' : pct < 60 ? 'Quarter' : 'Gibbous';
  $('#moon-chip').innerHTML = `<b>☾ ${pct} %</b> ${esc(phase)}, ${esc(when)}`;
  const level = n.twilight_level;
  const dusk = hhmm(Date.parse(n.dusk + 'Z'), tz);
  const dawn = hhmm(Date.parse(n.dawn + 'Z'), tz);
  const names = { astronomical: 'Astronomical night', nautical: 'Nautical twilight only', civil: 'Civil twilight only', fallback: 'No dark night' };
  $('#twilight-chip').innerHTML = `<b>${esc(names[level] || level)}</b> ${dusk}–${dawn}`;
  const banner = $('#banner');
  if (level === 'fallback') {
    banner.hidden = false;
    banner.textContent = 'The Sun never gets 6° below the horizon this night: planning for 20:00–04:00 local time.';
  } else banner.hidden = true;
}

let current = null;

// A screen goes away: its pending calls, timers and requests end first, while its elements still
// exist, then its own cleanup runs.
function leave(token) {
  if (!token) return;
  end_scope(token.scope);
  const cleanup = token.cleanup;
  token.cleanup = null;
  if (cleanup) cleanup();
}

function parse_hash() {
  const h = location.hash.replace(/^#\/?/, '');
  const [path, ...rest] = h.split('/');
  return { name: path || 'tonight', arg: rest.length ? decodeURIComponent(rest.join('/')) : null };
}

async function route() {
  let { name, arg } = parse_hash();
  if (!VIEWS[name]) name = 'tonight';
  const needs_setup = !ctx.state.sites.length || !ctx.state.wizard_done;
  if (needs_setup && name !== 'setup' && name !== 'settings') {
    location.replace('#/setup');
    return;
  }
  if (!current) fill_chips();
  if (current?.title && current.hash !== location.hash) ctx.came_from = { hash: current.hash, label: current.title };
  leave(current);
  for (const set of listeners.values()) set.clear();
  ctx.view_keys = null;
  const main = $('#main');
  main.removeAttribute('data-ready');
  performance.mark(`gw-nav-${name}`);
  render_rail(name === 'object' ? 'tonight' : name);
  const mod = await VIEWS[name]();
  const token = { scope: open_scope(), hash: location.hash || '#/tonight' };
  current = token;
  main.innerHTML = '';
  const cleanup = await mod.mount(main, ctx, arg);
  token.cleanup = cleanup;
  if (current !== token) {
    leave(token);
    return;
  }
  const h1 = main.querySelector('h1');
  if (h1) {
    h1.tabIndex = -1;
    if (!first_route) h1.focus();
    document.title = `${h1.textContent} · Gloamwick`;
    token.title = h1.textContent;
  }
  first_route = false;
}
let first_route = true;

function typing(el) {
  return el && (el.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName));
}

async function toggle_red() {
  const now = ctx.state.theme || 'dark';
  let theme;
  if (now === 'red') theme = localStorage.getItem('gw.theme.before-red') || '';
  else {
    localStorage.setItem('gw.theme.before-red', ctx.state.theme || '');
    theme = 'red';
  }
  apply_theme(theme);
  await ctx.save_settings({ theme }, { quiet: true }).catch((e) => ctx.fail(e));
  ctx.emit('theme', theme);
}

function on_key(e) {
  if (e.altKey && /^[1-6]$/.test(e.key)) {
    const r = RAIL.find((x) => String(x.slot) === e.key);
    if (r) {
      e.preventDefault();
      ctx.go(`#/${r.path}`);
    }
    return;
  }
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  if (typing(e.target) && e.key !== 'Escape') return;
  if (document.querySelector('dialog[open]') && e.key !== 'Escape') return;
  if (ctx.view_keys && ctx.view_keys(e)) {
    e.preventDefault();
    return;
  }
  // From the screen's heading an arrow key enters its table.
  if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && e.target.matches?.('main h1')) {
    const table = $('#main').querySelector('[role=grid][tabindex], [role=treegrid][tabindex]');
    if (table) {
      e.preventDefault();
      table.focus();
      table.dispatchEvent(new KeyboardEvent('keydown', { key: e.key, bubbles: true }));
      return;
    }
  }
  switch (e.key) {
    case '/': {
      const s = document.querySelector('[data-search]');
      if (s) {
        e.preventDefault();
        s.focus();
        s.select?.();
      } else if (parse_hash().name !== 'catalog') {
        e.preventDefault();
        ctx.go('#/catalog');
      }
      break;
    }
    case '[':
      ctx.set_date(shift_date(ctx.date, -1));
      break;
    case ']':
      ctx.set_date(shift_date(ctx.date, 1));
      break;
    case 't': {
      const tonight = planning_date(Date.now(), ctx.tz());
      if (parse_hash().name === 'tonight') {
        if (ctx.date !== tonight) ctx.set_date(tonight);
      } else {
        ctx.date = tonight;
        render_topbar();
        fill_chips();
        ctx.go('#/tonight');
      }
      break;
    }
    case 'n':
      toggle_red();
      break;
    case 'f':
      if (ctx.selected_id) ctx.toggle_favorite(ctx.selected_id).catch((err) => ctx.fail(err));
      break;
    case '?':
      $('#help').showModal();
      break;
    default:
      break;
  }
}

async function start() {
  install_picture_fallback(document.body);
  wire_topbar();
  render_rail(parse_hash().name);
  try {
    await ctx.refresh_state();
  } catch (e) {
    $('#main').innerHTML = `<p class="loading">Cannot reach the program: ${esc(e.message)}</p>`;
    return;
  }
  ctx.date = planning_date(Date.now(), ctx.tz());
  render_topbar();
  performance.mark('gw-shell');
  performance.measure('gw-shell', 'gw-start', 'gw-shell');
  document.documentElement.dataset.shell = 'ready';
  window.addEventListener('hashchange', () => route().catch((e) => ctx.fail(e)));
  document.addEventListener('keydown', on_key);
  await route().catch((e) => ctx.fail(e));
}

window.gw = ctx;
start();
