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

// An object's name as a link to its page, for table rows: out of the tab order, since the table
// itself takes the keys (arrows move, Enter opens).
export function object_link(id, name) {
  return `<a class="obj-link" href="#/object/${encodeURIComponent(id)}" tabindex="-1"><b>${esc(name)}</b></a>`;
}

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

// Everything a screen leaves waiting (debounced calls, timers, requests) is ended when the screen
// goes away, by the frame, in one place: whatever is made while a screen is mounted joins its scope.
let scope = null;

// Opens the scope of a screen being mounted; returns it so the frame can end it later.
export function open_scope() {
  scope = { enders: new Set(), aborter: new AbortController(), ended: false };
  return scope;
}

// Ends a scope: every pending call is dropped (or run now when made with `flush_on_leave`, while
// the screen's elements still exist), its timers cleared and its requests aborted.
export function end_scope(s) {
  if (!s || s.ended) return;
  s.ended = true;
  for (const end of s.enders) end();
  s.enders.clear();
  s.aborter.abort();
  if (scope === s) scope = null;
}

// The abort signal of the screen being mounted (null outside one): requests made with it stop
// when the screen goes away.
export const screen_signal = () => (scope ? scope.aborter.signal : null);

// A timeout that the current screen's end clears.
export function screen_timeout(fn, ms) {
  const own = scope;
  const t = setTimeout(() => {
    own?.enders.delete(clear);
    fn();
  }, ms);
  const clear = () => clearTimeout(t);
  own?.enders.add(clear);
  return clear;
}

// A repeating timer that the current screen's end clears; the returned function stops it sooner.
export function screen_interval(fn, ms) {
  const own = scope;
  const t = setInterval(fn, ms);
  const clear = () => {
    clearInterval(t);
    own?.enders.delete(clear);
  };
  own?.enders.add(clear);
  return clear;
}

// Calls `fn` once calls have paused for `ms`. Made while a screen is mounted, a call still
// waiting when the screen goes away is dropped, or run at once with `flush_on_leave`, which also
// runs it when the page itself is left or reloaded.
export function debounce(fn, ms, { flush_on_leave = false } = {}) {
  let t = 0;
  let pending = null;
  const run = () => {
    const args = pending;
    pending = null;
    if (args) fn(...args);
  };
  const debounced = (...args) => {
    if (own?.ended) return;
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
  const own = scope;
  if (flush_on_leave) {
    globalThis.addEventListener?.('pagehide', debounced.flush);
    const end = () => {
      globalThis.removeEventListener?.('pagehide', debounced.flush);
      debounced.flush();
    };
    own?.enders.add(end);
  } else {
    own?.enders.add(debounced.cancel);
  }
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
