// The editor page in real headless chromium against the fake plug-in:
// gestures and the calls they make, the curve on the canvas against the
// curve the fake answered, no request leaving the page, and screenshots of
// the main states for review.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openEditor, calls, clearCalls, screenshot, bandValues } from './page_harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const normFrequency = (hz) => Math.log(hz / 20) / Math.log(1100);
const normGain = (db) => db / 60 + 0.5;
const normQ = (q) => Math.log(q / 0.025) / Math.log(1600);
const id = (b, k) => 2000 + 16 * b + k;

// The display's axes, as a user reads them: 10 Hz to Nyquist on a log
// scale, +30 dB at the top to -30 dB at the bottom.
async function axes(page) {
  const box = await page.locator('#display').boundingBox();
  const nyquist = 24000;
  return {
    box,
    x: (hz) => box.x + (Math.log(hz / 10) / Math.log(nyquist / 10)) * box.width,
    y: (db) => box.y + ((30 - db) / 60) * box.height,
  };
}

// Edits and the other calls a gesture is judged by; the display's polling
// is left out.
const JUDGED = new Set(['beginEdit', 'performEdit', 'setParamNormalized', 'endEdit', 'setEqSoloBand',
  'savePresetByName', 'loadPresetByName', 'deletePresetByName', 'getAbInactiveSlotJson',
  'setAbInactiveSlotJson', 'setAbActiveSlot', 'setHistoryState', 'midiLearnStart', 'matchSetCurves', 'instGesture',
  'openExternalUrl', 'eqUpdateRemindLater', 'eqUpdateSkipVersion', 'midiLearnStatus', 'midiLearnGetMappings',
  'eqSetUiScale', 'eqSetEditorSize']);

async function judgedCalls(page) {
  return (await calls(page)).filter((c) => JUDGED.has(c.method));
}

// Expected calls: [method, ...arguments], a number argument compared to
// within `tolerance` in normalised units, `ANY` for a value not judged.
const ANY = Symbol('any');
function assertCalls(actual, expected, label) {
  const show = (list) => list.map((c) => (Array.isArray(c) ? c : [c.method, ...c.params]).map(String).join(' ')).join('\n');
  assert.equal(actual.length, expected.length, `${label}: calls were\n${show(actual)}\nexpected\n${show(expected)}`);
  expected.forEach(([method, ...args], i) => {
    const call = actual[i];
    assert.equal(call.method, method, `${label}: call ${i} of\n${show(actual)}`);
    args.forEach((want, k) => {
      const got = call.params[k];
      if (want === ANY) return;
      if (typeof want === 'function') { want(got); return; }
      if (typeof want === 'number' && !Number.isInteger(want)) {
        assert.ok(Math.abs(got - want) < 0.004, `${label}: ${method} argument ${k} is ${got}, expected about ${want}`);
      } else {
        assert.deepEqual(got, want, `${label}: ${method} argument ${k}`);
      }
    });
  });
}

// One complete gesture over [id, value] pairs: begin each, perform and set
// each, end each, then the history text is stored.
function gesture(changes) {
  return [
    ...changes.map(([p]) => ['beginEdit', p]),
    ...changes.flatMap(([p, v]) => [['performEdit', p, v], ['setParamNormalized', p, v]]),
    ...changes.map(([p]) => ['endEdit', p]),
    ['setHistoryState', ANY],
  ];
}

const oneBand = bandValues([{ hz: 1000, db: 0, q: 1 }]);

async function waitForCall(page, method) {
  await page.waitForFunction((m) => window.__fake.calls.some((c) => c.method === m), method);
}

const UPDATE = { enabled: true, checked: true, show: true, version: '1.5.0', url: 'https://corvanedsp.com/download', notes: '', current: '1.4.0.0' };

