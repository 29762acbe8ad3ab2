// The locked packages, from the folder the build installed them into (npm ci).
import { createRequire } from 'node:module';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const folder = process.env.STOMPFORGE_PAGE_NODE || path.join(here, '..');
const modules = path.join(folder, 'node_modules');

if (!existsSync(path.join(modules, 'playwright-core')) || !existsSync(path.join(modules, 'axe-core'))) {
  throw new Error(`playwright-core and axe-core are not installed in ${modules}: the build's npm ci could ` +
    'not install them (is the npm registry reachable?). Build again once it is.');
}

const require = createRequire(path.join(folder, 'package.json'));
export const { chromium } = require('playwright-core');
export const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
