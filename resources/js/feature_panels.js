// One tab per optional feature the registry report lists: its global
// parameters as controls, and what the feature shows live (resonance's
// reduction, the instances of the process, the learned MIDI mappings, the
// surround layout, the stored match curves).
(function (ns) {
  'use strict';
  const { element, ValueField, ListField, ToggleField, rangeScale } = ns.controls;

  const PANELS = [
    { name: 'resonance', title: 'Resonance' },
    { name: 'match', title: 'Curve match' },
    { name: 'analyzer', title: 'Phase' },
    { name: 'instances', title: 'Instances' },
    { name: 'midiLearn', title: 'MIDI learn' },
    { name: 'surround', title: 'Surround' },
  ];

  const MATCH_POINTS = 241;
  const CAPTURE_FRAMES = 60;

  class FeaturePanels {
    constructor(tabs, body, ctx, features) {
      this.ctx = ctx;
      this.curves = { ref: null, cur: null };
      this.capturing = null;
      this.learning = false;
      this.viewed = 0;          // the instance whose curve is drawn over ours (0: none)
      this.linked = 0;          // the instance our edits are mirrored to (0: none)
      this.features = features;
      this.body = body;
      this.panels = new Map();
      this.open = '';
      this.reduction = null;
      for (const panel of PANELS) {
        if (!features.has(panel.name)) continue;
        const node = element('section', { class: 'feature-panel', 'data-feature': panel.name, hidden: '' });
        const button = element('button', { class: 'tab', text: panel.title, 'data-feature': panel.name,
          onclick: () => this.show(this.open === panel.name ? '' : panel.name) });
        tabs.append(button);
        body.append(node);
        this.panels.set(panel.name, { node, button, live: element('div', { class: 'live' }) });
      }
    }

    // Controls for the feature's parameters that are not per band (those
    // are in the band panel or too many to list).
    build(name) {
      const panel = this.panels.get(name);
      if (panel.built) return;
      panel.built = true;
      const fields = [];
      for (const { id, title } of this.features.paramsOf(name)) {
        if (/^Band \d+ /.test(title)) continue;
        const object = this.ctx.bridge.objects.get(id);
        if (!object) continue;
        const steps = object.info.stepCount;
        let field;
        if (steps === 1) field = new ToggleField(this.ctx, title);
        else if (steps > 1) field = new ListField(this.ctx, title, Array.from({ length: steps + 1 }, (_, i) => String(i + 1)));
        else if (object.isRangeParameter) {
          const units = String.fromCharCode(...object.info.units.filter((c) => c > 0));
          field = new ValueField(this.ctx, title, rangeScale(object, object.precision ?? 1, units ? ' ' + units : ''));
        } else {
          field = new ValueField(this.ctx, title, { toPlain: (v) => v * 100, toNorm: (x) => x / 100, format: (x) => x.toFixed(0) + ' %' });
        }
        field.bind(id);
        fields.push(field);
      }
      panel.fields = fields;
      this.ctx.bridge.onAnyChange(() => { for (const f of fields) f.show(); });
      const actions = this.actions(name, panel);
      panel.node.append(element('div', { class: 'group' }, fields.map((f) => f.node)), actions, panel.live);
    }

    actions(name, panel) {
      const bridge = this.ctx.bridge;
      const button = (text, fn) => element('button', { text, onclick: () => Promise.resolve(fn()).then(() => this.poll(name)).catch(() => {}) });
      const row = element('div', { class: 'actions' });
      if (name === 'match') {
        row.append(button('Capture reference', () => this.capture('ref')), button('Capture current', () => this.capture('cur')),
          button('Apply', () => this.applyMatch()), button('Clear', () => bridge.call('matchClearCurves')));
      }
      if (name === 'midiLearn') {
        row.append(button('Learn last touched', () => this.learn()), button('Cancel', () => bridge.call('midiLearnCancel')),
          button('Forget all', () => bridge.call('midiLearnForgetAll')));
      }
      if (name === 'resonance') {
        this.reduction = element('canvas', { class: 'reduction' });
        row.append(this.reduction);
      }
      if (name === 'analyzer') {
        this.phase = element('canvas', { class: 'reduction' });
        row.append(this.phase);
      }
      return row;
    }

    // --- curve match: the input's average spectrum on the feature's grid
    // of 241 points, 24 a octave from 20 Hz, over about a second ---
    capture(which) {
      this.capturing = { which, frames: 0, sums: new Float64Array(MATCH_POINTS) };
      this.say('match', 'Capturing ' + (which === 'ref' ? 'the reference' : 'the current sound') + '…');
    }

    // Called each frame with the input's spectrum.
    frame(spectrum) {
      const c = this.capturing;
      if (!c || !spectrum) return;
      for (let i = 0; i < MATCH_POINTS; ++i) c.sums[i] += spectrum.levelAt(20 * Math.pow(2, i / 24));
      if (++c.frames < CAPTURE_FRAMES) return;
      this.capturing = null;
      this.curves[c.which] = Array.from(c.sums, (x) => Math.max(-200, Math.min(200, x / c.frames)));
      this.say('match', (c.which === 'ref' ? 'Reference' : 'Current sound') + ' captured');
    }

    async applyMatch() {
      const body = {};
      if (this.curves.ref) { body.hasRef = true; body.ref = this.curves.ref; }
      if (this.curves.cur) { body.hasCur = true; body.cur = this.curves.cur; }
      const answer = await this.ctx.bridge.call('matchSetCurves', body);
      this.say('match', answer && answer.ok ? 'Applied' : 'Not applied');
    }

    // --- MIDI learn: arms the parameter the page edited last ---
    async learn() {
      const id = this.ctx.history.lastTouched;
      if (id < 0) { this.say('midiLearn', 'Touch a control first'); return; }
      const answer = await this.ctx.bridge.call('midiLearnStart', id);
      this.learning = !!(answer && answer.ok);
      this.say('midiLearn', this.learning ? 'Move a controller for ' + answer.name : 'That control cannot be learned');
    }

    // While a learn runs the page keeps it alive (the engine ends one after
    // 3 s without word) and reports how it ended.
    wantsLearnStatus() { return this.learning; }

    learnStatus(status) {
      if (!status || status.armed) return;
      this.learning = false;
      if (status.timedOut) this.say('midiLearn', 'No controller moved');
      else if (status.completed) this.say('midiLearn', 'CC ' + status.completed.cc + ' now moves ' + status.completed.name);
      else this.say('midiLearn', 'Learn ended');
      this.poll('midiLearn');
    }

    say(name, text) {
      const panel = this.panels.get(name);
      if (!panel) return;
      if (!panel.status) { panel.status = element('span', { class: 'status' }); panel.node.append(panel.status); }
      panel.status.textContent = text;
    }

    show(name) {
      this.open = name;
      for (const [key, panel] of this.panels) {
        panel.node.hidden = key !== name;
        panel.button.classList.toggle('current', key === name);
      }
      if (name) { this.build(name); this.poll(name); }
    }

    // What the open panel reads each frame or on opening.
    async poll(name) {
      const panel = this.panels.get(name);
      if (!panel) return;
      const bridge = this.ctx.bridge;
      const text = (t) => panel.live.replaceChildren(element('pre', { text: t }));
      try {
        if (name === 'instances') {
          const list = await bridge.call('instList');
          const rows = list && Array.isArray(list.instances) ? list.instances.filter((i) => !i.self) : [];
          panel.live.replaceChildren(...(rows.length ? rows.map((i) => this.instanceRow(i)) : [element('pre', { text: 'No other instances' })]));
        } else if (name === 'midiLearn') {
          const answer = await bridge.call('midiLearnGetMappings');
          const mappings = answer && Array.isArray(answer.mappings) ? answer.mappings : [];
          panel.live.replaceChildren(...(mappings.length ? mappings.map((m) => element('div', { class: 'mapping' }, [
            element('span', { text: 'CC ' + m.cc + ' \u2192 ' + (m.name || m.paramId) }),
            element('button', { text: 'Forget', onclick: () => bridge.call('midiLearnForget', m.paramId).then(() => this.poll(name)) }),
          ])) : [element('pre', { text: 'Nothing learned' })]));
        } else if (name === 'surround') {
          const layout = await bridge.call('surroundGetLayout');
          text(layout ? (layout.name || '') + '  ' + (Array.isArray(layout.speakers) ? layout.speakers.join(' ') : '') : '');
        } else if (name === 'match') {
          const curves = await bridge.call('matchGetCurves');
          text(curves ? 'Reference: ' + (curves.hasRef ? 'stored' : 'none') + ', current: ' + (curves.hasCur ? 'stored' : 'none') : '');
        }
      } catch (e) {
        text('');
      }
    }

    instanceRow(i) {
      const key = i.key;
      const view = element('button', { text: this.viewed === key ? 'Hide' : 'View', 'aria-pressed': String(this.viewed === key),
        onclick: () => { this.viewed = this.viewed === key ? 0 : key; this.poll('instances'); } });
      const link = element('button', { text: this.linked === key ? 'Unlink' : 'Link', 'aria-pressed': String(this.linked === key),
        title: 'Mirror this editor\'s edits to that instance',
        onclick: () => { this.linked = this.linked === key ? 0 : key; this.poll('instances'); } });
      if (!i.editable) link.disabled = true;
      return element('div', { class: 'mapping' }, [element('span', { text: i.label || 'Instance ' + i.processorId }), view, link]);
    }

    // What the open analyzer draws: phase (left channel) over the
    // display's frequency axis, -180..180 degrees.
    wantsPhase() { return this.open === 'analyzer' && this.phase; }

    drawPhase(answer, ratio) {
      const c = this.phase;
      const rect = c.getBoundingClientRect();
      const w = Math.max(1, Math.round(rect.width)), h = Math.max(1, Math.round(rect.height));
      c.width = Math.round(w * ratio);
      c.height = Math.round(h * ratio);
      const ctx = c.getContext('2d');
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.fillStyle = '#101317';
      ctx.fillRect(0, 0, w, h);
      const points = answer && answer.available && Array.isArray(answer.points) ? answer.points : [];
      if (points.length < 2) return;
      const lo = Math.log(points[0].freqHz), hi = Math.log(points[points.length - 1].freqHz);
      ctx.strokeStyle = '#7fd4ff';
      ctx.beginPath();
      points.forEach((p, i) => {
        const x = ((Math.log(p.freqHz) - lo) / (hi - lo)) * w;
        const y = ((180 - p.phaseL) / 360) * h;
        if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
      });
      ctx.stroke();
    }

    // Resonance's reduction per bin while its panel is open; called from
    // the frame loop.
    wantsReduction() { return this.open === 'resonance' && this.reduction; }

    drawReduction(answer, ratio) {
      const c = this.reduction;
      if (!c) return;
      const rect = c.getBoundingClientRect();
      const w = Math.max(1, Math.round(rect.width)), h = Math.max(1, Math.round(rect.height));
      c.width = Math.round(w * ratio);
      c.height = Math.round(h * ratio);
      const ctx = c.getContext('2d');
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.fillStyle = '#101317';
      ctx.fillRect(0, 0, w, h);
      const db = answer && Array.isArray(answer.db) ? answer.db : [];
      ctx.fillStyle = '#ff8a3d';
      const bw = db.length ? w / db.length : w;
      db.forEach((x, i) => {
        const v = Math.min(24, Math.abs(x)) / 24 * h;
        ctx.fillRect(i * bw, 0, Math.max(1, bw), v);
      });
    }
  }

  ns.FeaturePanels = FeaturePanels;
})(window.CorvaneEQ = window.CorvaneEQ || {});
