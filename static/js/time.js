// Planning dates, time-zone offsets and the display of server instants. DOM-free.

const formatters = new Map();

function parts_formatter(tz) {
  const key = tz || '';
  if (!formatters.has(key)) {
    formatters.set(
      key,
      new Intl.DateTimeFormat('en-GB', {
        timeZone: tz || undefined,
        hourCycle: 'h23',
        year: 'numeric',
        month: '2-digit',
        day: '2-digit',
        hour: '2-digit',
        minute: '2-digit',
        second: '2-digit',
      }),
    );
  }
  return formatters.get(key);
}

// True when `tz` is an IANA zone name that this engine knows.
export function valid_zone(tz) {
  try {
    new Intl.DateTimeFormat('en', { timeZone: tz });
    return true;
  } catch {
    return false;
  }
}

// Wall clock of an instant in a zone ('' = the computer's zone): {y, m, d, hh, mm, ss}.
export function wall_clock(ms, tz) {
  const p = {};
  for (const { type, value } of parts_formatter(tz).formatToParts(new Date(ms))) p[type] = value;
  return { y: +p.year, m: +p.month, d: +p.day, hh: +p.hour % 24, mm: +p.minute, ss: +p.second };
}

// Minutes east of UTC in force at an instant (local = UTC + offset).
export function offset_at(ms, tz) {
  const w = wall_clock(ms, tz);
  const as_utc = Date.UTC(w.y, w.m - 1, w.d, w.hh, w.mm, w.ss);
  return Math.round((as_utc - Math.floor(ms / 1000) * 1000) / 60000);
}

const pad = (n) => String(n).padStart(2, '0');
export const date_text = (y, m, d) => `${y}-${pad(m)}-${pad(d)}`;

// UTC instant of a local wall time, resolving the offset at that instant.
export function local_to_utc(date, hh, mm, tz) {
  const [y, m, d] = date.split('-').map(Number);
  const naive = Date.UTC(y, m - 1, d, hh, mm);
  let ms = naive - offset_at(naive, tz) * 60000;
  ms = naive - offset_at(ms, tz) * 60000;
  return ms;
}

// The offset the server needs for a planning date: the one in force at local noon.
export function noon_offset(date, tz) {
  return offset_at(local_to_utc(date, 12, 0, tz), tz);
}

// The evening whose night is planned: today from local noon on, yesterday before it.
export function planning_date(now_ms, tz) {
  const w = wall_clock(now_ms, tz);
  const base = Date.UTC(w.y, w.m - 1, w.d) - (w.hh < 12 ? 86400000 : 0);
  const b = new Date(base);
  return date_text(b.getUTCFullYear(), b.getUTCMonth() + 1, b.getUTCDate());
}

export function shift_date(date, days) {
  const [y, m, d] = date.split('-').map(Number);
  const b = new Date(Date.UTC(y, m - 1, d) + days * 86400000);
  return date_text(b.getUTCFullYear(), b.getUTCMonth() + 1, b.getUTCDate());
}

// Server instants are UTC text without a zone.
export const parse_utc = (iso) => Date.parse(iso + 'Z');

export function hhmm(ms, tz) {
  const w = wall_clock(ms, tz);
  return `${pad(w.hh)}:${pad(w.mm)}`;
}

export function duration_text(hours) {
  const total = Math.round(hours * 60);
  const h = Math.floor(total / 60);
  const m = total % 60;
  return h ? `${h} h ${pad(m)} m` : `${m} m`;
}

export function long_date(date) {
  const [y, m, d] = date.split('-').map(Number);
  return new Intl.DateTimeFormat('en-GB', {
    timeZone: 'UTC',
    weekday: 'short',
    day: 'numeric',
    month: 'short',
    year: 'numeric',
  }).format(new Date(Date.UTC(y, m - 1, d)));
}

// The zone a time axis shows, named: "Australia/Sydney (UTC+11)" ('' = the computer's zone).
export function zone_label(tz, ms) {
  const name = tz || new Intl.DateTimeFormat().resolvedOptions().timeZone || 'local time';
  const off = offset_at(ms, tz);
  const sign = off < 0 ? '−' : '+';
  const a = Math.abs(off);
  const hm = a % 60 ? `${Math.floor(a / 60)}:${pad(a % 60)}` : `${a / 60}`;
  return `${name} (UTC${off ? sign + hm : ''})`;
}
