// Mouse and key input on the response display: double-click adds a band,
// a drag moves a handle's frequency and gain as one host gesture, the
// wheel (or an Alt drag) changes Q, a right-click or Delete removes the
// band, and holding a handle still solos it until the button is released.
(function (ns) {
  'use strict';
  const P = ns.params;
  const m = ns.mapping;
  const SOLO_HOLD_MS = 450;
  const DRAG_SLOP = 3;       // px a press may wander before it counts as a drag

  class HandleInput {
    constructor(canvas, display, geometry, model, history, bridge, state) {
      this.canvas = canvas;
      this.display = display;
      this.geometry = geometry;
      this.model = model;
      this.history = history;
      this.bridge = bridge;
      this.state = state;       // {selected, solo, view(), select(b)}
      this.press = null;
      canvas.addEventListener('pointerdown', (e) => this.down(e));
      canvas.addEventListener('pointermove', (e) => this.move(e));
      canvas.addEventListener('pointerup', (e) => this.up(e));
      canvas.addEventListener('pointercancel', (e) => this.up(e));
      canvas.addEventListener('dblclick', (e) => this.doubleClick(e));
      canvas.addEventListener('wheel', (e) => this.wheel(e), { passive: false });
      canvas.addEventListener('contextmenu', (e) => this.contextMenu(e));
    }

    local(e) {
      const rect = this.canvas.getBoundingClientRect();
      return { x: e.clientX - rect.left, y: e.clientY - rect.top };
    }

    // Against the handles as last drawn: a dynamic band's handle is where
    // its live gain put it, not at its set gain.
    hit(p) { return this.display.hit(p.x, p.y, this.state.view().bands || [], this.state.view()); }

    down(e) {
      if (e.button !== 0) return;
      const p = this.local(e);
      const band = this.hit(p);
      if (band < 0) return;
      // A pointer released before its down event is handled cannot be
      // captured; the drag then ends at the next pointer event anyway.
      try { this.canvas.setPointerCapture(e.pointerId); } catch (err) { /* no capture */ }
      this.state.select(band);
      const b = this.model.band(band);
      this.press = {
        band, start: p, dragging: false, soloed: false, qMode: e.altKey,
        startQ: b.q, startHz: b.freq, startDb: b.gain,
        timer: setTimeout(() => this.startSolo(), SOLO_HOLD_MS),
      };
    }

    startSolo() {
      const press = this.press;
      if (!press || press.dragging) return;
      press.soloed = true;
      this.state.solo = press.band;
      this.bridge.call('setEqSoloBand', press.band);
    }

    move(e) {
      const press = this.press;
      if (!press) return;
      const p = this.local(e);
      if (!press.dragging) {
        if (Math.hypot(p.x - press.start.x, p.y - press.start.y) < DRAG_SLOP) return;
        clearTimeout(press.timer);
        if (press.soloed) return;   // a held solo stays a solo
        press.dragging = true;
        this.history.begin(press.qMode ? [P.bandId(press.band, P.band.q)] : this.model.dragIds(press.band));
      }
      const g = this.geometry;
      if (press.qMode) {
        // Up narrows: one octave of Q per 60 px.
        const q = press.startQ * Math.pow(2, (press.start.y - p.y) / 60);
        this.history.perform(P.bandId(press.band, P.band.q), m.normQ(q));
        return;
      }
      // Relative to where the press began, so grabbing a handle off its
      // centre, or a dynamic handle away from its set gain, does not jump.
      const x = Math.min(g.width, Math.max(0, p.x));
      const hz = press.startHz * (g.hzOfX(x) / g.hzOfX(press.start.x));
      this.history.perform(P.bandId(press.band, P.band.freq), m.normFrequency(hz));
      if (this.model.band(press.band).gainShape) {
        const db = press.startDb + g.dbOfY(p.y) - g.dbOfY(press.start.y);
        this.history.perform(P.bandId(press.band, P.band.gain), m.normGain(db));
      }
    }

    up() {
      const press = this.press;
      if (!press) return;
      this.press = null;
      clearTimeout(press.timer);
      if (press.dragging) this.history.end();
      if (press.soloed) {
        this.state.solo = -1;
        this.bridge.call('setEqSoloBand', -1);
      }
    }

    doubleClick(e) {
      const p = this.local(e);
      if (this.hit(p) >= 0) return;
      const g = this.geometry;
      const band = this.model.addBand(g.hzOfX(p.x), g.dbOfY(p.y));
      if (band >= 0) this.state.select(band);
    }

    wheel(e) {
      const p = this.local(e);
      let band = this.hit(p);
      if (band < 0) band = this.state.selected;
      if (band < 0 || !this.model.band(band).enabled) return;
      e.preventDefault();
      // One notch (100 in pixel mode) is a sixth of an octave of Q; Shift
      // is finer.
      const notches = (e.deltaMode === 1 ? e.deltaY / 3 : e.deltaY / 100) * (e.shiftKey ? 0.25 : 1);
      this.model.scaleQ(band, Math.pow(2, -notches / 6));
    }

    contextMenu(e) {
      e.preventDefault();
      const band = this.hit(this.local(e));
      if (band < 0) return;
      this.model.deleteBand(band);
      if (this.state.selected === band) this.state.select(-1);
    }

    // Keys while the display has focus; false for a key this does not use,
    // which the page then passes on to the host.
    key(e) {
      const b = this.state.selected;
      const bands = this.model.enabledBands().map((x) => x.index);
      if (e.key === 'PageDown' || e.key === 'PageUp') {
        if (!bands.length) return true;
        const at = bands.indexOf(b);
        const next = e.key === 'PageDown' ? bands[(at + 1) % bands.length] : bands[(at - 1 + bands.length) % bands.length];
        this.state.select(next);
        return true;
      }
      if (b < 0 || !this.model.band(b).enabled) return false;
      const band = this.model.band(b);
      const fine = e.shiftKey ? 0.25 : 1;
      switch (e.key) {
        case 'Delete':
        case 'Backspace':
          this.model.deleteBand(b);
          this.state.select(-1);
          return true;
        case 'ArrowLeft':
        case 'ArrowRight': {
          // A twelfth of an octave a press.
          const hz = band.freq * Math.pow(2, ((e.key === 'ArrowRight' ? 1 : -1) * fine) / 12);
          this.history.edit([[P.bandId(b, P.band.freq), m.normFrequency(hz)]]);
          return true;
        }
        case 'ArrowUp':
        case 'ArrowDown': {
          if (!band.gainShape) return true;
          const db = band.gain + (e.key === 'ArrowUp' ? 0.5 : -0.5) * fine;
          this.history.edit([[P.bandId(b, P.band.gain), m.normGain(db)]]);
          return true;
        }
        default:
          return false;
      }
    }
  }

  ns.HandleInput = HandleInput;
})(window.CorvaneEQ = window.CorvaneEQ || {});
