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

  class FeaturePanels {
    constructor(tabs, body, ctx, features) {
      this.ctx = ctx;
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
      const button = (text, fn) => element('button', { text, onclick: () => fn().then(() => this.poll(name)).catch(() => {}) });
      const row = element('div', { class: 'actions' });
      if (name === 'match') row.append(button('Clear curves', () => bridge.call('matchClearCurves')));
      if (name === 'midiLearn') row.append(button('Cancel learn', () => bridge.call('midiLearnCancel')),
        button('Forget all', () => bridge.call('midiLearnForgetAll')));
      if (name === 'resonance') {
        this.reduction = element('canvas', { class: 'reduction' });
        row.append(this.reduction);
      }
      return row;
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
          const rows = list && Array.isArray(list.instances) ? list.instances : [];
          text(rows.map((i) => (i.label || 'Instance ' + (i.instanceId ?? i.id ?? '')) + (i.self ? '  (this one)' : '')).join('\n') || 'No other instances');
        } else if (name === 'midiLearn') {
          const mappings = await bridge.call('midiLearnGetMappings');
          text(Array.isArray(mappings) && mappings.length ? mappings.map((x) => JSON.stringify(x)).join('\n') : 'Nothing learned');
        } else if (name === 'surround') {
          const layout = await bridge.call('surroundGetLayout');
          text(layout ? (layout.name || '') + '  ' + (Array.isArray(layout.speakers) ? layout.speakers.join(' ') : '') : '');
        } else if (name === 'match') {
          const curves = await bridge.call('matchGetCurves');
          text(curves && (curves.reference || curves.current) ? 'Curves stored' : 'No curves stored');
        }
      } catch (e) {
        text('');
      }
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