const GESTURES = [
  {
    name: 'double-click on empty space adds a bell there',
    config: {},
    async act(page, a) { await page.mouse.dblclick(a.x(500), a.y(6)); },
    expected: gesture([[id(0, 0), 1], [id(0, 1), 0], [id(0, 2), normFrequency(500)], [id(0, 3), normGain(6)]]),
  },
  {
    name: 'double-click takes the lowest free band',
    config: { values: bandValues([{ hz: 100, db: 3 }, { hz: 8000, db: -3 }]) },
    async act(page, a) { await page.mouse.dblclick(a.x(700), a.y(-9)); },
    expected: gesture([[id(2, 0), 1], [id(2, 1), 0], [id(2, 2), normFrequency(700)], [id(2, 3), normGain(-9)]]),
  },
  {
    name: 'dragging a handle moves frequency and gain as one gesture',
    config: { values: oneBand },
    async act(page, a) {
      await page.mouse.move(a.x(1000), a.y(0));
      await page.mouse.down();
      await page.mouse.move(a.x(2000), a.y(6), { steps: 1 });
      await page.mouse.up();
    },
    expected: gesture([[id(0, 2), normFrequency(2000)], [id(0, 3), normGain(6)]]),
  },
  {
    name: 'dragging a cut moves only its frequency',
    config: { values: bandValues([{ hz: 1000, db: 0, shape: 3 }]) },
    async act(page, a) {
      await page.mouse.move(a.x(1000), a.y(0));
      await page.mouse.down();
      await page.mouse.move(a.x(300), a.y(12), { steps: 1 });
      await page.mouse.up();
    },
    expected: gesture([[id(0, 2), normFrequency(300)]]),
  },
  {
    name: 'a dynamic band is grabbed where its live gain has moved the handle, and keeps its set gain',
    config: { values: bandValues([{ hz: 1000, db: 12, dynamics: true }]), reductions: [8] },
    async act(page, a) {
      await page.waitForFunction(() => window.CorvaneEQ.editor.view.bands.some((b) => b.liveGain !== undefined));
      await page.mouse.move(a.x(1000), a.y(4));
      await page.mouse.down();
      await page.mouse.move(a.x(1500), a.y(7), { steps: 1 });
      await page.mouse.up();
    },
    expected: gesture([[id(0, 2), normFrequency(1500)], [id(0, 3), normGain(15)]]),
  },
  {
    name: 'a handle grabbed off its centre moves by the drag, without a jump',
    config: { values: oneBand },
    async act(page, a) {
      await page.mouse.move(a.x(1000) + 4, a.y(0) - 4);
      await page.mouse.down();
      await page.mouse.move(a.x(2000) + 4, a.y(-3) - 4, { steps: 1 });
      await page.mouse.up();
    },
    expected: gesture([[id(0, 2), normFrequency(2000)], [id(0, 3), normGain(-3)]]),
  },
  {
    name: 'a wheel notch up over a handle raises Q by a sixth of an octave',
    config: { values: oneBand },
    async act(page, a) { await page.mouse.move(a.x(1000), a.y(0)); await page.mouse.wheel(0, -100); },
    expected: gesture([[id(0, 4), normQ(Math.pow(2, 1 / 6))]]),
  },
  {
    name: 'right-click on a handle deletes the band',
    config: { values: oneBand },
    async act(page, a) { await page.mouse.click(a.x(1000), a.y(0), { button: 'right' }); },
    expected: gesture([[id(0, 0), 0]]),
  },
  {
    name: 'Delete removes the selected band',
    config: { values: oneBand },
    async act(page, a) { await page.mouse.click(a.x(1000), a.y(0)); await page.keyboard.press('Delete'); },
    expected: gesture([[id(0, 0), 0]]),
  },
  {
    name: 'holding a handle still solos it until release, with no edit',
    config: { values: oneBand },
    async act(page, a) {
      await page.mouse.move(a.x(1000), a.y(0));
      await page.mouse.down();
      await waitForCall(page, 'setEqSoloBand');
      await page.mouse.up();
    },
    expected: [['setEqSoloBand', 0], ['setEqSoloBand', -1]],
  },
  {
    name: 'arrow keys move the selected band a twelfth of an octave and half a decibel',
    config: { values: oneBand },
    async act(page, a) {
      await page.mouse.click(a.x(1000), a.y(0));
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowUp');
    },
    expected: [...gesture([[id(0, 2), normFrequency(1000 * Math.pow(2, 1 / 12))]]), ...gesture([[id(0, 3), normGain(0.5)]])],
  },
  {
    name: 'typed frequency with a k suffix',
    config: { values: oneBand },
    async act(page, a) {
      await page.mouse.click(a.x(1000), a.y(0));
      await page.getByLabel('Freq', { exact: true }).fill('2.5k');
      await page.getByLabel('Freq', { exact: true }).press('Enter');
    },
    expected: gesture([[id(0, 2), normFrequency(2500)]]),
  },
  {
    name: 'typed gain is clamped to the band range',
    config: { values: oneBand },
    async act(page, a) {
      await page.mouse.click(a.x(1000), a.y(0));
      await page.getByLabel('Gain', { exact: true }).fill('45 dB');
      await page.getByLabel('Gain', { exact: true }).press('Enter');
    },
    expected: gesture([[id(0, 3), 1]]),
  },
  {
    name: 'text that is no number changes nothing',
    config: { values: oneBand },
    async act(page, a) {
      await page.mouse.click(a.x(1000), a.y(0));
      await page.getByLabel('Q', { exact: true }).fill('wide');
      await page.getByLabel('Q', { exact: true }).press('Enter');
    },
    expected: [],
  },
  {
    name: 'saving a preset under a typed name',
    config: {},
    async act(page) {
      await page.getByRole('button', { name: 'Presets' }).click();
      await page.getByLabel('Preset name').fill('Mine/Warm');
      await page.getByRole('button', { name: 'Save' }).click();
      await page.waitForSelector('[data-name="Mine/Warm"]');
    },
    expected: [['savePresetByName', 'Mine/Warm']],
  },
  {
    name: 'loading a preset of a category by its full name',
    config: {},
    async act(page) {
      await page.getByRole('button', { name: 'Presets' }).click();
      await page.getByRole('button', { name: 'Mastering' }).click();
      await page.locator('[data-name="Mastering/Glue"]').click();
      await page.waitForSelector('text=Loaded Mastering/Glue');
    },
    expected: [['loadPresetByName', 'Mastering/Glue']],
  },
  {
    name: 'A/B applies the stored slot as one gesture and keeps the current one',
    config: { values: oneBand, abInactive: JSON.stringify({ [id(0, 3)]: normGain(9) }) },
    async act(page) {
      await page.getByRole('button', { name: /A → B/ }).click();
      await page.waitForSelector('text=B → A');
    },
    expected: [['getAbInactiveSlotJson'], ...gesture([[id(0, 3), normGain(9)]]), ['setAbInactiveSlotJson', ANY], ['setAbActiveSlot', 1]],
  },
  {
    name: 'the first A/B switch copies A into B and changes nothing',
    config: { values: oneBand },
    async act(page) {
      await page.getByRole('button', { name: /A → B/ }).click();
      await page.waitForSelector('text=B → A');
    },
    expected: [['getAbInactiveSlotJson'], ['setAbInactiveSlotJson', ANY], ['setAbActiveSlot', 1]],
  },
  {
    name: 'undo puts a drag back as one gesture, redo repeats it',
    config: { values: oneBand },
    async act(page, a) {
      await page.mouse.move(a.x(1000), a.y(0));
      await page.mouse.down();
      await page.mouse.move(a.x(4000), a.y(-6), { steps: 1 });
      await page.mouse.up();
      await page.keyboard.press('Control+z');
      await page.keyboard.press('Control+Shift+z');
    },
    expected: [
      ...gesture([[id(0, 2), normFrequency(4000)], [id(0, 3), normGain(-6)]]),
      ...gesture([[id(0, 2), normFrequency(1000)], [id(0, 3), normGain(0)]]),
      ...gesture([[id(0, 2), normFrequency(4000)], [id(0, 3), normGain(-6)]]),
    ],
  },
  {
    name: 'MIDI learn arms the control edited last',
    config: { values: oneBand },
    async act(page, a) {
      await page.mouse.click(a.x(1000), a.y(0));
      await page.getByLabel('Q', { exact: true }).fill('2');
      await page.getByLabel('Q', { exact: true }).press('Enter');
      await page.getByRole('button', { name: 'MIDI learn' }).click();
      await page.getByRole('button', { name: 'Learn last touched' }).click();
      await page.waitForSelector('text=CC 21 now moves Band 1 Q');
    },
    // The panel reads the mappings when it opens and after each action;
    // the learn is kept alive until it ends, and then they are read again.
    expected: [...gesture([[id(0, 4), normQ(2)]]), ['midiLearnGetMappings'], ['midiLearnStart', id(0, 4)],
      ['midiLearnGetMappings'], ['midiLearnStatus', true], ['midiLearnStatus', true], ['midiLearnGetMappings']],
  },
  {
    name: 'curve match hands over both captured curves on the feature grid',
    config: {},
    async act(page) {
      await page.getByRole('button', { name: 'Curve match' }).click();
      await page.getByRole('button', { name: 'Capture reference' }).click();
      await page.waitForSelector('text=Reference captured');
      await page.getByRole('button', { name: 'Capture current' }).click();
      await page.waitForSelector('text=Current sound captured');
      await page.getByRole('button', { name: 'Apply' }).click();
      await page.waitForSelector('text=Applied');
    },
    expected: [['matchSetCurves', (c) => {
      assert.equal(c.hasRef, true);
      assert.equal(c.hasCur, true);
      assert.equal(c.ref.length, 241);
      assert.equal(c.cur.length, 241);
      // The fake's input is a 1 kHz tone over a weaker 120 Hz one: the
      // grid's 1 kHz point (24 a octave from 20 Hz) stands above its
      // neighbours an octave away.
      const at = (hz) => Math.round(24 * Math.log2(hz / 20));
      assert.ok(c.ref[at(1000)] > c.ref[at(2000)] + 20 && c.ref[at(1000)] > c.ref[at(500)] + 20, 'the tone is where the grid puts 1 kHz');
      assert.ok(c.ref.every(Number.isFinite) && c.cur.every(Number.isFinite));
    }]],
  },
  {
    name: 'a linked instance follows a drag as its own gesture',
    config: { values: oneBand },
    async act(page, a) {
      await page.getByRole('button', { name: 'Instances' }).click();
      await page.getByRole('button', { name: 'Link' }).click();
      await page.waitForSelector('text=Unlink');
      await page.mouse.move(a.x(1000), a.y(0));
      await page.mouse.down();
      await page.mouse.move(a.x(2000), a.y(6), { steps: 1 });
      await page.mouse.up();
    },
    expected: [
      ['beginEdit', id(0, 2)], ['beginEdit', id(0, 3)],
      ['instGesture', 7, id(0, 2), 'begin', ANY], ['instGesture', 7, id(0, 3), 'begin', ANY],
      ['performEdit', id(0, 2), normFrequency(2000)], ['setParamNormalized', id(0, 2), normFrequency(2000)],
      ['instGesture', 7, id(0, 2), 'perform', normFrequency(2000)],
      ['performEdit', id(0, 3), normGain(6)], ['setParamNormalized', id(0, 3), normGain(6)],
      ['instGesture', 7, id(0, 3), 'perform', normGain(6)],
      ['endEdit', id(0, 2)], ['endEdit', id(0, 3)],
      ['instGesture', 7, id(0, 2), 'end', ANY], ['instGesture', 7, id(0, 3), 'end', ANY],
      ['setHistoryState', ANY],
    ],
  },
  {
    name: 'a scale is chosen from the presets the plug-in offers, and back to automatic',
    config: { uiMode: 'fixed', uiScale: 1.25 },
    async act(page) {
      const scale = page.getByLabel('Editor scale');
      assert.equal(await scale.inputValue(), '1.25');
      await scale.selectOption('1.5');
      await scale.selectOption('auto');
    },
    expected: [['eqSetUiScale', 1.5], ['eqSetUiScale', 'auto']],
  },
  {
    name: 'the corner grip resizes the editor within its limits',
    config: {},
    async act(page) {
      const grip = await page.locator('#grip').boundingBox();
      await page.mouse.move(grip.x + 7, grip.y + 7);
      await page.mouse.down();
      await page.mouse.move(grip.x + 207, grip.y - 93, { steps: 1 });
      await page.mouse.up();
    },
    // From 1000 x 640: wider by 200, and not below the 640 minimum.
    expected: [['eqSetEditorSize', 1200, 640]],
  },
  {
    name: 'the update notice opens the release page in the browser',
    config: { update: UPDATE },
    async act(page) { await page.getByRole('button', { name: 'Download' }).click(); },
    expected: [['openExternalUrl', UPDATE.url]],
  },
  {
    name: 'the update notice can be put off',
    config: { update: UPDATE },
    async act(page) {
      await page.getByRole('button', { name: 'Later' }).click();
      await page.waitForSelector('.update', { state: 'hidden' });
    },
    expected: [['eqUpdateRemindLater']],
  },
];

