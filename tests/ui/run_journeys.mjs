// Runs the browser journeys. Without the browser or the npm packages they are
// skipped (exit 77) on a developer's machine, and fail under CI, where install-deps provides both.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const chromium = process.env.GW_CHROMIUM || '/usr/bin/chromium';
const missing = [];
if (!fs.existsSync(path.join(repo, 'node_modules/playwright-core'))) missing.push('node_modules (run scripts/install-deps.sh)');
if (!fs.existsSync(chromium)) missing.push(chromium);
if (missing.length) {
  console.error(`browser journeys cannot run: missing ${missing.join(', ')}`);
  process.exit(process.env.CI ? 1 : 77);
}
// One file after the other (each starts its own browser and programs), without runner options
// that older node releases lack.
const dir = path.join(repo, 'tests/ui/e2e');
let failed = false;
for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.test.mjs')).sort()) {
  const run = spawnSync(process.execPath, ['--test', path.join(dir, file)], { stdio: 'inherit', cwd: repo });
  if (run.status !== 0) failed = true;
}
process.exit(failed ? 1 : 0);
