// Catalogue search: the search text and parsed size of every record, token matching, and the
// order in which matches are listed (an exact designation or name first). DOM-free.
import { parse_size } from './sizes.js';

const done = new WeakSet();
const is_digit = (c) => c >= 48 && c <= 57;

// Adds `hay` (lower-case search text) and `size` to one record, in place, once.
export function prepare_record(o) {
  if (o.hay !== undefined) return o;
  o.size = parse_size(o.size_am);
  o.hay = `${o.search || ''} ${o.primary_name || ''} ${o.messier || ''} ${o.ngcic || ''} ${o.other || ''} ${o.constellation || ''} ${o.id}`.toLowerCase();
  return o;
}

// Prepares every record of a catalogue reply, once per reply.
export function prepare(cat) {
  if (done.has(cat)) return cat;
  for (const o of cat) prepare_record(o);
  done.add(cat);
  return cat;
}

// The record's designations and names, lower-case without blanks, each between bars
// ("|m1|ngc1952|crabnebula|"), so that "NGC 891" and "ngc891" compare equal. Made when first
// needed: only matching records are ranked.
function names_of(o) {
  if (o.names === undefined) {
    // A custom target's search text also holds its type and the word "custom": not names.
    const listed = String(o.id).startsWith('u_') ? '' : o.search || '';
    o.names = `|${o.primary_name || ''}|${o.messier || ''}|${o.ngcic || ''}|${o.id}|${listed}|${o.other || ''}|`
      .toLowerCase()
      .replace(/[\s_-]+|,/g, (m) => (m === ',' ? '|' : ''));
  }
  return o.names;
}

// True when `tok` occurs in `text` without splitting a number: a token that starts (ends) with a
// digit must not have a digit just before (after) it, so "891" is not found in "ngc 6891".
export function has_token(text, tok) {
  const lead = is_digit(tok.charCodeAt(0));
  const tail = is_digit(tok.charCodeAt(tok.length - 1));
  for (let at = text.indexOf(tok); at >= 0; at = text.indexOf(tok, at + 1)) {
    if (lead && at > 0 && is_digit(text.charCodeAt(at - 1))) continue;
    if (tail && is_digit(text.charCodeAt(at + tok.length))) continue;
    return true;
  }
  return false;
}

// Each token with its spelling with a blank between letters and digits ("ngc891" -> "ngc 891"),
// the way the catalogue writes most designations.
const variants = (tokens) => tokens.map((t) => [t, t.replace(/([a-z])(?=[0-9])/g, '$1 ')]);

function matches_variants(o, pairs) {
  for (const [t, spaced] of pairs) if (!has_token(o.hay, t) && (spaced === t || !has_token(o.hay, spaced))) return false;
  return true;
}

// Every token must appear in the record's search text, as typed or with a blank before its number.
export const matches = (o, tokens) => matches_variants(o, variants(tokens));

// How well a matching record answers the query: 0 an exact designation or name, 1 a name that
// begins with the query or whose number it is ("891" for NGC 891), 2 anything else.
export function match_rank(o, tokens) {
  const q = tokens.join('');
  if (!q) return 2;
  const names = names_of(o);
  if (names.includes(`|${q}|`)) return 0;
  if (has_token(names, '|' + q)) return 1;
  if (is_digit(q.charCodeAt(0)) && has_token(names, q + '|')) return 1;
  return 2;
}

// The matching items of `list` (already in the order the user chose), exact and prefix matches
// first, otherwise in that order. `keep(x)` applies the other filters; `record(x)` gives an item's
// prepared catalogue record.
export function search(list, tokens, keep = () => true, record = (x) => x) {
  const out = [[], [], []];
  const pairs = variants(tokens);
  for (const x of list) {
    if (!keep(x)) continue;
    if (!tokens.length) out[2].push(x);
    else {
      const o = record(x);
      if (matches_variants(o, pairs)) out[match_rank(o, tokens)].push(x);
    }
  }
  return out[0].length || out[1].length ? out[0].concat(out[1], out[2]) : out[2];
}

export const tokens_of = (text) => String(text || '').toLowerCase().split(/\s+/).filter(Boolean);
