// Catalogue search: the search text and parsed size of every record, token matching, and the
// order in which matches are listed (an exact designation or name first). DOM-free.
import { parse_size } from './sizes.js';

const done = new WeakSet();
const DIGIT = /[0-9]/;

// Designations and names without blanks, lower-case: "NGC 891" and "ngc891" compare equal.
const compact = (s) => String(s || '').toLowerCase().replace(/[\s_-]+/g, '');

// Adds `hay` (lower-case search text), `names` (compact designations and names) and `size` to
// one record, in place, once.
export function prepare_record(o) {
  if (o.hay !== undefined && o.names !== undefined) return o;
  o.size = parse_size(o.size_am);
  o.hay = `${o.search || ''} ${o.primary_name || ''} ${o.messier || ''} ${o.ngcic || ''} ${o.other || ''} ${o.constellation || ''} ${o.id}`.toLowerCase();
  const names = new Set();
  // A custom target's search text also holds its type and the word "custom": not names.
  const listed = String(o.id).startsWith('u_') ? [] : String(o.search || '').split('|');
  for (const part of [o.primary_name, o.messier, o.ngcic, o.id, ...listed, ...String(o.other || '').split(',')]) {
    const c = compact(part);
    if (c) names.add(c);
  }
  o.names = [...names];
  return o;
}

// Prepares every record of a catalogue reply, once per reply.
export function prepare(cat) {
  if (done.has(cat)) return cat;
  for (const o of cat) prepare_record(o);
  done.add(cat);
  return cat;
}

// True when `tok` occurs in `text` without splitting a number: a token that starts (ends) with a
// digit must not have a digit just before (after) it, so "891" is not found in "ngc 6891".
export function has_token(text, tok) {
  const lead = DIGIT.test(tok[0]);
  const tail = DIGIT.test(tok[tok.length - 1]);
  for (let at = text.indexOf(tok); at >= 0; at = text.indexOf(tok, at + 1)) {
    if (lead && at > 0 && DIGIT.test(text[at - 1])) continue;
    const end = at + tok.length;
    if (tail && end < text.length && DIGIT.test(text[end])) continue;
    return true;
  }
  return false;
}

// Every token must appear in the record's search text; the whole query written without blanks
// ("ngc891") may also name one of its designations.
export function matches(o, tokens) {
  let all = true;
  for (const t of tokens) {
    if (!has_token(o.hay, t)) {
      all = false;
      break;
    }
  }
  if (all) return true;
  const q = tokens.join('');
  return tokens.length > 0 && o.names.some((n) => n === q || (n.startsWith(q) && !(DIGIT.test(q[q.length - 1]) && DIGIT.test(n[q.length]))));
}

// How well a matching record answers the query: 0 an exact designation or name, 1 a name that
// begins with the query or whose number it is ("891" for NGC 891), 2 anything else.
export function match_rank(o, tokens) {
  const q = tokens.join('');
  if (!q) return 2;
  let best = 2;
  for (const n of o.names) {
    if (n === q) return 0;
    if (n.startsWith(q) && !(DIGIT.test(q[q.length - 1]) && DIGIT.test(n[q.length]))) best = 1;
    else if (DIGIT.test(q[0]) && n.endsWith(q) && !DIGIT.test(n[n.length - q.length - 1])) best = 1;
  }
  return best;
}

// The matching records of `list` (already in the order the user chose), exact and prefix matches
// first, otherwise in that order. `keep(o)` applies the other filters.
export function search(list, tokens, keep = () => true) {
  const out = [[], [], []];
  for (const o of list) {
    if (!keep(o)) continue;
    if (!tokens.length) out[2].push(o);
    else if (matches(o, tokens)) out[match_rank(o, tokens)].push(o);
  }
  return out[0].length || out[1].length ? out[0].concat(out[1], out[2]) : out[2];
}

export const tokens_of = (text) => String(text || '').toLowerCase().split(/\s+/).filter(Boolean);
