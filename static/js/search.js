// Search text and parsed sizes of catalogue records, made once per catalogue reply. DOM-free.
import { parse_size } from './sizes.js';

const done = new WeakSet();

// Adds `hay` (lower-case search text) and `size` to every record, in place.
export function prepare(cat) {
  if (done.has(cat)) return cat;
  for (const o of cat) {
    o.size = parse_size(o.size_am);
    o.hay = `${o.search || ''} ${o.primary_name || ''} ${o.messier || ''} ${o.ngcic || ''} ${o.other || ''} ${o.constellation || ''} ${o.id}`.toLowerCase();
  }
  done.add(cat);
  return cat;
}

// Every token must appear somewhere in the record's search text.
export function matches(o, tokens) {
  for (const t of tokens) if (!o.hay.includes(t)) return false;
  return true;
}

export const tokens_of = (text) => String(text || '').toLowerCase().split(/\s+/).filter(Boolean);
