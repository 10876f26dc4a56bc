// Debian's chromium driven by playwright-core: one browser per test file, a fresh context per test
// with a fixed time zone, window size and clock; a trace and a screenshot are kept on failure.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { REPO, with_program } from './server.mjs';

export const CHROMIUM = process.env.GW_CHROMIUM || '/usr/bin/chromium';
export const ARTIFACTS = process.env.GW_UI_ARTIFACTS || path.join(REPO, 'build', 'ui-artifacts');

// playwright gives every launch a fresh temporary profile (--user-data-dir) of its own.
export async function launch() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--font-render-hinting=none',
    ],
  });
}

// Runs `fn(page, errors)` in a fresh context. `errors` collects console errors and page errors.
export async function with_page(browser, t, { time = '2024-01-15T19:00:00+01:00', tz = 'Europe/Berlin', width = 1400, height = 900 } = {}, fn) {
  const context = await browser.newContext({
    viewport: { width, height },
    timezoneId: tz,
    locale: 'en-GB',
    reducedMotion: 'reduce',
  });
  await context.clock.setFixedTime(new Date(time));
  await context.tracing.start({ screenshots: true, snapshots: true });
  const page = await context.newPage();
  // Generous: the sanitizer build of the program answers several times slower.
  page.setDefaultTimeout(30000);
  const errors = [];
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    // Object pictures may not exist yet: the page falls back to a placeholder by design.
    if (/Failed to load resource/.test(m.text()) && /\/api\/object\/[^/]+\/image/.test(m.location().url || '')) return;
    errors.push(`console: ${m.text()} (${m.location().url || ''})`);
  });
  page.on('pageerror', (e) => errors.push(`page: ${e.message}`));
  let ok = false;
  try {
    await fn(page, errors);
    ok = true;
  } finally {
    if (!ok) {
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      const base = path.join(ARTIFACTS, t.name.replace(/[^\w-]+/g, '_'));
      await page.screenshot({ path: `${base}.png`, fullPage: true }).catch(() => {});
      await context.tracing.stop({ path: `${base}.trace.zip` }).catch(() => {});
      console.error(`UI failure artefacts: ${base}.png, ${base}.trace.zip`);
    } else await context.tracing.stop();
    await context.close();
  }
}

// Waits until the screen says it is ready (the `data-ready` flag on main).
export async function ready(page, value) {
  await page.waitForSelector(`main[data-ready="${value}"]`);
}

// A site and a finished first run, arranged through the API.
export async function arrange_site(program, extra = {}) {
  await program.api('POST', '/api/sites', { name: 'Home', lat: 48, lon: 11, elev: 500 });
  await program.api('POST', '/api/rigs', { name: 'Seestar S50', focal_mm: 250, sensor_w: 5.57, sensor_h: 3.13 });
  await program.api('POST', '/api/settings', { wizard_done: true, ...extra });
}

// The rows of Tonight's list as the page ranks them.
export const tonight_rows = (page) => page.evaluate(() => window.gw.tonight_rows());

// The usual start of a journey: a fresh program with a site and a finished first run, a fresh
// page on `screen`, ready. Runs `fn(page, program, errors)`; `program` takes start_program's
// options, `settings` more settings for the arrangement, `page` with_page's.
export async function on_screen(browser, t, { screen, program: program_options = {}, settings = {}, page: page_options = {} }, fn) {
  await with_program(program_options, async (program) => {
    await arrange_site(program, settings);
    await with_page(browser, t, page_options, async (page, errors) => {
      await page.goto(`${program.url}#/${screen}`);
      await ready(page, screen);
      await fn(page, program, errors);
    });
  });
}

// The first run's site step by hand: "Back garden" at 48° N, 11° E, then on to the rig step.
export async function first_run_site(page, program) {
  await page.goto(program.url);
  await ready(page, 'setup-1');
  await page.getByLabel('Name').fill('Back garden');
  await page.getByLabel('Latitude').fill('48');
  await page.getByLabel('Longitude').fill('11');
  await page.getByRole('button', { name: 'Next', exact: true }).click();
  await ready(page, 'setup-2');
}
