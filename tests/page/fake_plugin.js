// A fake plug-in behind the page, installed before the page's own scripts
// as the real one is: the transport (window.external.invoke), one stub per
// page function in the shape the bridge gives them, and answers that
// settle window._rpc entries later, as the plug-in's answer scripts do.
// Every call is recorded in window.__fake.calls in the order it was made.
(function () {
  'use strict';
  const config = window.__fakeConfig || {};
  const fake = (window.__fake = { calls: [], values: new Map(), subscribed: new Set(), time: 0 });

  // --- parameters: the core layout with the plug-in's defaults ---
  const normFrequency = (hz) => Math.log(Math.min(22000, Math.max(20, hz)) / 20) / Math.log(1100);
  const normQ = (q) => Math.log(Math.min(40, Math.max(0.025, q)) / 0.025) / Math.log(1600);
  const frequencyHz = (v) => 20 * Math.pow(1100, v);
  const gainDb = (v) => 60 * v - 30;
  const q = (v) => 0.025 * Math.pow(1600, v);
  const objects = new Map();
  const units = (text) => { const u = new Array(128).fill(0); [...text].forEach((c, i) => { u[i] = c.charCodeAt(0); }); return u; };
  function declare(id, title, def, steps = 0, unit = '', range = null) {
    const object = { normalized: def, precision: 1, unitID: 0, isRangeParameter: !!range,
      info: { id, title, shortTitle: title, units: units(unit), stepCount: steps, defaultNormalizedValue: def, flags: 1 } };
    if (range) { object.min = range[0]; object.max = range[1]; }
    objects.set(id, object);
    fake.values.set(id, def);
  }
  declare(1002, 'Phase Mode', 0, 1);
  declare(1003, 'Linear Latency', 0, 3);
  declare(1004, 'Output Gain', 0.5, 0, 'dB', [-24, 24]);
  declare(1500, 'Bypass', 0, 1);
  declare(1501, 'Gain Match', 0, 1);
  for (let b = 0; b < 24; ++b) {
    const id = (k) => 2000 + 16 * b + k;
    const t = (s) => 'Band ' + (b + 1) + ' ' + s;
    declare(id(0), t('Enabled'), 0, 1); declare(id(1), t('Shape'), 0, 8); declare(id(2), t('Freq'), normFrequency(1000), 0, 'Hz');
    declare(id(3), t('Gain'), 0.5, 0, 'dB'); declare(id(4), t('Q'), normQ(0.707)); declare(id(5), t('Slope'), 0, 4);
    declare(id(6), t('Channel'), 0, 4); declare(id(7), t('Dynamics Enabled'), 0, 1);
    for (let k = 8; k < 16; ++k) declare(id(k), t('P' + k), 0);
    for (let k = 0; k < 7; ++k) declare(3000 + 16 * b + k, t('Spectral ' + k), 0);
    for (let k = 0; k < 4; ++k) declare(5000 + 16 * b + k, t('Drive ' + k), k === 2 ? 0.25 : 0, k === 0 ? 1 : k === 1 ? 2 : 0,
      k === 2 ? 'dB' : k === 3 ? '%' : '', k === 2 ? [0, 24] : k === 3 ? [0, 100] : null);
    declare(6000 + 16 * b, t('Speakers'), 0, 23);
  }
  declare(1100, 'Resonance Full Range', 0, 1);
  declare(1101, 'Resonance Depth', 0.25, 0, 'dB', [0, 24]);
  for (const [id, v] of Object.entries(config.values || {})) fake.values.set(Number(id), v);

  function objectOf(id) {
    const o = objects.get(id);
    if (!o) return null;
    return { ...o, normalized: fake.values.get(id) };
  }

  // --- curves: a bell or shelf per enabled band, summed in dB ---
  // A compressing dynamic band moves toward 0 dB by its reduction.
  function bandDb(b, f, live = false) {
    const v = (k) => fake.values.get(2000 + 16 * b + k);
    let g = gainDb(v(3));
    const r = live && v(7) >= 0.5 && config.reductions ? config.reductions[b] || 0 : 0;
    g = g >= 0 ? Math.max(0, g - r) : Math.min(0, g + r);
    const centre = frequencyHz(v(2)), width = 1 / Math.max(0.1, q(v(4)));
    const x = Math.log2(f / centre) / width;
    return g * Math.exp(-x * x);
  }
  function enabled() {
    const out = [];
    for (let b = 0; b < 24; ++b) if (fake.values.get(2000 + 16 * b) >= 0.5) out.push(b);
    return out;
  }
  const frequencies = (n) => Array.from({ length: n }, (_, i) => 10 * Math.pow(2400, i / (n - 1)));
  const points = (n, fn) => frequencies(n).map((f) => ({ freqHz: f, db: fn(f) }));
  const sampleRate = config.sampleRate || 48000;

  // Blocks are made once per size and level and handed out in turn, so
  // the fake's own script time stays out of what the page costs.
  const rings = new Map();
  function ring(count, level) {
    const key = count + ':' + level;
    if (!rings.has(key)) rings.set(key, Array.from({ length: 8 }, (_, k) => makeRing(count, level, k)));
    return rings.get(key)[fake.time % 8];
  }
  function makeRing(count, level, block) {
    const out = [];
    for (let i = 0; i < count; ++i) {
      const t = (block * count + i) / sampleRate;
      out.push(level * (Math.sin(2 * Math.PI * 1000 * t) + 0.3 * Math.sin(2 * Math.PI * 120 * t)));
    }
    return out;
  }

  // --- the preset library and the controller's texts ---
  const library = new Map(Object.entries(config.presets || { 'Vocals/Air': {}, 'Mastering/Glue': {}, 'Mine': {} }));
  const meta = config.meta || { 'Vocals/Air': { factory: true, favorite: true, tags: ['bright'] } };
  const texts = { ab: config.abInactive ?? '', history: config.history ?? '', slot: 0 };

  const report = config.report ?? [
    'features 12, params 1000, errors 0',
    'feature core branch=- order=0 component=- controller=GSTO chunkVersion=1 params=0 processor=0 controllerPart=1',
    'feature resonance branch=- order=10 component=RESO controller=- chunkVersion=1 params=2 processor=1 controllerPart=1',
    "  param 1100 'Resonance Full Range' default=0 legacy=0",
    "  param 1101 'Resonance Depth' default=0.25 legacy=0.25",
    "  param 4000 'Band 1 Resonance' default=0 legacy=0",
    'feature drive branch=D order=20 component=DRIV controller=- chunkVersion=1 params=96 processor=1 controllerPart=0',
    'feature gainMatch branch=B order=30 component=GMAB controller=- chunkVersion=1 params=2 processor=1 controllerPart=1',
    "  param 1500 'Bypass' default=0 legacy=0",
    "  param 1501 'Gain Match' default=0 legacy=0",
    'feature instances branch=- order=40 component=- controller=INST chunkVersion=1 params=0 processor=0 controllerPart=1',
    'feature match branch=A order=60 component=MTCH controller=- chunkVersion=1 params=0 processor=1 controllerPart=1',
    'feature midiLearn branch=- order=1000 component=- controller=MIDI chunkVersion=1 params=0 processor=1 controllerPart=1',
    'feature analyzer branch=B order=950 component=- controller=- chunkVersion=0 params=0 processor=0 controllerPart=1',
    'feature ui branch=- order=50 component=- controller=UIST chunkVersion=2 params=0 processor=0 controllerPart=1',
  ].join('\n') + '\n';

  function push(id) {
    if (!fake.subscribed.has(id)) return;
    const object = objectOf(id);
    setTimeout(() => { if (typeof window.notifyParameterChange === 'function') window.notifyParameterChange(object); }, 0);
  }

  const functions = {
    getParameterObject: (id) => objectOf(id),
    getParameterObjects: (ids) => { const out = []; for (const id of ids) if (objects.has(id)) out[id] = objectOf(id); return out.length ? out : null; },
    subscribeParameter: (id) => (objects.has(id) ? (fake.subscribed.add(id), true) : null),
    setParamNormalized: (id, v) => { if (!objects.has(id)) return false; const old = fake.values.get(id); fake.values.set(id, v); if (old !== v) push(id); return true; },
    getParamNormalized: (id) => fake.values.get(id) ?? 0,
    normalizedParamToPlain: (id, v) => v,
    beginEdit: () => true, performEdit: () => true, endEdit: () => true,
    getParameterCount: () => objects.size,
    getEqCurve: (n = 256) => { const bands = enabled(); return points(n, (f) => bands.reduce((s, b) => s + bandDb(b, f), 0)); },
    getEqBandCurves: (n = 128) => enabled().map((b) => ({ band: b, points: points(n, (f) => bandDb(b, f)) })),
    getEqLiveCurve: (n = 256) => {
      const bands = enabled();
      if (!bands.some((b) => fake.values.get(2000 + 16 * b + 7) >= 0.5)) return null;
      return points(n, (f) => bands.reduce((s, b) => s + bandDb(b, f, true), 0));
    },
    getEqLiveBandCurves: () => [],
    getEqWaveformRaw: (n = 2048) => { fake.time += 1; return { sampleRate, left: ring(n, 0.25), right: ring(n, 0.25) }; },
    getEqTapRaw: (tap = 1, n = 2048) => ({ available: true, sampleRate, left: ring(n, 0.5), right: ring(n, 0.5) }),
    getEqGainReduction: () => Array.from({ length: 24 }, (_, b) => (config.reductions ? config.reductions[b] || 0 : 0)),
    getEqLevels: () => ({ mainInL: -12, mainInR: -14, mainOutL: -9, mainOutR: -10,
      sidechain: Array.from({ length: 8 }, (_, k) => ({ active: k === 0, l: -20, r: -22 })) }),
    setEqSoloBand: () => true,
    listPresetsByCategory: () => {
      const cats = new Map();
      for (const name of [...library.keys()].sort()) {
        const slash = name.lastIndexOf('/');
        const cat = slash < 0 ? 'Custom' : name.slice(0, slash);
        if (!cats.has(cat)) cats.set(cat, []);
        cats.get(cat).push(slash < 0 ? name : name.slice(slash + 1));
      }
      return [...cats].sort((a, b) => (a[0] === 'Custom' ? -1 : b[0] === 'Custom' ? 1 : a[0] < b[0] ? -1 : 1))
        .map(([category, presets]) => ({ category, presets }));
    },
    loadPresetByName: (name) => library.has(name),
    savePresetByName: (name) => { library.set(name, {}); return true; },
    deletePresetByName: (name) => library.delete(name),
    getPresetMeta: () => meta,
    setPresetFavorite: () => true,
    setPresetTags: () => true,
    getAbActiveSlot: () => texts.slot,
    setAbActiveSlot: (s) => { texts.slot = s; return true; },
    getAbInactiveSlotJson: () => texts.ab,
    setAbInactiveSlotJson: (t) => { texts.ab = t; return true; },
    getHistoryState: () => texts.history,
    setHistoryState: (t) => { texts.history = t; return true; },
    getPluginVersion: () => '1.4.0.0',
    getEqFeatureReport: () => report,
    getEqInstanceInfo: () => ({ instanceId: 1, instances: [1], label: config.label ?? 'Lead vocal' }),
    setEqInstanceLabel: () => true,
    gmGetStatus: () => ({ available: true, compDb: -1.5, warm: true, measuring: false, latency: 0 }),
    resoGetReduction: () => ({ available: true, active: true, sampleRate, fftSize: 1024, db: Array.from({ length: 513 }, (_, i) => -6 * Math.exp(-(((i - 90) / 12) ** 2))) }),
    instList: () => ({ self: 3, available: true, reason: '', instances: [
      { key: 3, processorId: 11, label: 'Lead vocal', self: true, editable: true, revision: 1, bands: [] },
      { key: 7, processorId: 12, label: 'Drums', self: false, editable: true, revision: 4, bands: [] }] }),
    instGesture: () => ({ ok: true, result: 'applied' }),
    instEdit: () => ({ ok: true, result: 'applied' }),
    matchGetCurves: () => ({ hasRef: false, hasCur: false, ref: new Array(241).fill(0), cur: new Array(241).fill(0), gridStartHz: 20, stepsPerOct: 24, maxCurveDb: 18 }),
    matchSetCurves: (c) => (c && typeof c === 'object' ? { ok: true } : { ok: false, reason: 'bad arguments' }),
    matchClearCurves: () => ({ ok: true }),
    midiLearnStart: (id) => { fake.learning = id; return { ok: true, name: objects.get(id)?.info.title ?? '' }; },
    midiLearnCancel: () => true,
    // A learn completes with controller 21 at the second keep-alive.
    midiLearnStatus: (keepAlive) => {
      fake.statusCalls = (fake.statusCalls || 0) + (keepAlive === true ? 1 : 0);
      const done = fake.learning !== undefined && fake.statusCalls >= 2;
      return { armed: fake.learning !== undefined && !done, paramId: done ? null : fake.learning ?? null, name: '', phase: done ? 0 : 1,
        version: done ? 2 : 1, timedOut: false, completedSeq: done ? 1 : 0,
        completed: done ? { cc: 21, paramId: fake.learning, name: objects.get(fake.learning)?.info.title ?? '' } : null };
    },
    midiLearnGetMappings: () => ({ version: 1, mappings: [{ cc: 7, paramId: 1004, name: 'Output Gain' }] }),
    midiLearnForget: () => true,
    midiLearnForgetAll: () => true,
    getEqPhaseCurve: (n = 256) => ({ available: true, sampleRate, linear: false,
      points: frequencies(n).map((f) => ({ freqHz: f, phaseL: 90 * Math.sin(Math.log(f)), phaseR: 0, gdL: 0, gdR: 0 })) }),
    eqUpdateGetState: () => config.update || { enabled: true, checked: true, show: false, version: '', url: '', notes: '', current: '1.4.0.0' },
    eqUpdateRemindLater: () => ({ ...(config.update || {}), show: false }),
    eqUpdateSkipVersion: () => ({ ...(config.update || {}), show: false }),
    openExternalUrl: (url) => typeof url === 'string' && /^https?:\/\//.test(url),
    eqGetEditorSize: () => ({ width: 1000, height: 640, minWidth: 1000, minHeight: 640, maxWidth: 3840, maxHeight: 2400, resizable: true }),
    eqSetEditorSize: () => true,
    eqGetUiSize: () => ({ kind: 'reflow', mode: config.uiMode || 'auto', scale: config.uiScale || 1, autoScale: 1, fitScale: 2,
      presets: [0.75, 1, 1.25, 1.5, 1.75, 2], scalable: true, minWidth: 1000, minHeight: 640, maxWidth: 3840, maxHeight: 2400,
      width: 1000, height: 640, defaultWidth: 1400, defaultHeight: 900, resizable: true }),
    eqSetUiScale: () => true,
    forwardKeyToHost: () => true,
  };
  for (const name of config.unbound || []) delete functions[name];

  // The transport and the stubs, in the shape the plug-in injects them.
  window.external = {
    invoke(text) {
      const message = JSON.parse(text);
      fake.calls.push({ method: message.method, params: message.params });
      const fn = functions[message.method];
      if (!fn) return;   // an unbound name is never answered
      const result = fn(...message.params);
      const json = JSON.stringify(result === undefined ? null : result);
      setTimeout(() => { const entry = window._rpc[message.id]; delete window._rpc[message.id]; entry.resolve(JSON.parse(json)); }, 0);
    },
  };
  for (const name of Object.keys(functions)) {
    const RPC = (window._rpc = window._rpc || { nextSeq: 1 });
    window[name] = function () {
      const seq = RPC.nextSeq++;
      const promise = new Promise(function (resolve, reject) { RPC[seq] = { resolve, reject }; });
      window.external.invoke(JSON.stringify({ id: seq, method: name, params: Array.prototype.slice.call(arguments) }));
      return promise;
    };
  }
})();
