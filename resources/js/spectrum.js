// The spectrum of the newest samples of a live ring: a Hann-windowed
// radix-2 FFT of the channels' mean, in dB relative to a full-scale sine,
// smoothed over time so the display does not flicker.
(function (ns) {
  'use strict';

  class Spectrum {
    constructor(size) {
      this.size = size;
      this.re = new Float64Array(size);
      this.im = new Float64Array(size);
      this.window = new Float64Array(size);
      let sum = 0;
      for (let i = 0; i < size; ++i) {
        this.window[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / size);
        sum += this.window[i];
      }
      // A full-scale sine at a bin centre reads 0 dB.
      this.scale = 2 / sum;
      this.bits = Math.round(Math.log2(size));
      this.db = new Float64Array(size / 2 + 1).fill(-120);
      this.sampleRate = 48000;
    }

    // Folds in one block of the ring ({sampleRate, left, right}); shorter
    // blocks are zero-padded, longer ones use their newest samples.
    update(block, smoothing = 0.6) {
      if (!block || !Array.isArray(block.left)) return false;
      const n = this.size;
      const left = block.left;
      const right = Array.isArray(block.right) && block.right.length === left.length ? block.right : left;
      const offset = Math.max(0, left.length - n);
      for (let i = 0; i < n; ++i) {
        const k = offset + i;
        const x = k < left.length ? 0.5 * (left[k] + right[k]) : 0;
        this.re[i] = (Number.isFinite(x) ? x : 0) * this.window[i];
        this.im[i] = 0;
      }
      if (block.sampleRate > 0) this.sampleRate = block.sampleRate;
      fft(this.re, this.im, this.bits);
      for (let i = 0; i <= n / 2; ++i) {
        const mag = Math.hypot(this.re[i], this.im[i]) * this.scale;
        const db = mag > 1e-7 ? 20 * Math.log10(mag) : -140;
        // Rises at once, falls smoothly: peaks stay readable.
        this.db[i] = db > this.db[i] ? db : smoothing * this.db[i] + (1 - smoothing) * db;
      }
      return true;
    }

    levelAt(hz) {
      const bin = (hz * this.size) / this.sampleRate;
      const i = Math.floor(bin);
      if (i < 0) return this.db[0];
      if (i >= this.db.length - 1) return this.db[this.db.length - 1];
      return this.db[i] + (this.db[i + 1] - this.db[i]) * (bin - i);
    }
  }

  // In-place iterative Cooley-Tukey FFT, bit-reversed input order.
  function fft(re, im, bits) {
    const n = re.length;
    for (let i = 1, j = 0; i < n; ++i) {
      let bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) {
        let t = re[i]; re[i] = re[j]; re[j] = t;
        t = im[i]; im[i] = im[j]; im[j] = t;
      }
    }
    for (let len = 2; len <= n; len <<= 1) {
      const angle = (-2 * Math.PI) / len;
      const wr = Math.cos(angle), wi = Math.sin(angle);
      for (let i = 0; i < n; i += len) {
        let cr = 1, ci = 0;
        for (let k = 0; k < len / 2; ++k) {
          const a = i + k, b = a + len / 2;
          const xr = re[b] * cr - im[b] * ci;
          const xi = re[b] * ci + im[b] * cr;
          re[b] = re[a] - xr; im[b] = im[a] - xi;
          re[a] += xr; im[a] += xi;
          const nr = cr * wr - ci * wi;
          ci = cr * wi + ci * wr;
          cr = nr;
        }
      }
    }
    return bits;
  }

  ns.Spectrum = Spectrum;
  ns.fft = fft;
})(window.CorvaneEQ = window.CorvaneEQ || {});
