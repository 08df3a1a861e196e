// Draws the response display: grid, pre and post spectrum, each band's
// curve, the summed curve, the dynamic bands' live curve and the band
// handles. Drawing only: it reads what the frame loop hands it.
(function (ns) {
  'use strict';

  const COLORS = {
    background: '#14171c',
    grid: '#262b33',
    gridText: '#6b7380',
    zero: '#3a414c',
    pre: 'rgba(90, 120, 160, 0.35)',
    post: 'rgba(120, 200, 255, 0.55)',
    band: 'rgba(255, 255, 255, 0.22)',
    curve: '#ffc83d',
    live: '#ff5d8f',
    other: '#b59cff',
    handle: '#ffc83d',
    handleDynamic: '#ff5d8f',
    selected: '#ffffff',
    solo: '#5dff9a',
  };
  const HANDLE_RADIUS = 7;
  const GRID_HZ = [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
  const GRID_DB = [-24, -18, -12, -6, 0, 6, 12, 18, 24];

  class ResponseDisplay {
    constructor(canvas, geometry) {
      this.canvas = canvas;
      this.geometry = geometry;
      this.ctx = canvas.getContext('2d');
      this.ratio = 1;
      this.cssWidth = 1;
      this.cssHeight = 1;
    }

    // Backing store in device pixels, so lines stay crisp on high-DPI
    // screens and at every editor scale.
    fit(ratio) {
      const rect = this.canvas.getBoundingClientRect();
      const w = Math.max(1, Math.round(rect.width));
      const h = Math.max(1, Math.round(rect.height));
      if (w === this.cssWidth && h === this.cssHeight && ratio === this.ratio) return false;
      this.cssWidth = w;
      this.cssHeight = h;
      this.ratio = ratio;
      this.canvas.width = Math.round(w * ratio);
      this.canvas.height = Math.round(h * ratio);
      this.geometry.resize(w, h);
      return true;
    }

    draw(view) {
      const ctx = this.ctx;
      const g = this.geometry;
      ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
      ctx.fillStyle = COLORS.background;
      ctx.fillRect(0, 0, g.width, g.height);
      this.drawGrid();
      if (view.pre) this.drawSpectrum(view.pre, COLORS.pre, true);
      if (view.post) this.drawSpectrum(view.post, COLORS.post, false);
      ctx.lineWidth = 1;
      for (const entry of view.bandCurves || []) this.drawPoints(entry.points, COLORS.band, 1.25);
      if (view.otherCurve) {
        this.ctx.setLineDash([6, 4]);
        this.drawPoints(view.otherCurve, COLORS.other, 1.5);
        this.ctx.setLineDash([]);
      }
      this.drawPoints(view.curve, COLORS.curve, 2.5);
      if (view.liveCurve) this.drawPoints(view.liveCurve, COLORS.live, 1.5);
      for (const band of view.bands || []) this.drawHandle(band, view);
    }

    drawGrid() {
      const ctx = this.ctx;
      const g = this.geometry;
      ctx.lineWidth = 1;
      ctx.font = '10px sans-serif';
      ctx.fillStyle = COLORS.gridText;
      for (const hz of GRID_HZ) {
        if (hz >= g.highHz) continue;
        const x = Math.round(g.xOfHz(hz)) + 0.5;
        ctx.strokeStyle = COLORS.grid;
        ctx.beginPath(); ctx.moveTo(x, 0); ctx.lineTo(x, g.height); ctx.stroke();
        ctx.fillText(hz >= 1000 ? hz / 1000 + 'k' : String(hz), x + 3, g.height - 4);
      }
      for (const db of GRID_DB) {
        const y = Math.round(g.yOfDb(db)) + 0.5;
        ctx.strokeStyle = db === 0 ? COLORS.zero : COLORS.grid;
        ctx.beginPath(); ctx.moveTo(0, y); ctx.lineTo(g.width, y); ctx.stroke();
        ctx.fillText((db > 0 ? '+' : '') + db, 3, y - 2);
      }
    }

    drawSpectrum(spectrum, color, filled) {
      const ctx = this.ctx;
      const g = this.geometry;
      ctx.beginPath();
      const step = 2;
      for (let x = 0; x <= g.width; x += step) {
        const y = g.yOfLevel(spectrum.levelAt(g.hzOfX(x)));
        if (x === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
      }
      if (filled) {
        ctx.lineTo(g.width, g.height);
        ctx.lineTo(0, g.height);
        ctx.closePath();
        ctx.fillStyle = color;
        ctx.fill();
      } else {
        ctx.strokeStyle = color;
        ctx.lineWidth = 1.5;
        ctx.stroke();
      }
    }

    drawPoints(points, color, width) {
      if (!Array.isArray(points) || points.length < 2) return;
      const ctx = this.ctx;
      const g = this.geometry;
      ctx.beginPath();
      let started = false;
      for (const p of points) {
        if (!p || !(p.freqHz > 0) || !Number.isFinite(p.db)) continue;
        const x = g.xOfHz(p.freqHz);
        const y = g.yOfDb(Math.max(-g.dbRange * 2, Math.min(g.dbRange * 2, p.db)));
        if (!started) { ctx.moveTo(x, y); started = true; } else ctx.lineTo(x, y);
      }
      ctx.strokeStyle = color;
      ctx.lineWidth = width;
      ctx.lineJoin = 'round';
      ctx.stroke();
    }

    handlePosition(band, view) {
      const g = this.geometry;
      let db = band.gainShape ? band.gain : 0;
      // A dynamic band's handle rides its live gain.
      if (band.gainShape && Number.isFinite(band.liveGain)) db = band.liveGain;
      return { x: g.xOfHz(band.freq), y: g.yOfDb(db) };
    }

    drawHandle(band, view) {
      const ctx = this.ctx;
      const { x, y } = this.handlePosition(band, view);
      ctx.beginPath();
      ctx.arc(x, y, HANDLE_RADIUS, 0, 2 * Math.PI);
      ctx.fillStyle = view.solo === band.index ? COLORS.solo : (band.dynamics ? COLORS.handleDynamic : COLORS.handle);
      ctx.fill();
      if (view.selected === band.index) {
        ctx.lineWidth = 2;
        ctx.strokeStyle = COLORS.selected;
        ctx.stroke();
      }
      ctx.fillStyle = '#14171c';
      ctx.font = 'bold 9px sans-serif';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(String(band.index + 1), x, y + 0.5);
      ctx.textAlign = 'start';
      ctx.textBaseline = 'alphabetic';
    }

    // The band whose handle is under a point (CSS pixels), the nearest
    // when handles overlap; -1 for none.
    hit(x, y, bands, view) {
      let best = -1;
      let bestDistance = (HANDLE_RADIUS + 3) ** 2;
      for (const band of bands) {
        const p = this.handlePosition(band, view);
        const d = (p.x - x) ** 2 + (p.y - y) ** 2;
        if (d <= bestDistance) { bestDistance = d; best = band.index; }
      }
      return best;
    }
  }

  ns.ResponseDisplay = ResponseDisplay;
  ns.displayColors = COLORS;
})(window.CorvaneEQ = window.CorvaneEQ || {});
