// Every planner screen: no console errors, no serious accessibility violations, and red night mode
// with no green or blue pixel anywhere.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { start_program, REPO } from '../support/server.mjs';
import { launch, with_page, ready, arrange_site } from '../support/browser.mjs';
import { decode_png, encode_test_png } from '../support/png.mjs';

const AXE = path.join(REPO, 'node_modules/axe-core/axe.min.js');
const SCREENS = [
  ['#/tonight', 'tonight'],
  ['#/object/m31', 'object'],
  ['#/catalog', 'catalog'],
  ['#/horizon', 'horizon'],
  ['#/settings', 'settings'],
  ['#/library', 'library'],
  ['#/backup', 'backup'],
];

let browser;
let program;
let pano_id;
before(async () => {
  browser = await launch();
  program = await start_program();
});
after(async () => {
  await browser?.close();
  await program?.stop();
});

async function axe_violations(page, rules = {}) {
  if (!(await page.evaluate(() => !!window.axe))) await page.addScriptTag({ path: AXE });
  const result = await page.evaluate((r) => window.axe.run(document, { resultTypes: ['violations'], rules: r }), rules);
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join(', ')})`);
}

test('every screen loads without console errors and without serious accessibility violations', async (t) => {
  await with_page(browser, t, {}, async (page, errors) => {
    await page.goto(program.url);
    await ready(page, 'setup-1');
    const found = { setup: await axe_violations(page) };
    await arrange_site(program);
    const fd = new FormData();
    fd.append('file', new Blob([encode_test_png(360, 60)], { type: 'image/png' }), 'Roof.png');
    pano_id = (await (await fetch(program.base + '/api/panorama', { method: 'POST', body: fd })).json()).id;
    for (const [hash, flag] of [...SCREENS, [`#/horizon/${pano_id}`, 'horizon-editor']]) {
      await page.goto('about:blank');
      await page.goto(program.url + hash);
      await ready(page, flag);
      found[hash] = await axe_violations(page);
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
      found[`${hash} in light`] = await axe_violations(page);
      // Red night mode is dimmed on purpose (red on black only), so it is checked without the
      // contrast rule; every other rule still applies.
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'red'));
      found[`${hash} in red`] = await axe_violations(page, { 'color-contrast': { enabled: false } });
      await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    }
    assert.deepEqual(Object.fromEntries(Object.entries(found).filter(([, v]) => v.length)), {});
    assert.deepEqual(errors, []);
  });
});

test('red night mode: no pixel with any green or blue on any screen', async (t) => {
  await with_page(browser, t, {}, async (page, errors) => {
    await page.goto(program.url + '#/tonight');
    await ready(page, 'tonight');
    await page.keyboard.press('n');
    await page.waitForSelector('html[data-theme="red"]');
    const state = await program.api('GET', '/api/state');
    assert.equal(state.theme, 'red', 'the theme is a stored setting');
    const screens = [...SCREENS];
    if (pano_id) screens.push([`#/horizon/${pano_id}`, 'horizon-editor']);
    const offenders = {};
    for (const [hash, flag] of screens) {
      await page.goto('about:blank');
      await page.goto(program.url + hash);
      await ready(page, flag);
      await page.mouse.move(700, 300); // hover something: hover colours count too
      const png = decode_png(await page.screenshot());
      const bad = [];
      for (let y = 0; y < png.height; y++) {
        for (let x = 0; x < png.width; x++) {
          const i = (y * png.width + x) * png.channels;
          if (png.data[i + 1] || png.data[i + 2]) {
            if (bad.length < 5) bad.push(`(${x},${y}) rgb(${png.data[i]},${png.data[i + 1]},${png.data[i + 2]})`);
            else bad.count = (bad.count || 5) + 1;
          }
        }
      }
      if (bad.length) offenders[hash] = `${bad.count || bad.length} pixels, e.g. ${bad.join(' ')}`;
    }
    assert.deepEqual(offenders, {});
    await page.keyboard.press('n');
    await page.waitForSelector('html[data-theme="dark"]');
    assert.deepEqual(errors, []);
  });
});
