// Undo and redo of the page's own edits. Each finished gesture is one step
// (every parameter it touched, before and after); the stacks are kept in
// the controller's history text so a page opened again finds them.
(function (ns) {
  'use strict';
  const LIMIT = 100;

  class History {
    constructor(bridge) {
      this.bridge = bridge;
      this.undoSteps = [];
      this.redoSteps = [];
      this.open = null;      // the gesture in progress: id -> value before
      this.listeners = new Set();
      this.followers = new Set();   // (phase, id, value) of every edit, for linked instances
      this.lastTouched = -1;
    }

    // Every edit of the page, as it happens: "begin", "perform", "end".
    onEdit(fn) { this.followers.add(fn); }
    tell(phase, id, value) { for (const fn of this.followers) fn(phase, id, value); }

    async restore() {
      try {
        const text = await this.bridge.call('getHistoryState');
        const saved = text ? JSON.parse(text) : null;
        if (saved && Array.isArray(saved.undo) && Array.isArray(saved.redo)) {
          this.undoSteps = saved.undo;
          this.redoSteps = saved.redo;
        }
      } catch (e) { /* an unreadable text starts an empty history */ }
      this.changed(false);
    }

    onChange(fn) { this.listeners.add(fn); }

    changed(save = true) {
      if (save) {
        this.bridge.call('setHistoryState', JSON.stringify({ undo: this.undoSteps, redo: this.redoSteps }))
          .catch(() => {});
      }
      for (const fn of this.listeners) fn();
    }

    begin(ids) {
      this.open = new Map();
      for (const id of ids) this.open.set(id, this.bridge.value(id) ?? 0);
      this.bridge.begin(ids);
      if (ids.length) this.lastTouched = ids[0];
      for (const id of ids) this.tell('begin', id, this.bridge.value(id) ?? 0);
    }

    perform(id, value) {
      if (this.open && !this.open.has(id)) this.open.set(id, this.bridge.value(id) ?? 0);
      this.bridge.perform(id, value);
      this.tell('perform', id, this.bridge.value(id));
    }

    end() {
      if (!this.open) return;
      const ids = [...this.open.keys()];
      this.bridge.end(ids);
      for (const id of ids) this.tell('end', id, this.bridge.value(id));
      const step = [];
      for (const [id, before] of this.open) {
        const after = this.bridge.value(id);
        if (after !== before) step.push([id, before, after]);
      }
      this.open = null;
      if (step.length) this.push(step);
    }

    // A gesture of values set at once.
    edit(changes) {
      this.begin(changes.map((c) => c[0]));
      for (const [id, v] of changes) this.perform(id, v);
      this.end();
    }

    push(step) {
      this.undoSteps.push(step);
      if (this.undoSteps.length > LIMIT) this.undoSteps.shift();
      this.redoSteps = [];
      this.changed();
    }

    canUndo() { return this.undoSteps.length > 0; }
    canRedo() { return this.redoSteps.length > 0; }

    undo() { this.move(this.undoSteps, this.redoSteps, 1); }
    redo() { this.move(this.redoSteps, this.undoSteps, 2); }

    move(from, to, which) {
      const step = from.pop();
      if (!step) return;
      this.bridge.edit(step.map((c) => [c[0], c[which]]));
      to.push(step);
      this.changed();
    }
  }

  ns.History = History;
})(window.CorvaneEQ = window.CorvaneEQ || {});
