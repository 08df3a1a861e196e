// What one frame of the editor costs the page's script with 24 bands (a
// third of them dynamic), the spectrum and the meters running: the
// browser's own counters (Performance.getMetrics: ScriptDuration and
// TaskDuration) over the frames the editor drew, next to the 16.7 ms a
// frame has at 60 frames a second. The fake's answers are made ahead, so
// what is counted is the page: its calls, the answers' parsing, the FFT
// and the drawing.
import { launchBrowser, openEditor, bandValues } from './page_harness.mjs';

const BUDGET_MS = 1000 / 60;
const SECONDS = Number(process.env.CORVANE_BENCH_SECONDS || 4);

const bands = Array.from({ length: 24 }, (_, b) => ({
  hz: 25 * Math.pow(2, b * 0.42), db: ((b % 5) - 2) * 3, q: 0.7 + (b % 4) * 0.8, dynamics: b % 3 === 0,
}));
const reductions = bands.map((band, b) => (band.dynamics ? 2 + (b % 4) : 0));

const browser = await launchBrowser();
try {
  const { context, page } = await openEditor(browser, { values: bandValues(bands), reductions },
    { viewport: { width: 1400, height: 860 }, deviceScaleFactor: 2 });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const metric = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    const get = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
    return { script: get('ScriptDuration'), task: get('TaskDuration'), layout: get('LayoutDuration'), style: get('RecalcStyleDuration') };
  };
  // Warm up: the first frames compile the scripts and fill the spectrum.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 1000)));
  const frames0 = await page.evaluate(() => window.CorvaneEQ.editor.frames);
  const m0 = await metric();
  await page.evaluate((ms) => new Promise((r) => setTimeout(r, ms)), SECONDS * 1000);
  const m1 = await metric();
  const frames = (await page.evaluate(() => window.CorvaneEQ.editor.frames)) - frames0;
  if (frames < 10) throw new Error(`only ${frames} frames were drawn`);
  const scriptMs = ((m1.script - m0.script) * 1000) / frames;
  const taskMs = ((m1.task - m0.task) * 1000) / frames;
  console.log(`frames drawn: ${frames} in ${SECONDS} s (${(frames / SECONDS).toFixed(1)} per second)`);
  console.log(`script per frame: ${scriptMs.toFixed(2)} ms`);
  const layoutMs = ((m1.layout - m0.layout + m1.style - m0.style) * 1000) / frames;
  console.log(`main-thread work per frame (script, style, layout, paint): ${taskMs.toFixed(2)} ms, of it style and layout ${layoutMs.toFixed(2)} ms`);
  console.log(`frame budget at 60 fps: ${BUDGET_MS.toFixed(1)} ms; script uses ${((100 * scriptMs) / BUDGET_MS).toFixed(0)} % of it`);
  await context.close();
} finally {
  await browser.close();
}
