// The 24 bands as the page sees them: plain values read from the bridge's
// parameter values, and the edits that add, move and remove bands (each one
// undoable gesture).
(function (ns) {
  'use strict';
  const P = ns.params;
  const m = ns.mapping;

  class EqModel {
    constructor(bridge, history) {
      this.bridge = bridge;
      this.history = history;
    }

    v(b, k) { return this.bridge.value(P.bandId(b, k)) ?? 0; }

    band(b) {
      const shape = m.listIndex(this.v(b, P.band.shape), P.lists.shape.length);
      return {
        index: b,
        enabled: m.on(this.v(b, P.band.enabled)),
        shape,
        gainShape: P.GAIN_SHAPES.has(shape),
        freq: m.frequencyHz(this.v(b, P.band.freq)),
        gain: m.gainDb(this.v(b, P.band.gain)),
        q: m.q(this.v(b, P.band.q)),
        dynamics: m.on(this.v(b, P.band.dynamics)),
        expand: m.on(this.v(b, P.band.direction)),
        spectral: m.on(this.bridge.value(P.spectralId(b, P.spectral.enabled)) ?? 0),
      };
    }

    bands() {
      const out = [];
      for (let b = 0; b < P.BAND_COUNT; ++b) out.push(this.band(b));
      return out;
    }

    // Where a dynamic band's gain stands with the reduction the engine
    // reports (a size in dB): a compressor moves toward 0 dB from either
    // side and an expander away from it, as the ceiling curves do.
    static liveGain(band, reduction) {
      if (!band.dynamics || !band.gainShape || !Number.isFinite(reduction) || reduction === 0) return undefined;
      const up = band.expand === (band.gain >= 0);
      return band.gain + (up ? reduction : -reduction);
    }

    enabledBands() { return this.bands().filter((x) => x.enabled); }

    // The lowest free band becomes a bell at the point; -1 when all 24 are
    // in use.
    addBand(hz, db) {
      for (let b = 0; b < P.BAND_COUNT; ++b) {
        if (m.on(this.v(b, P.band.enabled))) continue;
        this.history.edit([
          [P.bandId(b, P.band.enabled), 1],
          [P.bandId(b, P.band.shape), 0],
          [P.bandId(b, P.band.freq), m.normFrequency(hz)],
          [P.bandId(b, P.band.gain), m.normGain(db)],
        ]);
        return b;
      }
      return -1;
    }

    deleteBand(b) { this.history.edit([[P.bandId(b, P.band.enabled), 0]]); }

    // The ids a drag of band b moves: frequency always, gain only where
    // the shape has one.
    dragIds(b) {
      const ids = [P.bandId(b, P.band.freq)];
      if (this.band(b).gainShape) ids.push(P.bandId(b, P.band.gain));
      return ids;
    }

    scaleQ(b, factor) {
      const id = P.bandId(b, P.band.q);
      const next = m.normQ(m.q(this.v(b, P.band.q)) * factor);
      this.history.edit([[id, next]]);
    }
  }

  ns.EqModel = EqModel;
})(window.CorvaneEQ = window.CorvaneEQ || {});
