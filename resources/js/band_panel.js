// The selected band's panel below the display: shape, frequency, gain, Q,
// slope, channel mode, dynamics with its sidechain, spectral dynamics, and
// where their features are registered, drive and the speaker target.
(function (ns) {
  'use strict';
  const P = ns.params;
  const S = P.scales;
  const { element, ValueField, ListField, ToggleField, rangeScale } = ns.controls;

  const multiply = (factor) => (x, dir, fine) => x * Math.pow(factor, dir * (fine ? 0.25 : 1));
  const add = (step) => (x, dir, fine) => x + dir * step * (fine ? 0.1 : 1);

  class BandPanel {
    constructor(root, ctx, features) {
      this.root = root;
      this.ctx = ctx;
      this.band = -1;
      this.fields = [];
      const f = (field, k, base = 'band') => { field.k = k; field.base = base; this.fields.push(field); return field; };
      this.title = element('h2', { class: 'band-title' });
      this.enabled = f(new ToggleField(ctx, 'On'), P.band.enabled);
      this.shape = f(new ListField(ctx, 'Shape', P.lists.shape), P.band.shape);
      this.freq = f(new ValueField(ctx, 'Freq', S.freq, { step: multiply(Math.pow(2, 1 / 12)) }), P.band.freq);
      this.gain = f(new ValueField(ctx, 'Gain', S.gain, { step: add(0.5) }), P.band.gain);
      this.q = f(new ValueField(ctx, 'Q', S.q, { step: multiply(Math.pow(2, 1 / 6)) }), P.band.q);
      this.slope = f(new ListField(ctx, 'Slope', P.lists.slope), P.band.slope);
      this.channel = f(new ListField(ctx, 'Channel', P.lists.channel), P.band.channel);
      const main = element('div', { class: 'group' }, [this.enabled.node, this.shape.node, this.freq.node,
        this.gain.node, this.q.node, this.slope.node, this.channel.node]);

      this.dynamics = f(new ToggleField(ctx, 'Dynamics'), P.band.dynamics);
      const dyn = [
        f(new ValueField(ctx, 'Threshold', S.threshold, { step: add(1) }), P.band.threshold),
        f(new ValueField(ctx, 'Ratio', S.ratio, { step: add(0.5) }), P.band.ratio),
        f(new ValueField(ctx, 'Attack', S.attack, { step: multiply(1.25) }), P.band.attack),
        f(new ValueField(ctx, 'Release', S.release, { step: multiply(1.25) }), P.band.release),
        f(new ValueField(ctx, 'Range', S.range, { step: add(1) }), P.band.range),
        f(new ListField(ctx, 'Mode', P.lists.direction), P.band.direction),
        f(new ListField(ctx, 'Sidechain', P.lists.sidechainSource), P.band.sidechainSource),
        f(new ListField(ctx, 'Bus', P.lists.sidechainBus), P.band.sidechainBus),
      ];
      this.dynGroup = element('div', { class: 'group' }, [this.dynamics.node, ...dyn.map((x) => x.node)]);

      this.spectral = f(new ToggleField(ctx, 'Spectral'), P.spectral.enabled, 'spectral');
      const spectralFields = [
        f(new ValueField(ctx, 'Threshold', S.threshold, { step: add(1) }), P.spectral.threshold, 'spectral'),
        f(new ValueField(ctx, 'Ratio', S.ratio, { step: add(0.5) }), P.spectral.ratio, 'spectral'),
        f(new ValueField(ctx, 'Attack', S.attack, { step: multiply(1.25) }), P.spectral.attack, 'spectral'),
        f(new ValueField(ctx, 'Release', S.release, { step: multiply(1.25) }), P.spectral.release, 'spectral'),
        f(new ValueField(ctx, 'Range', S.range, { step: add(1) }), P.spectral.range, 'spectral'),
        f(new ListField(ctx, 'Mode', P.lists.direction), P.spectral.direction, 'spectral'),
      ];
      const groups = [main, this.dynGroup, element('div', { class: 'group' }, [this.spectral.node, ...spectralFields.map((x) => x.node)])];

      if (features.has('drive')) {
        const o = (k) => ctx.bridge.objects.get(P.driveId(0, k));
        groups.push(element('div', { class: 'group' }, [
          f(new ToggleField(ctx, 'Drive'), P.drive.on, 'drive').node,
          f(new ListField(ctx, 'Type', P.lists.driveType), P.drive.type, 'drive').node,
          f(new ValueField(ctx, 'Amount', rangeScale(o(P.drive.amount), 1, ' dB'), { step: add(1) }), P.drive.amount, 'drive').node,
          f(new ValueField(ctx, 'Mix', rangeScale(o(P.drive.mix), 0, ' %'), { step: add(5) }), P.drive.mix, 'drive').node,
        ]));
      }
      if (features.has('surround')) {
        this.speaker = f(new ListField(ctx, 'Speakers', features.speakerTargets()), 0, 'speaker');
        groups.push(element('div', { class: 'group' }, [this.speaker.node]));
      }
      this.empty = element('p', { class: 'hint', text: 'Double-click the display to add a band.' });
      this.body = element('div', { class: 'band-body' }, groups);
      root.append(this.title, this.empty, this.body);
      ctx.bridge.onAnyChange(() => this.refresh());
      this.select(-1);
    }

    idOf(field, b) {
      if (field.base === 'spectral') return P.spectralId(b, field.k);
      if (field.base === 'drive') return P.driveId(b, field.k);
      if (field.base === 'speaker') return P.speakerId(b);
      return P.bandId(b, field.k);
    }

    select(b) {
      this.band = b;
      if (b >= 0) for (const field of this.fields) field.bind(this.idOf(field, b));
      this.refresh();
    }

    refresh() {
      const b = this.band;
      const band = b >= 0 ? this.ctx.model.band(b) : null;
      const shown = band && band.enabled;
      this.empty.hidden = !!shown;
      this.body.hidden = !shown;
      this.title.textContent = shown ? 'Band ' + (b + 1) : 'No band selected';
      if (!shown) return;
      for (const field of this.fields) field.show();
      this.gain.node.hidden = !band.gainShape;
      this.slope.node.hidden = !P.SLOPE_SHAPES.has(band.shape);
    }
  }

  ns.BandPanel = BandPanel;
})(window.CorvaneEQ = window.CorvaneEQ || {});
