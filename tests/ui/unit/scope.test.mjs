import { test } from 'node:test';
import assert from 'node:assert/strict';
import { open_scope, end_scope, debounce, screen_timeout, screen_interval, screen_signal } from '../../../static/js/dom.js';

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

test('a kept call still waiting when the page is left or reloaded runs then; a dropped one does not', async () => {
  // The page's own events, as a browser's window gives them.
  const page = new EventTarget();
  globalThis.addEventListener = page.addEventListener.bind(page);
  globalThis.removeEventListener = page.removeEventListener.bind(page);
  try {
    const calls = [];
    const scope = open_scope();
    const kept = debounce((v) => calls.push(`kept ${v}`), 1000, { flush_on_leave: true });
    const dropped = debounce((v) => calls.push(`dropped ${v}`), 1000);
    kept(1);
    dropped(2);
    page.dispatchEvent(new Event('pagehide'));
    assert.deepEqual(calls, ['kept 1']);
    end_scope(scope);
    page.dispatchEvent(new Event('pagehide'));
    assert.deepEqual(calls, ['kept 1'], 'nothing runs twice, and an ended screen no longer listens');
  } finally {
    delete globalThis.addEventListener;
    delete globalThis.removeEventListener;
  }
});

test('a screen interval ticks while its screen stands, until it is stopped or the screen goes', async () => {
  const scope = open_scope();
  const ticks = { ended: 0, stopped: 0 };
  screen_interval(() => ticks.ended++, 1);
  const stop = screen_interval(() => ticks.stopped++, 1);
  await pause(15);
  assert.ok(ticks.ended > 0 && ticks.stopped > 0, JSON.stringify(ticks));
  stop();
  end_scope(scope);
  const then = { ...ticks };
  await pause(15);
  assert.deepEqual(ticks, then);
});
