// The editor's size and scale through the plug-in's ui functions: a scale
// choice and a grip in the corner that resizes the host's window within
// the limits the plug-in reports.
(function (ns) {
  'use strict';
  const { element } = ns.controls;
  const SCALES = ['auto', 0.75, 1, 1.25, 1.5, 1.75, 2];

  class WindowSize {
    constructor(bar, grip, bridge) {
      this.bridge = bridge;
      this.grip = grip;
      this.size = null;
      if (!bridge.has('eqGetEditorSize')) { grip.hidden = true; return; }
      this.scale = element('select', { 'aria-label': 'Editor scale' },
        SCALES.map((s) => element('option', { value: String(s), text: s === 'auto' ? 'Auto' : Math.round(s * 100) + ' %' })));
      this.scale.addEventListener('change', () => {
        const v = this.scale.value;
        bridge.call('eqSetUiScale', v === 'auto' ? 'auto' : Number(v)).catch(() => {});
      });
      this.scale.addEventListener('keydown', (e) => e.stopPropagation());
      bar.append(element('label', { class: 'field' }, [element('span', { text: 'Scale' }), this.scale]));
      grip.addEventListener('pointerdown', (e) => this.startResize(e));
    }

    async restore() {
      if (!this.bridge.has('eqGetEditorSize')) return;
      this.size = await this.bridge.call('eqGetEditorSize').catch(() => null);
      this.grip.hidden = !(this.size && this.size.resizable);
      const ui = this.bridge.has('eqGetUiSize') ? await this.bridge.call('eqGetUiSize').catch(() => null) : null;
      if (!ui) return;
      if (Array.isArray(ui.presets) && ui.presets.length) this.offer(ui.presets);
      // A fixed scale between the presets is shown as the one nearest.
      if (ui.mode === 'fixed' && Number.isFinite(ui.scale)) {
        const nearest = [...this.scale.options].map((o) => o.value).filter((v) => v !== 'auto')
          .reduce((a, b) => (Math.abs(Number(b) - ui.scale) < Math.abs(Number(a) - ui.scale) ? b : a), '1');
        this.scale.value = nearest;
      } else {
        this.scale.value = 'auto';
      }
    }

    offer(presets) {
      this.scale.replaceChildren(element('option', { value: 'auto', text: 'Auto' }),
        ...presets.map((s) => element('option', { value: String(s), text: Math.round(s * 100) + ' %' })));
    }

    startResize(e) {
      if (!this.size) return;
      e.preventDefault();
      const s = this.size;
      const x0 = e.clientX, y0 = e.clientY, w0 = s.width, h0 = s.height;
      const clamp = (v, lo, hi) => Math.round(Math.min(hi, Math.max(lo, v)));
      const move = (m) => {
        const w = clamp(w0 + m.clientX - x0, s.minWidth, s.maxWidth);
        const h = clamp(h0 + m.clientY - y0, s.minHeight, s.maxHeight);
        this.bridge.call('eqSetEditorSize', w, h).catch(() => {});
      };
      const up = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', up);
        this.restore();
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', up);
    }
  }

  ns.WindowSize = WindowSize;
})(window.CorvaneEQ = window.CorvaneEQ || {});
