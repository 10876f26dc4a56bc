// Long lists in a real browser: the catalogue table (rows of one height) and the library tree
// (objects, sessions and frames of different heights) draw only the rows in view, in list order
// and in place, while scrolling both ways and while the keys move the selection to the far ends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { with_program } from '../support/server.mjs';
import { launch, on_screen, ready, with_page, arrange_site } from '../support/browser.mjs';
import { encode_test_png } from '../support/png.mjs';
import { library_payload } from '../support/library_payload.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

// One object of `big` frames in two sessions, then `small` objects of three frames in one
// session each.
function long_library(big, small) {
  const groups = [{ name: 'Long Big', n: big, per_session: big / 2 }];
  for (let k = 0; k < small; k++) groups.push({ name: `Long ${String(k).padStart(3, '0')}`, n: 3, per_session: 3 });
  return library_payload(groups);
}

// What the list shows: the drawn rows in DOM order with their row index and place on screen,
// the band of the scroller that rows can be seen in (below a header inside the scroller).
function drawn(page, { body, row, head }) {
  return page.evaluate(
    ({ body, row, head }) => {
      const b = document.querySelector(body);
      const box = b.getBoundingClientRect();
      const top = head ? document.querySelector(head).getBoundingClientRect().bottom : box.top;
      const rows = [...b.querySelectorAll(row)].map((el) => {
        const r = el.getBoundingClientRect();
        return { index: Number(el.getAttribute('aria-rowindex')), top: r.top, bottom: r.bottom, selected: el.getAttribute('aria-selected') === 'true', id: el.id };
      });
      const grid = b.closest('[role=grid]') || b;
      return { rows, top, bottom: box.top + b.clientHeight, count: Number(grid.getAttribute('aria-rowcount')) - 1, active: grid.getAttribute('aria-activedescendant') };
    },
    { body, row, head },
  );
}

// The drawn rows are a few dozen, consecutive in DOM order, each placed right below the one
// before, and they fill the visible band.
function assert_window(w, what) {
  assert.ok(w.rows.length > 0 && w.rows.length <= 60, `${what}: ${w.rows.length} rows drawn`);
  w.rows.forEach((r, k) => {
    if (k === 0) return;
    assert.equal(r.index, w.rows[k - 1].index + 1, `${what}: row ${r.index} follows row ${w.rows[k - 1].index}`);
    assert.ok(Math.abs(r.top - w.rows[k - 1].bottom) < 0.5, `${what}: row ${r.index} placed below row ${r.index - 1}`);
  });
  const first = w.rows[0];
  const last = w.rows.at(-1);
  assert.ok(first.top <= w.top + 0.5, `${what}: no gap above (row ${first.index} at ${first.top}, band from ${w.top})`);
  assert.ok(last.bottom >= w.bottom - 0.5 || last.index === w.count + 1, `${what}: no gap below (row ${last.index})`);
}

// The selected row is the wanted one, named by the grid, and whole in the visible band.
function assert_selected(w, index, what) {
  const sel = w.rows.filter((r) => r.selected);
  assert.deepEqual(sel.map((r) => r.index), [index], `${what}: the selected row`);
  assert.equal(w.active, sel[0].id, `${what}: the active descendant`);
  assert.ok(sel[0].top >= w.top - 0.5 && sel[0].bottom <= w.bottom + 0.5, `${what}: row ${index} in view (${sel[0].top}..${sel[0].bottom} in ${w.top}..${w.bottom})`);
}

const next_frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function scroll_to(page, body, y) {
  await page.evaluate(
    ({ body, y }) =>
      new Promise((resolve) => {
        // Settled once the scroll event has been handled (a busy machine may dispatch it a few
        // frames late) and two frames have been drawn since.
        const el = document.querySelector(body);
        const settle = () => requestAnimationFrame(() => requestAnimationFrame(resolve));
        const target = Math.max(0, Math.min(y, el.scrollHeight - el.clientHeight));
        if (Math.abs(el.scrollTop - target) < 1) return settle();
        el.addEventListener('scroll', settle, { once: true });
        el.scrollTop = y;
      }),
    { body, y },
  );
}

