import { test } from 'node:test';
import assert from 'node:assert/strict';
import { open_scope, end_scope, debounce, screen_timeout, screen_signal } from '../../../static/js/dom.js';

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

test('a screen going away ends what it left waiting, and nothing made outside it', async () => {
  const calls = [];
  const frame = debounce((v) => calls.push(`frame ${v}`), 5);
  const scope = open_scope();
  const dropped = debounce((v) => calls.push(`dropped ${v}`), 5);
  const kept = debounce((v) => calls.push(`kept ${v}`), 5, { flush_on_leave: true });
  screen_timeout(() => calls.push('timer'), 5);
  const signal = screen_signal();
  dropped(1);
  kept(2);
  frame(3);
  end_scope(scope);
  assert.deepEqual(calls, ['kept 2'], 'the kept call runs at once, while the screen still stands');
  assert.equal(signal.aborted, true);
  dropped(4); // a late event after the screen went away
  await pause(20);
  assert.deepEqual(calls, ['kept 2', 'frame 3']);
  assert.equal(screen_signal(), null);
  end_scope(scope); // ending twice is harmless
});
