// Where frequencies and levels sit on the response display: a log axis
// from 10 Hz to the Nyquist frequency of the rate and a linear dB axis.
(function (ns) {
  'use strict';

  class Geometry {
    constructor() {
      this.width = 1;
      this.height = 1;
      this.lowHz = 10;
      this.highHz = 24000;
      this.dbRange = 30;          // the curve's axis: -30..+30 dB, the band gain range
      this.spectrumFloor = -96;   // the spectrum's axis: -96..0 dBFS
    }

    resize(width, height) { this.width = Math.max(1, width); this.height = Math.max(1, height); }
    setSampleRate(rate) { if (rate > 0) this.highHz = rate / 2; }

    xOfHz(hz) {
      return (Math.log(hz / this.lowHz) / Math.log(this.highHz / this.lowHz)) * this.width;
    }
    hzOfX(x) {
      return this.lowHz * Math.pow(this.highHz / this.lowHz, x / this.width);
    }
    yOfDb(db) { return ((this.dbRange - db) / (2 * this.dbRange)) * this.height; }
    dbOfY(y) { return this.dbRange - (y / this.height) * 2 * this.dbRange; }
    yOfLevel(db) {
      const t = (db - this.spectrumFloor) / -this.spectrumFloor;
      return (1 - Math.min(1, Math.max(0, t))) * this.height;
    }
  }

  ns.Geometry = Geometry;
})(window.CorvaneEQ = window.CorvaneEQ || {});
