// Input, output and sidechain level meters from the engine's meters (dB,
// -120 for silence), drawn as bars with a held peak.
(function (ns) {
  'use strict';
  const FLOOR = -60, TOP = 6;

  class Meters {
    constructor(canvas) {
      this.canvas = canvas;
      this.ctx = canvas.getContext('2d');
      this.levels = null;
      this.peaks = new Map();
    }

    update(levels) { if (levels && typeof levels === 'object') this.levels = levels; }

    bars() {
      const l = this.levels;
      if (!l) return [];
      const out = [['In', l.mainInL, l.mainInR], ['Out', l.mainOutL, l.mainOutR]];
      (Array.isArray(l.sidechain) ? l.sidechain : []).forEach((s, i) => {
        if (s && s.active) out.push(['SC' + (i + 1), s.l, s.r]);
      });
      return out;
    }

    draw(ratio) {
      const c = this.canvas;
      const rect = c.getBoundingClientRect();
      const w = Math.max(1, Math.round(rect.width)), h = Math.max(1, Math.round(rect.height));
      if (c.width !== Math.round(w * ratio) || c.height !== Math.round(h * ratio)) {
        c.width = Math.round(w * ratio);
        c.height = Math.round(h * ratio);
      }
      const ctx = this.ctx;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.fillStyle = '#101317';
      ctx.fillRect(0, 0, w, h);
      const bars = this.bars();
      const labelHeight = 12;
      const height = h - labelHeight;
      const y = (db) => height * (1 - (Math.min(TOP, Math.max(FLOOR, db)) - FLOOR) / (TOP - FLOOR));
      const groupWidth = bars.length ? w / bars.length : w;
      ctx.font = '9px sans-serif';
      bars.forEach(([label, left, right], i) => {
        [left, right].forEach((db, ch) => {
          const level = Number.isFinite(db) ? db : -120;
          const key = label + ch;
          const peak = Math.max(level, (this.peaks.get(key) ?? -120) - 0.3);
          this.peaks.set(key, peak);
          const x = i * groupWidth + 3 + ch * (groupWidth / 2 - 2);
          const bw = groupWidth / 2 - 5;
          ctx.fillStyle = level > 0 ? '#ff5050' : '#4fd18b';
          ctx.fillRect(x, y(level), bw, height - y(level));
          ctx.fillStyle = '#e0e0e0';
          ctx.fillRect(x, y(peak), bw, 1);
        });
        ctx.fillStyle = '#8a93a0';
        ctx.fillText(label, i * groupWidth + 3, h - 2);
      });
    }
  }

  ns.Meters = Meters;
})(window.CorvaneEQ = window.CorvaneEQ || {});