test('the catalogue draws the rows in view while scrolling both ways and keeps the selected row in view', async (t) => {
  await on_screen(browser, t, { screen: 'catalog' }, async (page, program, errors) => {
    const where = { body: '.vt-body', row: '.vt-row' };
    const w0 = await drawn(page, where);
    assert.ok(w0.count > 150, `${w0.count} catalogue rows`);
    assert_window(w0, 'first rows');
    assert.equal(w0.rows[0].index, 2);
    // Down far, then back up a little (rows come in above the drawn ones), then to the end.
    const height = await page.evaluate(() => document.querySelector('.vt-body').scrollHeight);
    for (const [y, what] of [[3000, 'down'], [2900, 'back up a little'], [1200, 'back up a screen'], [height, 'the end']]) {
      await scroll_to(page, where.body, y);
      assert_window(await drawn(page, where), what);
    }
    assert.equal((await drawn(page, where)).rows.at(-1).index, w0.count + 1, 'the last row is drawn at the end');

    // The keys move the selection to the far ends and by pages; the view follows it.
    await page.locator('.vt').focus();
    await scroll_to(page, where.body, 0);
    const page_rows = await page.evaluate(() => Math.max(1, Math.floor(document.querySelector('.vt-body').clientHeight / 46) - 1));
    const last = w0.count + 1;
    const keys = [['End', last], ['Home', 2], ['PageDown', 2 + page_rows], ['PageDown', 2 + 2 * page_rows], ['ArrowDown', 3 + 2 * page_rows], ['ArrowUp', 2 + 2 * page_rows], ['End', last], ['PageUp', last - page_rows]];
    for (const [key, index] of keys) {
      await page.keyboard.press(key);
      await next_frame(page);
      const w = await drawn(page, where);
      assert_selected(w, index, key);
      assert_window(w, key);
    }

    // Nothing found: one message and no rows; the rows come back with the search cleared.
    await page.locator('#cat-search').fill('zzqqxx no such object');
    await page.locator('.vt-empty', { hasText: 'Nothing matches the search.' }).waitFor();
    assert.equal(await page.locator('.vt-row').count(), 0);
    await page.locator('#cat-search').fill('');
    await page.locator('.vt-row').first().waitFor();
    assert.equal(await page.locator('.vt-empty').count(), 0);
    assert_window(await drawn(page, where), 'search cleared');
    assert.deepEqual(errors, []);
  });
});

test('the library tree of mixed row heights draws the rows in view, keeps the selected row below the headers, and loads previews once scrolling pauses', async (t) => {
  const payload = JSON.stringify(long_library(600, 40));
  const png = Buffer.from(encode_test_png(48, 48));
  await with_program({}, async (program) => {
    await arrange_site(program);
    await with_page(browser, t, {}, async (page, errors) => {
      await page.route((url) => url.pathname === '/api/library', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: payload }));
      await page.route('**/api/images/*/preview*', (route) => route.fulfill({ status: 200, contentType: 'image/png', body: png }));
      await page.goto(`${program.url}#/library`);
      await ready(page, 'library');
      const where = { body: '#lib-body', row: '.lib-row', head: '.lib-head' };
      assert_window(await drawn(page, where), 'objects');
      // The big object and both its sessions open: objects, sessions and frames interleave.
      await page.locator('.lib-object', { hasText: 'Long Big' }).click();
      await page.locator('.lib-session').nth(1).locator('.lib-chev').click();
      await page.locator('.lib-session').nth(0).locator('.lib-chev').click();
      await page.locator('.lib-frame').first().waitFor();
      const w0 = await drawn(page, where);
      assert.equal(w0.count, 1 + 2 + 600 + 40);
      assert_window(w0, 'opened');

      const height = await page.evaluate(() => document.querySelector('#lib-body').scrollHeight);
      for (const [y, what] of [[9000, 'down among the frames'], [8800, 'back up a little'], [17000, 'across the second session'], [4000, 'back up'], [height, 'the end']]) {
        await scroll_to(page, where.body, y);
        assert_window(await drawn(page, where), what);
      }

      // Previews: rows drawn by a scroll ask for none at once, and every one once scrolling pauses.
      const at_scroll = await page.evaluate(
        () =>
          new Promise((resolve) => {
            const body = document.querySelector('#lib-body');
            const seen = new Set([...body.querySelectorAll('.lib-frame')]);
            body.addEventListener(
              'scroll',
              () => {
                const fresh = [...body.querySelectorAll('.lib-frame')].filter((el) => !seen.has(el));
                resolve({ fresh: fresh.length, asked: fresh.filter((el) => el.querySelector('img').hasAttribute('src')).length });
              },
              { once: true },
            );
            body.scrollTop = 12000;
          }),
      );
      assert.ok(at_scroll.fresh > 0, 'the scroll drew new frames');
      assert.equal(at_scroll.asked, 0, 'no preview asked for during the scroll');
      await page.waitForFunction(() => document.querySelectorAll('#lib-body img[data-src]').length === 0 && document.querySelectorAll('#lib-body img.lib-prev[src]').length > 0);

      // Home, End and pages: the selected row stays whole below the sticky column headers.
      await page.locator('#lib-body').focus();
      const page_rows = await page.evaluate(() => Math.max(1, Math.floor(document.querySelector('#lib-body').clientHeight / 46)));
      const last = w0.count + 1;
      const keys = [['End', last], ['Home', 2], ['ArrowDown', 3], ['PageDown', 3 + page_rows], ['PageDown', 3 + 2 * page_rows], ['End', last], ['ArrowUp', last - 1], ['PageUp', last - 1 - page_rows]];
      for (const [key, index] of keys) {
        await page.keyboard.press(key);
        await next_frame(page);
        const w = await drawn(page, where);
        assert_selected(w, index, key);
        assert_window(w, key);
      }
      assert.deepEqual(errors, []);
    });
  });
});
