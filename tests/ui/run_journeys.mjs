// Runs the browser journeys one file at a time. Without the browser or the npm packages they are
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
const run = spawnSync(process.execPath, ['--test', '--test-concurrency=1', path.join(repo, 'tests/ui/e2e/')], { stdio: 'inherit', cwd: repo });
process.exit(run.status ?? 1);