describe('EditorPageTest', () => {
  test('GesturesMakeTheirCallsInOrder', async (t) => {
    for (const row of GESTURES) {
      await t.test(row.name, async () => {
        const { context, page, outside, errors } = await openEditor(browser, row.config);
        try {
          const a = await axes(page);
          await clearCalls(page);
          await row.act(page, a);
          // Answers settle after the calls; let every pending one land.
          await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
          assertCalls(await judgedCalls(page), row.expected, row.name);
          assert.deepEqual(outside, [], 'requests left the page');
          assert.deepEqual(errors, [], 'the page reported errors');
        } finally {
          await context.close();
        }
      });
    }
  });

  test('UndoFindsTheStepsStoredBeforeThePageOpened', async () => {
    const history = JSON.stringify({ undo: [[[id(0, 3), normGain(0), normGain(12)]]], redo: [] });
    const { context, page } = await openEditor(browser, { values: bandValues([{ hz: 1000, db: 12 }]), history });
    try {
      await clearCalls(page);
      await page.getByRole('button', { name: 'Undo' }).click();
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
      assertCalls(await judgedCalls(page), gesture([[id(0, 3), normGain(0)]]), 'undo after reopening');
    } finally {
      await context.close();
    }
  });

  test('CurveIsDrawnWhereTheAnsweredPointsLie', async (t) => {
    const cases = [
      { name: 'three bands at device pixel ratio 1', scale: 1, bands: [{ hz: 80, db: 9 }, { hz: 1200, db: -12, q: 3 }, { hz: 9000, db: 6 }] },
      { name: 'a deep cut at device pixel ratio 2', scale: 2, bands: [{ hz: 300, db: -24, q: 0.7 }] },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const { context, page } = await openEditor(browser, { values: bandValues(c.bands) }, { deviceScaleFactor: c.scale });
        try {
          await page.waitForFunction(() => window.CorvaneEQ.editor.view.curve.length > 0);
          const curve = await page.evaluate(() => window.getEqCurve());
          // Columns of the canvas in device pixels, and the rows there of the
          // summed curve's colour.
          const found = await page.evaluate((points) => {
            const canvas = document.getElementById('display');
            const ctx = canvas.getContext('2d');
            const css = canvas.getBoundingClientRect();
            const ratio = canvas.width / css.width;
            const out = [];
            for (const p of points) {
              const x = Math.round((Math.log(p.freqHz / 10) / Math.log(24000 / 10)) * css.width * ratio);
              if (x < 2 || x >= canvas.width - 2) continue;
              const column = ctx.getImageData(x, 0, 1, canvas.height).data;
              const rows = [];
              for (let y = 0; y < canvas.height; ++y) {
                const [r, g, b] = column.slice(4 * y, 4 * y + 3);
                if (r > 230 && g > 170 && g < 225 && b < 110) rows.push(y / ratio);
              }
              out.push({ freqHz: p.freqHz, db: p.db, rows, ratio, backing: canvas.width, css: css.width });
            }
            return out;
          }, curve.filter((_, i) => i % 12 === 0));
          assert.ok(found.length > 10);
          assert.equal(found[0].backing, Math.round(found[0].css * c.scale), 'the canvas backs every device pixel');
          const box = await page.locator('#display').boundingBox();
          for (const f of found) {
            const expected = ((30 - f.db) / 60) * box.height;
            assert.ok(f.rows.length > 0, `no curve pixel at ${f.freqHz.toFixed(0)} Hz`);
            const nearest = Math.min(...f.rows.map((y) => Math.abs(y - expected)));
            assert.ok(nearest < 2.5, `curve at ${f.freqHz.toFixed(0)} Hz is ${nearest.toFixed(1)} px from ${f.db.toFixed(2)} dB`);
          }
        } finally {
          await context.close();
        }
      });
    }
  });

  test('PanelsAppearOnlyForRegisteredFeatures', async (t) => {
    const cases = [
      { name: 'the default fake', report: undefined, tabs: ['Resonance', 'Curve match', 'Phase', 'Instances', 'MIDI learn'], gainMatch: true, drive: true },
      { name: 'core alone', report: 'features 1, params 0, errors 0\nfeature core branch=- order=0\n', tabs: [], gainMatch: false, drive: false },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const { context, page } = await openEditor(browser, { report: c.report, values: oneBand });
        try {
          const tabs = await page.locator('#feature-tabs .tab').allTextContents();
          assert.deepEqual(tabs, c.tabs);
          assert.equal(await page.getByLabel('Gain match').count(), c.gainMatch ? 1 : 0);
          const a = await axes(page);
          await page.mouse.click(a.x(1000), a.y(0));
          assert.equal(await page.getByLabel('Drive', { exact: true }).count(), c.drive ? 1 : 0);
        } finally {
          await context.close();
        }
      });
    }
  });

  test('LayoutFollowsTheWindowFromTheSmallestToTheLargestSize', async (t) => {
    const sizes = [{ width: 1000, height: 640 }, { width: 1920, height: 1200 }, { width: 3840, height: 2400 }];
    for (const viewport of sizes) {
      await t.test(`${viewport.width}x${viewport.height}`, async () => {
        const { context, page } = await openEditor(browser, { values: oneBand }, { viewport });
        try {
          const a = await axes(page);
          await page.mouse.click(a.x(1000), a.y(0));
          const layout = await page.evaluate(() => {
            const box = (sel) => document.querySelector(sel).getBoundingClientRect();
            const canvas = document.getElementById('display');
            return {
              display: box('#display'), meters: box('#meters'), panel: box('#band-panel'), bar: box('#top-bar'),
              backing: [canvas.width, canvas.height], scrollWidth: document.documentElement.scrollWidth,
              scrollHeight: document.documentElement.scrollHeight,
            };
          });
          // Nothing spills out of the window; the display takes the width
          // the meters leave and most of the height.
          assert.ok(layout.scrollWidth <= viewport.width && layout.scrollHeight <= viewport.height);
          assert.ok(Math.abs(layout.display.width + layout.meters.width - viewport.width) <= 1);
          assert.ok(layout.display.height >= viewport.height * 0.45, `display ${layout.display.height} px high`);
          assert.ok(layout.panel.bottom <= viewport.height + 1 && layout.panel.height > 100);
          assert.deepEqual(layout.backing, [Math.round(layout.display.width), Math.round(layout.display.height)]);
        } finally {
          await context.close();
        }
      });
    }
  });

  test('KeysThePageDoesNotUseGoToTheHost', async () => {
    const { context, page } = await openEditor(browser, { values: oneBand });
    try {
      const a = await axes(page);
      await page.mouse.click(a.x(1000), a.y(0));
      await clearCalls(page);
      // Space is the host's; Delete on the display and typing in a field
      // are the page's.
      await page.keyboard.press('Space');
      await page.getByLabel('Q', { exact: true }).press('3');
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
      const forwarded = (await calls(page)).filter((c) => c.method === 'forwardKeyToHost');
      assert.deepEqual(forwarded.map((c) => c.params), [[true, 32, false, false, false, false], [false, 32, false, false, false, false]]);
    } finally {
      await context.close();
    }
  });

  test('DrawingStopsWhileThePageIsHidden', async () => {
    const { context, page } = await openEditor(browser, { values: oneBand });
    try {
      // A headless page is never hidden by itself: the page is told so.
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      const before = await page.evaluate(() => window.__fake.calls.length);
      await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
      const polled = await page.evaluate((n) => window.__fake.calls.slice(n).filter((c) => c.method === 'getEqWaveformRaw').length, before);
      assert.ok(polled <= 1, `polled ${polled} times while hidden`);
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      await waitForCall(page, 'getEqWaveformRaw');
    } finally {
      await context.close();
    }
  });
});

