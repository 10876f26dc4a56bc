// Names of unresolved objects compare under the server's key: the same white space, the same
// lower case.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { name_key } from '../../../static/js/name_key.js';

test('name keys follow the server: Unicode white space goes, case folds to lower', () => {
  const cases = [
    ['NGC 7000', 'ngc7000'],
    ['\u00a0M\u3000 31\t\r\n', 'm31'],
    ['Blob\u0085One', 'blobone'], // next line is white space
    ['Blob\ufeffOne', 'blob\ufeffone'], // a byte-order mark is not
    ['Blob\u200bOne', 'blob\u200bone'], // nor a zero-width space
    ['Blob\u2028\u2029\u202f\u205fOne', 'blobone'],
    ['ΟΔΟΣ Α', 'οδοςα'], // a word's last sigma, before the space goes
    ['M031', 'm031'],
    [null, ''],
    [undefined, ''],
  ];
  for (const [name, key] of cases) assert.equal(name_key(name), key, JSON.stringify(name));
});
