// Tonight's plan: a sequence of targets with start and end times that never overlap, each inside
// its usable window, chosen greedily in ranking order; edits of a slot's edges; the exports.
// DOM-free: runs unchanged in Node.
import { wall_clock, offset_at } from './time.js';

export const DEFAULT_MIN_SLOT_MIN = 30;
const MIN = 60000;

// targets: [{ id, start, end, ... }] in the order to prefer (best first), times in ms, `start`
// and `end` the target's usable window. Gives the slots [{ id, start, end, target }] in time
// order: each target at most once, every slot at least `min_slot_min` minutes long and inside its
// target's window, no two overlapping.
// First each target in turn gets its share in the longest free stretch of its window, as near the
// middle of that window (where it stands highest) as the stretch allows: `min_slot_min` minutes,
// or with `max_targets` given the time all windows span divided by it, if the stretch has room;
// then the slots grow into the time left free, each within its window; a gap that both of its
// neighbours could fill is shared at its middle, so that no target swallows the night.
export function plan_night(targets, { min_slot_min = DEFAULT_MIN_SLOT_MIN, max_targets = Infinity } = {}) {
  const min_slot = Math.max(1, min_slot_min) * MIN;
  // With a number of targets asked for, each first gets its share of the time their windows span.
  let share = min_slot;
  if (Number.isFinite(max_targets) && max_targets >= 1 && targets.length) {
    const span = Math.max(...targets.map((t) => t.end)) - Math.min(...targets.map((t) => t.start));
    share = Math.max(min_slot, Math.floor(span / max_targets / MIN) * MIN);
  }
  const slots = [];
  for (const target of targets) {
    if (slots.length >= max_targets) break;
    if (!(target.end - target.start >= min_slot)) continue;
    const gap = longest_free(slots, target.start, target.end);
    if (!gap || gap[1] - gap[0] < min_slot) continue;
    const len = Math.min(share, gap[1] - gap[0]);
    const mid = (target.start + target.end) / 2;
    // On a whole minute when the windows are.
    const start = Math.max(gap[0], Math.floor(Math.min(Math.max(mid - len / 2, gap[0]), gap[1] - len) / MIN) * MIN);
    slots.push({ id: target.id, start, end: start + len, target });
    slots.sort((a, b) => a.start - b.start);
  }
  return grow(slots);
}

// The longest stretch of [from, to] that no slot covers (slots in time order), or null.
function longest_free(slots, from, to) {
  let best = null;
  let at = from;
  const consider = (a, b) => {
    if (b > a && (!best || b - a > best[1] - best[0])) best = [a, b];
  };
  for (const s of slots) {
    if (s.end <= at) continue;
    if (s.start >= to) break;
    consider(at, Math.min(s.start, to));
    at = Math.max(at, s.end);
  }
  consider(at, to);
  return best;
}

// Slots (time order) stretched into the free time around them, within their windows.
function grow(slots) {
  const out = slots.map((s) => ({ ...s }));
  for (let i = 0; i <= out.length; i++) {
    const left = out[i - 1];
    const right = out[i];
    if (left && !right) left.end = Math.max(left.end, left.target.end);
    else if (!left && right) right.start = Math.min(right.start, right.target.start);
    else if (left && right) {
      const reach_left = Math.max(left.end, Math.min(left.target.end, right.start));
      const reach_right = Math.min(right.start, Math.max(right.target.start, left.end));
      if (reach_left <= reach_right) {
        left.end = reach_left;
        right.start = reach_right;
      } else {
        const mid = Math.floor((left.end + right.start) / 2 / MIN) * MIN;
        const cut = Math.min(Math.max(mid, reach_right), reach_left);
        left.end = cut;
        right.start = cut;
      }
    }
  }
  return out;
}

// Moves one edge of slot `i` ('start' or 'end') to `t`, held inside the slot's window, clear of
// its neighbours and leaving the slot at least `min_slot_min` long. Gives new slots.
export function move_edge(slots, i, edge, t, { min_slot_min = DEFAULT_MIN_SLOT_MIN } = {}) {
  const min_slot = Math.max(1, min_slot_min) * MIN;
  const out = slots.map((s) => ({ ...s }));
  const s = out[i];
  if (!s) return out;
  if (edge === 'start') {
    const lo = Math.max(s.target.start, out[i - 1] ? out[i - 1].end : -Infinity);
    s.start = Math.min(Math.max(t, lo), Math.max(lo, s.end - min_slot));
  } else {
    const hi = Math.min(s.target.end, out[i + 1] ? out[i + 1].start : Infinity);
    s.end = Math.max(Math.min(t, hi), Math.min(hi, s.start + min_slot));
  }
  return out;
}