describe('EditorScreenshotsTest', () => {
  const six = bandValues([
    { hz: 40, db: 0, shape: 3 }, { hz: 120, db: 4 }, { hz: 450, db: -5, q: 2 },
    { hz: 2500, db: 3, q: 1.5 }, { hz: 7000, db: -4, q: 4 }, { hz: 12000, db: 5, shape: 2 },
  ]);
  const states = [
    { file: 'editor-empty.png', config: {} },
    { file: 'editor-six-bands.png', config: { values: six } },
    {
      file: 'editor-dynamic-band.png',
      config: { values: { ...bandValues([{ hz: 800, db: 8, q: 1.2, dynamics: true }, { hz: 5000, db: -3 }]) }, reductions: [5] },
      async act(page, a) {
        // The handle rides the live gain once the reduction has come in.
        await page.waitForFunction(() => window.CorvaneEQ.editor.view.bands.some((b) => b.liveGain !== undefined));
        await page.mouse.click(a.x(800), a.y(3));
        await page.waitForSelector('text=Band 1');
      },
    },
    {
      file: 'editor-preset-browser.png',
      config: { values: six },
      async act(page) { await page.getByRole('button', { name: 'Presets' }).click(); await page.waitForSelector('[data-name="Mine"]'); },
    },
    {
      file: 'editor-feature-panel.png',
      config: { values: six },
      async act(page) {
        await page.getByRole('button', { name: 'Resonance' }).click();
        await page.waitForFunction(() => window.__fake.calls.some((c) => c.method === 'resoGetReduction'));
      },
    },
  ];
  test('MainStatesAreSavedAsArtifacts', async (t) => {
    for (const s of states) {
      await t.test(s.file, async () => {
        const { context, page, outside } = await openEditor(browser, s.config);
        try {
          if (s.act) await s.act(page, await axes(page));
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          await screenshot(page, s.file);
          assert.deepEqual(outside, []);
        } finally {
          await context.close();
        }
      });
    }
  });
});
