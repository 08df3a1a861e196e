// Opens the editor page from the bundle's Resources in Debian's chromium,
// headless, with the fake plug-in behind it, and records every request
// that would leave the machine.
import { chromium } from 'playwright-core';
import { readFileSync, existsSync, mkdirSync } from 'node:fs';
import { delimiter, join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const fakeScript = readFileSync(join(here, 'fake_plugin.js'), 'utf8');

export const resourcesDir = process.env.CORVANE_RESOURCES || join(here, '..', '..', 'resources');
export const artifactsDir = process.env.CORVANE_PAGE_ARTIFACTS || join(here, '..', '..', 'build', 'page-artifacts');

function chromiumOnPath() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    const candidate = join(dir, 'chromium');
    if (dir && existsSync(candidate)) return candidate;
  }
  throw new Error('chromium is not on PATH (scripts/setup.sh installs it)');
}

export async function launchBrowser() {
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: chromiumOnPath(), headless: true, args });
}

// A page with the fake installed; `config` goes to the fake as
// window.__fakeConfig. `outside` collects every request not for a file.
export async function openEditor(browser, config = {}, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport || { width: 1000, height: 640 },
    deviceScaleFactor: options.deviceScaleFactor || 1,
  });
  const outside = [];
  const errors = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith('file:')) return route.continue();
    outside.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  page.on('request', (request) => { if (!request.url().startsWith('file:')) outside.push(request.url()); });
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  await page.addInitScript(`window.__fakeConfig = ${JSON.stringify(config)};\n${fakeScript}`);
  await page.goto(pathToFileURL(join(resourcesDir, 'index.html')).href);
  await page.waitForFunction(() => document.body.classList.contains('ready') || document.body.classList.contains('failed'));
  // Frames have run once the curve has come back and been drawn.
  await page.waitForFunction(() => window.CorvaneEQ.editor.frames > 2);
  return { context, page, outside, errors };
}

export async function calls(page) {
  return page.evaluate(() => window.__fake.calls.map((c) => ({ method: c.method, params: c.params })));
}

export async function clearCalls(page) {
  await page.evaluate(() => { window.__fake.calls.length = 0; });
}

export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  const path = join(artifactsDir, name);
  await page.screenshot({ path });
  return path;
}

// Normalised band values for the fake: band b at hz and db, a bell.
export function bandValues(bands) {
  const values = {};
  bands.forEach(({ hz, db, q = 1, shape = 0, dynamics = false }, b) => {
    const id = (k) => 2000 + 16 * b + k;
    values[id(0)] = 1;
    values[id(1)] = shape / 8;
    values[id(2)] = Math.log(hz / 20) / Math.log(1100);
    values[id(3)] = db / 60 + 0.5;
    values[id(4)] = Math.log(q / 0.025) / Math.log(1600);
    values[id(7)] = dynamics ? 1 : 0;
  });
  return values;
}