// The altitude at instant t on a track sampled at `times`, linear between samples.
export function altitude_at(times, alt, t) {
  if (!times.length) return null;
  if (t <= times[0]) return alt[0];
  for (let i = 1; i < times.length; i++) {
    if (t <= times[i]) {
      const f = (t - times[i - 1]) / (times[i] - times[i - 1]);
      return alt[i - 1] + f * (alt[i] - alt[i - 1]);
    }
  }
  return alt[times.length - 1];
}

const pad = (n, w = 2) => String(n).padStart(w, '0');

// 5.5 h -> "05h30m00.0s"; rounding carries into minutes and hours.
export function ra_text(hours) {
  let tenths = Math.round((((hours % 24) + 24) % 24) * 36000);
  if (tenths >= 24 * 36000) tenths = 0;
  const h = Math.floor(tenths / 36000);
  const m = Math.floor((tenths % 36000) / 600);
  const s = (tenths % 600) / 10;
  return `${pad(h)}h${pad(m)}m${s.toFixed(1).padStart(4, '0')}s`;
}

// -5.25 deg -> "-05°15'00\""; rounding carries into minutes and degrees.
export function dec_text(deg) {
  const sign = deg < 0 ? '-' : '+';
  const secs = Math.round(Math.abs(deg) * 3600);
  const d = Math.floor(secs / 3600);
  const m = Math.floor((secs % 3600) / 60);
  return `${sign}${pad(d)}°${pad(m)}'${pad(secs % 60)}"`;
}

// "2024-01-15 21:05" on the wall clock of `tz` ('' = this computer's zone).
export function local_text(ms, tz) {
  const w = wall_clock(ms, tz);
  return `${w.y}-${pad(w.m)}-${pad(w.d)} ${pad(w.hh)}:${pad(w.mm)}`;
}
// "2024-01-15T20:05:00Z".
export function utc_text(ms) {
  return new Date(Math.round(ms / 1000) * 1000).toISOString().replace('.000Z', 'Z');
}
function zone_text(ms, tz) {
  const off = offset_at(ms, tz);
  const a = Math.abs(off);
  return `UTC${off < 0 ? '-' : '+'}${pad(Math.floor(a / 60))}:${pad(a % 60)}`;
}

// One row of the exports per slot. `info(id)` gives { name, ra_hours, dec_deg, times, alt } of a
// target.
export function plan_rows(slots, info) {
  return slots.map((s) => {
    const o = info(s.id);
    return {
      name: o.name,
      ra_hours: o.ra_hours,
      dec_deg: o.dec_deg,
      start: s.start,
      end: s.end,
      minutes: Math.round((s.end - s.start) / MIN),
      alt_start: altitude_at(o.times, o.alt, s.start),
      alt_end: altitude_at(o.times, o.alt, s.end),
    };
  });
}

export function csv_cell(v) {
  const t = String(v ?? '');
  // A leading formula sign would make a spreadsheet run the cell.
  const safe = /^[=+\-@\t\r]/.test(t) && !/^[+-]?\d/.test(t) ? `'${t}` : t;
  return /[",\r\n]/.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

export const CSV_HEADER = [
  'name',
  'ra_hours',
  'dec_deg',
  'ra_hms',
  'dec_dms',
  'start_local',
  'end_local',
  'start_utc',
  'end_utc',
  'usable_min',
  'alt_start_deg',
  'alt_end_deg',
];

// The plan as CSV (J2000 coordinates, times on the site's clock and in UTC), lines ending CRLF.
export function plan_csv(rows, tz) {
  const lines = [CSV_HEADER.join(',')];
  for (const r of rows)
    lines.push(
      [
        r.name,
        r.ra_hours.toFixed(5),
        r.dec_deg.toFixed(5),
        ra_text(r.ra_hours),
        dec_text(r.dec_deg),
        local_text(r.start, tz),
        local_text(r.end, tz),
        utc_text(r.start),
        utc_text(r.end),
        r.minutes,
        r.alt_start.toFixed(1),
        r.alt_end.toFixed(1),
      ]
        .map(csv_cell)
        .join(','),
    );
  return lines.join('\r\n') + '\r\n';
}

// The plan as a plain observing list to print or keep beside the mount.
export function plan_text(rows, tz, { title = 'Observing plan' } = {}) {
  const out = [title];
  if (rows.length) out.push(`Times on the site's clock (${zone_text(rows[0].start, tz)})`, '');
  else out.push('', 'No target fits the night.');
  rows.forEach((r, i) => {
    out.push(
      `${i + 1}. ${local_text(r.start, tz).slice(11)}-${local_text(r.end, tz).slice(11)}  ${r.name}  (${r.minutes} min)`,
      `   RA ${ra_text(r.ra_hours)}  Dec ${dec_text(r.dec_deg)}  (J2000: ${r.ra_hours.toFixed(4)} h, ${r.dec_deg.toFixed(4)}°)`,
      `   altitude ${Math.round(r.alt_start)}° at start, ${Math.round(r.alt_end)}° at end`,
    );
  });
  return out.join('\n') + '\n';
}
