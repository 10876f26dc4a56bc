// Small DOM helpers shared by the screens.

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const esc = (s) => String(s ?? '').replace(/[&<>"']/g, (c) => ESC[c]);

// Tagged template that escapes every interpolated value unless it is wrapped in raw().
export function html(strings, ...values) {
  let out = strings[0];
  values.forEach((v, i) => {
    if (v && v.__raw !== undefined) out += v.__raw;
    else if (Array.isArray(v)) out += v.map((x) => (x && x.__raw !== undefined ? x.__raw : esc(x))).join('');
    else out += esc(v);
    out += strings[i + 1];
  });
  return { __raw: out };
}
export const raw = (s) => ({ __raw: s });

export function render(el, tpl) {
  el.innerHTML = tpl.__raw;
  return el;
}

export const $ = (sel, root = document) => root.querySelector(sel);
export const $$ = (sel, root = document) => Array.from(root.querySelectorAll(sel));

// A live-region message for screen readers.
export function announce(text) {
  const live = document.getElementById('live');
  if (live) {
    live.textContent = '';
    requestAnimationFrame(() => (live.textContent = text));
  }
}

export function toast(text, kind = 'info') {
  const box = document.getElementById('toasts');
  if (!box) return;
  const t = document.createElement('div');
  t.className = `toast ${kind}`;
  t.textContent = text;
  box.append(t);
  setTimeout(() => t.remove(), kind === 'error' ? 7000 : 3000);
}

// Theme colours for canvases.
export function css_var(name, el = document.documentElement) {
  return getComputedStyle(el).getPropertyValue(name).trim();
}

// The picture of an object, falling back to a placeholder in its type colour.
export function picture_html(o, cls, thumb = true) {
  return `<img class="${cls}" alt="" loading="lazy" decoding="async" data-otype="${esc(o.otype || '')}" src="api/object/${encodeURIComponent(o.id)}/image${thumb ? '?thumb=true' : ''}">`;
}

import { type_color } from './types.js';

// Replaces pictures that fail to load by a placeholder (delegated, so it covers every screen).
export function install_picture_fallback(root) {
  root.addEventListener(
    'error',
    (ev) => {
      const img = ev.target;
      if (!(img instanceof HTMLImageElement) || img.dataset.otype === undefined) return;
      const ph = document.createElement('span');
      ph.className = `${img.className} ph`;
      ph.style.setProperty('--ph', type_color(img.dataset.otype));
      ph.setAttribute('aria-hidden', 'true');
      img.replaceWith(ph);
    },
    true,
  );
}

// Calls `fn` once calls have paused for `ms`. A screen that goes away while a call waits ends
// it with `cancel()` (drop it) or `flush()` (run it now, while the screen's elements still exist).
export function debounce(fn, ms) {
  let t = 0;
  let pending = null;
  const run = () => {
    const args = pending;
    pending = null;
    if (args) fn(...args);
  };
  const debounced = (...args) => {
    clearTimeout(t);
    pending = args;
    t = setTimeout(run, ms);
  };
  debounced.cancel = () => {
    clearTimeout(t);
    pending = null;
  };
  debounced.flush = () => {
    clearTimeout(t);
    run();
  };
  return debounced;
}

export function download_text(name, text) {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// A yes/no question in a modal <dialog>; resolves true when confirmed.
export function ask(text, { ok = 'OK', danger = false } = {}) {
  return new Promise((resolve) => {
    const d = document.createElement('dialog');
    d.setAttribute('aria-label', 'Confirm');
    d.innerHTML = `<p>${esc(text)}</p><form method="dialog" class="form-row" style="justify-content:flex-end">
      <button value="no">Cancel</button><button value="yes" class="${danger ? 'danger' : 'primary'}">${esc(ok)}</button></form>`;
    document.body.append(d);
    d.addEventListener('close', () => {
      resolve(d.returnValue === 'yes');
      d.remove();
    });
    d.showModal();
    d.querySelector('button[value="no"]').focus();
  });
}
