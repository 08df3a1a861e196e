// The A/B comparison. The active slot's settings are the plug-in's own
// parameters; the other slot waits in the controller as a JSON text of
// parameter id -> normalised value, so it survives with the project.
(function (ns) {
  'use strict';

  class AbSlots {
    constructor(bridge, history, ids) {
      this.bridge = bridge;
      this.history = history;
      this.ids = ids;
      this.active = 0;
      this.listeners = new Set();
    }

    onChange(fn) { this.listeners.add(fn); }

    async restore() {
      const slot = await this.bridge.call('getAbActiveSlot');
      this.active = slot === 1 ? 1 : 0;
      for (const fn of this.listeners) fn();
    }

    snapshot() {
      const values = {};
      for (const id of this.ids) {
        const v = this.bridge.value(id);
        if (v !== undefined) values[id] = v;
      }
      return values;
    }

    // Swaps the slots as one undoable step. A slot never stored yet starts
    // as a copy of the other.
    async toggle() {
      const current = this.snapshot();
      let other = null;
      try {
        const text = await this.bridge.call('getAbInactiveSlotJson');
        other = text ? JSON.parse(text) : null;
      } catch (e) { other = null; }
      if (other && typeof other === 'object') {
        const changes = [];
        for (const [key, value] of Object.entries(other)) {
          const id = Number(key);
          if (typeof value === 'number' && current[id] !== undefined && current[id] !== value) changes.push([id, value]);
        }
        if (changes.length) this.history.edit(changes);
      }
      await this.bridge.call('setAbInactiveSlotJson', JSON.stringify(current));
      this.active = 1 - this.active;
      await this.bridge.call('setAbActiveSlot', this.active);
      for (const fn of this.listeners) fn();
    }

    async copyToOther() {
      await this.bridge.call('setAbInactiveSlotJson', JSON.stringify(this.snapshot()));
    }
  }

  ns.AbSlots = AbSlots;
})(window.CorvaneEQ = window.CorvaneEQ || {});
