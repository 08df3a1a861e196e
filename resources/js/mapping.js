// Normalised (0..1) to physical values and back for the core parameters:
// the page's copy of params/value_mapping.h, which holds the formulas. The
// page needs the inverse (a dragged point or a typed value back to a
// normalised value), which no page function offers.
(function (ns) {
  'use strict';

  const unit = (v) => (v >= 0 ? (v > 1 ? 1 : v) : 0);   // NaN counts as 0
  const clamp = (x, lo, hi) => (x >= lo ? (x > hi ? hi : x) : lo);

  ns.mapping = {
    unit,
    clamp,
    frequencyHz: (v) => 20 * Math.pow(1100, unit(v)),
    gainDb: (v) => 60 * unit(v) - 30,
    q: (v) => 0.025 * Math.pow(1600, unit(v)),
    thresholdDb: (v) => 60 * unit(v) - 60,
    ratio: (v) => 1 + 19 * unit(v),
    attackMs: (v) => Math.pow(500, unit(v)),
    releaseMs: (v) => 10 * Math.pow(200, unit(v)),
    rangeDb: (v) => 30 * unit(v),
    outputGainDb: (v) => 48 * unit(v) - 24,

    normFrequency: (hz) => Math.log(clamp(hz, 20, 22000) / 20) / Math.log(1100),
    normGain: (db) => clamp(db, -30, 30) / 60 + 0.5,
    normQ: (q) => Math.log(clamp(q, 0.025, 40) / 0.025) / Math.log(1600),
    normThreshold: (db) => clamp(db, -60, 0) / 60 + 1,
    normRatio: (r) => (clamp(r, 1, 20) - 1) / 19,
    normAttack: (ms) => Math.log(clamp(ms, 1, 500)) / Math.log(500),
    normRelease: (ms) => Math.log(clamp(ms, 10, 2000) / 10) / Math.log(200),
    normRange: (db) => clamp(db, 0, 30) / 30,
    normOutputGain: (db) => clamp(db, -24, 24) / 48 + 0.5,

    // Entry nearest to v * (entries - 1), as the plug-in picks it.
    listIndex: (v, entries) => (entries <= 1 ? 0 : Math.round(unit(v) * (entries - 1))),
    listValue: (index, entries) => (entries <= 1 ? 0 : clamp(index, 0, entries - 1) / (entries - 1)),
    on: (v) => v >= 0.5,
  };
})(window.CorvaneEQ = window.CorvaneEQ || {});
