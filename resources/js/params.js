// The parameter id layout the page edits (params/param_ids.h and the
// features' declarations), with the entries of the list parameters in
// their declared order and how each value is shown and typed.
(function (ns) {
  'use strict';
  const m = ns.mapping;

  const BAND_COUNT = 24;
  const STRIDE = 16;
  const BAND_BASE = 2000;
  const SPECTRAL_BASE = 3000;
  const DRIVE_BASE = 5000;
  const SPEAKER_BASE = 6000;

  const band = {
    enabled: 0, shape: 1, freq: 2, gain: 3, q: 4, slope: 5, channel: 6, dynamics: 7,
    threshold: 8, ratio: 9, attack: 10, release: 11, sidechainSource: 12, range: 13,
    direction: 14, sidechainBus: 15,
  };
  const spectral = { enabled: 0, threshold: 1, ratio: 2, attack: 3, release: 4, range: 5, direction: 6 };
  const drive = { on: 0, type: 1, amount: 2, mix: 3 };

  const lists = {
    shape: ['Bell', 'Low Shelf', 'High Shelf', 'Low Cut', 'High Cut', 'Notch', 'Band Pass', 'Tilt Shelf', 'Allpass'],
    slope: ['6 dB/oct', '12 dB/oct', '24 dB/oct', '48 dB/oct', '96 dB/oct'],
    channel: ['Stereo', 'Left', 'Right', 'Mid', 'Side'],
    sidechainSource: ['Internal', 'External'],
    direction: ['Compress', 'Expand'],
    sidechainBus: ['Sidechain 1', 'Sidechain 2', 'Sidechain 3', 'Sidechain 4',
      'Sidechain 5', 'Sidechain 6', 'Sidechain 7', 'Sidechain 8'],
    phaseMode: ['Natural', 'Linear'],
    firLength: ['2048', '4096', '8192', '16384'],
    driveType: ['Tape', 'Tube', 'Clip'],
  };

  // Shapes whose gain moves the curve; the others ignore it and their
  // handles sit on the 0 dB line.
  const GAIN_SHAPES = new Set([0, 1, 2, 7]);
  const SLOPE_SHAPES = new Set([3, 4]);

  // How a continuous value is shown and typed: its unit, a formatter and
  // the two mappings.
  const fmtHz = (hz) => (hz >= 1000 ? (hz / 1000).toFixed(hz >= 10000 ? 1 : 2) + ' kHz' : hz.toFixed(hz >= 100 ? 0 : 1) + ' Hz');
  const fmt = (digits, suffix) => (x) => x.toFixed(digits) + suffix;
  const scales = {
    freq: { toPlain: m.frequencyHz, toNorm: m.normFrequency, format: fmtHz, unit: 'Hz' },
    gain: { toPlain: m.gainDb, toNorm: m.normGain, format: fmt(1, ' dB'), unit: 'dB' },
    q: { toPlain: m.q, toNorm: m.normQ, format: (q) => q.toFixed(q < 10 ? 2 : 1), unit: '' },
    threshold: { toPlain: m.thresholdDb, toNorm: m.normThreshold, format: fmt(1, ' dB'), unit: 'dB' },
    ratio: { toPlain: m.ratio, toNorm: m.normRatio, format: fmt(1, ':1'), unit: ':1' },
    attack: { toPlain: m.attackMs, toNorm: m.normAttack, format: fmt(1, ' ms'), unit: 'ms' },
    release: { toPlain: m.releaseMs, toNorm: m.normRelease, format: fmt(0, ' ms'), unit: 'ms' },
    range: { toPlain: m.rangeDb, toNorm: m.normRange, format: fmt(1, ' dB'), unit: 'dB' },
    outputGain: { toPlain: m.outputGainDb, toNorm: m.normOutputGain, format: fmt(1, ' dB'), unit: 'dB' },
  };

  // A typed value in its unit: "2.5k", "2500 Hz", "-3 dB", "4:1". A bare
  // "k" multiplies by 1000. NaN when nothing numeric is there.
  function parseTyped(text) {
    const match = /^\s*([-+]?\d*[.,]?\d+(?:e[-+]?\d+)?)\s*(k)?/i.exec(String(text));
    if (!match) return NaN;
    const x = parseFloat(match[1].replace(',', '.'));
    return match[2] ? x * 1000 : x;
  }

  ns.params = {
    BAND_COUNT, STRIDE, BAND_BASE, SPECTRAL_BASE, DRIVE_BASE, SPEAKER_BASE,
    PHASE_MODE: 1002, FIR_LENGTH: 1003, OUTPUT_GAIN: 1004,
    BYPASS: 1500, GAIN_MATCH: 1501,
    band, spectral, drive, lists, scales, GAIN_SHAPES, SLOPE_SHAPES, parseTyped, fmtHz,
    bandId: (b, k) => BAND_BASE + STRIDE * b + k,
    spectralId: (b, k) => SPECTRAL_BASE + STRIDE * b + k,
    driveId: (b, k) => DRIVE_BASE + STRIDE * b + k,
    speakerId: (b) => SPEAKER_BASE + STRIDE * b,
    // Every id the page follows; features that are not registered simply
    // have no parameter objects, and their ids come back null.
    coreIds() {
      const ids = [1002, 1003, 1004, 1500, 1501];
      for (let b = 0; b < BAND_COUNT; ++b) {
        for (let k = 0; k < 16; ++k) ids.push(BAND_BASE + STRIDE * b + k);
        for (let k = 0; k < 7; ++k) ids.push(SPECTRAL_BASE + STRIDE * b + k);
      }
      return ids;
    },
    driveIds() {
      const ids = [];
      for (let b = 0; b < BAND_COUNT; ++b) for (let k = 0; k < 4; ++k) ids.push(DRIVE_BASE + STRIDE * b + k);
      return ids;
    },
  };
})(window.CorvaneEQ = window.CorvaneEQ || {});
