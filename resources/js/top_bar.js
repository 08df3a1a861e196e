// The bar above the display: phase mode and FIR length, output gain, gain
// match and bypass, A/B, undo/redo, the preset browser's button, the
// instance label and the update notice.
(function (ns) {
  'use strict';
  const P = ns.params;
  const { element, ValueField, ListField, ToggleField } = ns.controls;

  class TopBar {
    constructor(root, ctx, features, ab, presets) {
      this.ctx = ctx;
      this.features = features;
      this.ab = ab;
      const phase = new ListField(ctx, 'Phase', P.lists.phaseMode);
      phase.bind(P.PHASE_MODE);
      this.fir = new ListField(ctx, 'FIR', P.lists.firLength);
      this.fir.bind(P.FIR_LENGTH);
      const output = new ValueField(ctx, 'Output', P.scales.outputGain, { step: (x, d, fine) => x + d * (fine ? 0.1 : 0.5) });
      output.bind(P.OUTPUT_GAIN);
      this.fields = [phase, this.fir, output];
      const left = [phase.node, this.fir.node, output.node];
      if (features.has('gainMatch')) {
        const match = new ToggleField(ctx, 'Gain match');
        match.bind(P.GAIN_MATCH);
        const bypass = new ToggleField(ctx, 'Bypass');
        bypass.bind(P.BYPASS);
        this.fields.push(match, bypass);
        this.match = element('span', { class: 'readout', title: 'Loudness difference gain match applies' });
        left.push(match.node, this.match, bypass.node);
      }
      this.abButton = element('button', { class: 'ab', title: 'Switch between the A and B settings', onclick: () => ab.toggle() });
      this.undo = element('button', { text: 'Undo', title: 'Undo (Ctrl+Z)', onclick: () => ctx.history.undo() });
      this.redo = element('button', { text: 'Redo', title: 'Redo (Ctrl+Shift+Z)', onclick: () => ctx.history.redo() });
      this.presetButton = element('button', { class: 'presets-button', text: 'Presets', onclick: () => presets.toggle() });
      this.label = element('input', { type: 'text', class: 'instance-label', 'aria-label': 'Instance label', placeholder: 'Instance' });
      this.label.addEventListener('keydown', (e) => { e.stopPropagation(); if (e.key === 'Enter') this.label.blur(); });
      this.label.addEventListener('change', () => ctx.bridge.call('setEqInstanceLabel', this.label.value).catch(() => {}));
      this.update = element('div', { class: 'update', hidden: '' });
      root.append(element('div', { class: 'bar-group' }, left),
        element('div', { class: 'bar-group' }, [this.abButton, this.undo, this.redo, this.presetButton]),
        element('div', { class: 'bar-group' }, [this.label]), this.update);
      ab.onChange(() => this.refresh());
      ctx.history.onChange(() => this.refresh());
      ctx.bridge.onAnyChange((v, id) => { if (id < 2000) this.refresh(); });
      this.refresh();
    }

    refresh() {
      for (const field of this.fields) field.show();
      this.fir.node.hidden = !ns.mapping.on(this.ctx.bridge.value(P.PHASE_MODE) ?? 0);
      this.abButton.textContent = this.ab.active === 0 ? 'A \u2192 B' : 'B \u2192 A';
      this.undo.disabled = !this.ctx.history.canUndo();
      this.redo.disabled = !this.ctx.history.canRedo();
    }

    async restore() {
      const bridge = this.ctx.bridge;
      if (bridge.has('getEqInstanceInfo')) {
        const info = await bridge.call('getEqInstanceInfo').catch(() => null);
        if (info && typeof info.label === 'string') this.label.value = info.label;
      } else {
        this.label.hidden = true;
      }
      if (bridge.has('eqUpdateGetState')) this.showUpdate(await bridge.call('eqUpdateGetState').catch(() => null));
    }

    showUpdate(state) {
      const u = this.update;
      u.replaceChildren();
      if (!state || !state.show) { u.hidden = true; return; }
      u.hidden = false;
      const bridge = this.ctx.bridge;
      const after = (name) => () => bridge.call(name).then((s) => this.showUpdate(s)).catch(() => {});
      u.append(element('span', { text: 'Version ' + state.version + ' is available' }),
        element('button', { text: 'Download', onclick: () => bridge.call('openExternalUrl', state.url).catch(() => {}) }),
        element('button', { text: 'Later', onclick: after('eqUpdateRemindLater') }),
        element('button', { text: 'Skip', onclick: after('eqUpdateSkipVersion') }));
    }

    // Gain match's measured difference, read while the panel is open.
    showMatch(status) {
      if (!this.match) return;
      this.match.textContent = status && status.available && Number.isFinite(status.compDb)
        ? (status.compDb >= 0 ? '+' : '') + status.compDb.toFixed(1) + ' dB' : '';
    }
  }

  ns.TopBar = TopBar;
})(window.CorvaneEQ = window.CorvaneEQ || {});
