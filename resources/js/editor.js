// Puts the editor together and runs its frame loop: curves are asked for
// again only after a parameter changed, live data (spectrum, meters,
// dynamic gain) once a frame with at most one call of each in flight, at
// most 60 frames a second, and nothing while the page is hidden.
(function (ns) {
  'use strict';
  const P = ns.params;
  const FRAME_MS = 1000 / 60;

  class Editor {
    constructor(host, doc) {
      this.host = host;
      this.doc = doc;
      this.bridge = new ns.Bridge(host);
      this.history = new ns.History(this.bridge);
      this.model = new ns.EqModel(this.bridge, this.history);
      this.features = new ns.Features();
      this.geometry = new ns.Geometry();
      this.post = new ns.Spectrum(2048);
      this.pre = new ns.Spectrum(2048);
      this.view = { curve: [], bandCurves: [], liveCurve: null, bands: [], selected: -1, solo: -1, pre: null, post: null };
      this.reductions = [];
      this.inFlight = new Set();
      this.curvesDirty = true;
      this.running = false;
      this.lastFrame = -Infinity;
      this.frames = 0;
    }

    async start() {
      const $ = (id) => this.doc.getElementById(id);
      const bridge = this.bridge;
      if (bridge.has('getEqFeatureReport')) this.features.parse(await bridge.call('getEqFeatureReport').catch(() => ''));
      let ids = P.coreIds();
      if (this.features.has('drive')) ids = ids.concat(P.driveIds());
      if (this.features.has('surround')) for (let b = 0; b < P.BAND_COUNT; ++b) ids.push(P.speakerId(b));
      for (const name of ['resonance', 'match', 'analyzer', 'instances', 'midiLearn', 'surround'])
        for (const p of this.features.paramsOf(name)) if (!/^Band \d+ /.test(p.title)) ids.push(p.id);
      await bridge.load([...new Set(ids)]);

      const ctx = { bridge, history: this.history, model: this.model };
      // A linked instance follows every edit of this page as its own
      // gesture.
      this.history.onEdit((phase, id, value) => {
        const key = this.panels && this.panels.linked;
        if (key && id >= 2000 && id < 2384) bridge.call('instGesture', key, id, phase, value).catch(() => {});
      });
      this.ab = new ns.AbSlots(bridge, this.history, P.coreIds().concat(this.features.has('drive') ? P.driveIds() : []));
      this.presets = new ns.PresetBrowser($('presets'), ctx);
      this.topBar = new ns.TopBar($('top-bar'), ctx, this.features, this.ab, this.presets);
      this.windowSize = new ns.WindowSize($('top-bar'), $('grip'), bridge);
      this.bandPanel = new ns.BandPanel($('band-panel'), ctx, this.features);
      this.panels = new ns.FeaturePanels($('feature-tabs'), $('feature-body'), ctx, this.features);
      this.meters = new ns.Meters($('meters'));
      const canvas = $('display');
      this.display = new ns.ResponseDisplay(canvas, this.geometry);
      const state = {
        selected: -1,
        solo: -1,
        view: () => this.view,
        select: (b) => { state.selected = b; this.view.selected = b; this.bandPanel.select(b); },
      };
      this.state = state;
      this.input = new ns.HandleInput(canvas, this.display, this.geometry, this.model, this.history, bridge, state);
      this.keys = new ns.KeyRouter(bridge, (e) => this.key(e));
      bridge.onAnyChange((v, id) => { if (id >= 1000) this.curvesDirty = true; });

      await Promise.all([this.history.restore(), this.ab.restore(), this.topBar.restore(), this.windowSize.restore()]);
      this.doc.addEventListener('visibilitychange', () => this.resume());
      this.doc.body.classList.add('ready');
      this.resume();
    }

    key(e) {
      const mod = e.ctrlKey || e.metaKey;
      if (mod && (e.key === 'z' || e.key === 'Z')) { e.shiftKey ? this.history.redo() : this.history.undo(); return true; }
      if (mod && (e.key === 'y' || e.key === 'Y')) { this.history.redo(); return true; }
      if (this.doc.activeElement === this.display.canvas) return this.input.key(e);
      return false;
    }

    resume() {
      if (this.running || this.doc.visibilityState === 'hidden') return;
      this.running = true;
      this.host.requestAnimationFrame((t) => this.frame(t));
    }

    // One live call at a time per function: a slow answer skips frames
    // instead of piling calls up.
    ask(name, args, use) {
      if (this.inFlight.has(name) || !this.bridge.has(name)) return;
      this.inFlight.add(name);
      this.bridge.call(name, ...args).then(use, () => {}).finally(() => this.inFlight.delete(name));
    }

    frame(t) {
      if (this.doc.visibilityState === 'hidden') { this.running = false; return; }
      this.host.requestAnimationFrame((next) => this.frame(next));
      // Screens faster than 60 Hz get every other frame or so.
      if (t - this.lastFrame < FRAME_MS - 2) return;
      this.lastFrame = t;
      this.frames += 1;
      this.poll();
      this.draw();
    }

    poll() {
      if (this.curvesDirty && !this.inFlight.has('getEqCurve')) {
        this.curvesDirty = false;
        this.ask('getEqCurve', [], (c) => { this.view.curve = Array.isArray(c) ? c : []; });
        this.ask('getEqBandCurves', [], (c) => { this.view.bandCurves = Array.isArray(c) ? c : []; });
      }
      const bands = this.model.enabledBands();
      if (bands.some((b) => b.dynamics || b.spectral)) {
        this.ask('getEqGainReduction', [], (r) => { this.reductions = Array.isArray(r) ? r : []; });
        this.ask('getEqLiveCurve', [], (c) => { this.view.liveCurve = Array.isArray(c) ? c : null; });
      } else {
        this.view.liveCurve = null;
        this.reductions = [];
      }
      this.ask('getEqWaveformRaw', [2048], (w) => {
        if (this.post.update(w)) { this.view.post = this.post; this.geometry.setSampleRate(this.post.sampleRate); }
      });
      this.ask('getEqTapRaw', [0, 2048], (w) => {
        if (w && w.available && this.pre.update(w)) { this.view.pre = this.pre; this.panels.frame(this.pre); }
      });
      this.ask('getEqLevels', [], (l) => this.meters.update(l));
      if (this.panels.viewed) {
        this.ask('getEqCurve', [256, this.panels.viewed], (c) => { this.view.otherCurve = Array.isArray(c) && c.length ? c : null; });
      } else {
        this.view.otherCurve = null;
      }
      if (this.panels.wantsLearnStatus() && this.frames % 30 === 0)
        this.ask('midiLearnStatus', [true], (st) => this.panels.learnStatus(st));
      if (this.panels.wantsPhase()) this.ask('getEqPhaseCurve', [256], (r) => this.panels.drawPhase(r, this.host.devicePixelRatio || 1));
      if (this.panels.wantsReduction())
        this.ask('resoGetReduction', [], (r) => this.panels.drawReduction(r, this.host.devicePixelRatio || 1));
      if (this.features.has('gainMatch') && this.frames % 15 === 0)
        this.ask('gmGetStatus', [], (s) => this.topBar.showMatch(s));
    }

    draw() {
      const ratio = this.host.devicePixelRatio || 1;
      this.display.fit(ratio);
      const bands = this.model.enabledBands();
      for (const band of bands) band.liveGain = ns.EqModel.liveGain(band, this.reductions[band.index]);
      this.view.bands = bands;
      this.view.solo = this.state.solo;
      this.display.draw(this.view);
      this.meters.draw(ratio);
    }
  }

  ns.Editor = Editor;
})(window.CorvaneEQ = window.CorvaneEQ || {});
