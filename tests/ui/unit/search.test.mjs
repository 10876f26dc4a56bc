import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prepare, search, tokens_of, has_token } from '../../../static/js/search.js';

// Records shaped as the catalogue sends them, listed by popularity as the screen holds them.
const CATALOGUE = [
  { id: 'm13', primary_name: '', messier: 'M13', ngcic: 'NGC 6205', search: 'm13 | ngc 6205 | m13' },
  { id: 'm101', primary_name: 'Pinwheel Galaxy', messier: 'M101', ngcic: 'NGC 5457', search: 'm101 | ngc 5457 | pinwheel galaxy | m101' },
  { id: 'ngc6891', primary_name: '', messier: '', ngcic: 'NGC 6891', search: 'ngc 6891 | ngc6891' },
  { id: 'm1', primary_name: 'Crab Nebula', messier: 'M1', ngcic: 'NGC 1952', other: 'Sh2-244', search: 'm1 | ngc 1952 | crab nebula | sh2-244 | m1' },
  { id: 'ngc8910', primary_name: '', ngcic: 'NGC 891 companion', search: 'ngc 8910 | ngc8910' },
  { id: 'ngc891', primary_name: 'Silver Sliver Galaxy', messier: '', ngcic: 'NGC 891', search: 'ngc 891 | silver sliver galaxy | ngc891' },
  { id: 'u_crabby', primary_name: 'Crabby field', search: 'crabby field | galaxy | custom | u_crabby' },
];

const ids = (text) => search(prepare(CATALOGUE.map((o) => ({ ...o }))), tokens_of(text)).map((o) => o.id);

test('an exact designation or name is listed first, then names that begin with the query', () => {
  const cases = [
    ['m1', ['m1']],
    ['M1', ['m1']],
    ['NGC 891', ['ngc891', 'ngc8910']],
    ['ngc891', ['ngc891', 'ngc8910']],
    ['crab nebula', ['m1']],
    ['crab', ['m1', 'u_crabby']],
    ['galaxy', ['m101', 'ngc891', 'u_crabby']],
    ['', CATALOGUE.map((o) => o.id)],
  ];
  for (const [text, want] of cases) assert.deepEqual(ids(text), want, text);
});

test('a number never matches inside another number', () => {
  assert.deepEqual(ids('891'), ['ngc891', 'ngc8910']);
  assert.equal(ids('6891')[0], 'ngc6891');
  assert.deepEqual(ids('m10'), []);
  const cases = [
    ['ngc 6891', '891', false],
    ['ngc 891 |', '891', true],
    ['m13 |', 'm1', false],
    ['sh2-244', 'sh2', true],
    ['sh2-244', '-244', true],
    ['abc', 'b', true],
  ];
  for (const [text, tok, want] of cases) assert.equal(has_token(text, tok), want, `${tok} in ${text}`);
});
