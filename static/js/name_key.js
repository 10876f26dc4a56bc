// The key under which the server compares names of unresolved objects: lower-cased, then every
// character Unicode calls white space removed (U+0085 is one, U+FEFF is not; JavaScript's \s
// says the opposite of both, so the property is named here).
export const name_key = (s) => String(s ?? '').toLowerCase().replace(/\p{White_Space}/gu, '');
