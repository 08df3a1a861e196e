// Which features this build registered, read from the registry report
// ("feature <name> ..." lines, each followed by its "  param <id> '<title>'"
// lines), so panels appear only for features that are there.
(function (ns) {
  'use strict';

  const SPEAKER_TARGETS = ['All', 'L/R', 'C', 'LFE', 'Surrounds', 'Heights', 'L', 'R', 'Ls', 'Rs', 'Lc', 'Rc',
    'Sl', 'Sr', 'Tfl', 'Tfr', 'Trl', 'Trr', 'Tsl', 'Tsr', 'Lcs', 'Rcs', 'Lw', 'Rw'];

  class Features {
    constructor() {
      this.names = new Set();
      this.params = new Map();   // feature name -> [{id, title}]
      this.targets = SPEAKER_TARGETS;
    }

    parse(report) {
      this.names.clear();
      this.params.clear();
      let current = null;
      for (const line of String(report || '').split('\n')) {
        const feature = /^feature (\S+)/.exec(line);
        if (feature) {
          current = feature[1];
          this.names.add(current);
          this.params.set(current, []);
          continue;
        }
        const param = /^\s+param (\d+) '(.*)' default=/.exec(line);
        if (param && current) this.params.get(current).push({ id: Number(param[1]), title: param[2] });
      }
      return this;
    }

    has(name) { return this.names.has(name); }
    paramsOf(name) { return this.params.get(name) || []; }
    speakerTargets() { return this.targets; }
  }

  ns.Features = Features;
})(window.CorvaneEQ = window.CorvaneEQ || {});
