// The small controls every panel builds from: a typed value in its unit, a
// list and a switch, each bound to one parameter id. They show the value
// the bridge knows and change it with one undoable gesture.
(function (ns) {
  'use strict';
  const m = ns.mapping;

  function element(tag, attrs = {}, children = []) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) {
      if (k === 'class') node.className = v;
      else if (k === 'text') node.textContent = v;
      else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
      else node.setAttribute(k, v);
    }
    for (const c of children) node.append(c);
    return node;
  }

  // A value with a unit: shows the formatted plain value, accepts a typed
  // one (Enter or leaving the field), arrows step it, Escape restores it.
  class ValueField {
    constructor(ctx, label, scale, options = {}) {
      this.ctx = ctx;
      this.scale = scale;
      this.step = options.step || ((x, dir) => x + dir);
      this.id = -1;
      this.input = element('input', { type: 'text', class: 'value', spellcheck: 'false', 'aria-label': label });
      this.node = element('label', { class: 'field' }, [element('span', { text: label }), this.input]);
      this.input.addEventListener('keydown', (e) => this.key(e));
      this.input.addEventListener('change', () => this.commit());
      this.input.addEventListener('blur', () => this.show());
    }

    bind(id) { this.id = id; this.show(); }

    plain() { return this.scale.toPlain(this.ctx.bridge.value(this.id) ?? 0); }

    show() {
      if (this.id < 0 || document.activeElement === this.input) return;
      this.input.value = this.scale.format(this.plain());
    }

    commit() {
      let x = ns.params.parseTyped(this.input.value);
      if (!Number.isFinite(x)) { this.input.value = this.scale.format(this.plain()); return; }
      // Enter and then leaving the field both commit; the second, and any
      // value that lands where the parameter already is, is no gesture.
      const v = this.scale.toNorm(x);
      if (Math.abs(v - (this.ctx.bridge.value(this.id) ?? 0)) > 1e-9) this.ctx.history.edit([[this.id, v]]);
      this.input.value = this.scale.format(this.plain());
    }

    key(e) {
      if (e.key === 'Enter') { this.commit(); this.input.select(); e.preventDefault(); }
      else if (e.key === 'Escape') { this.input.value = this.scale.format(this.plain()); this.input.blur(); }
      else if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
        const next = this.step(this.plain(), e.key === 'ArrowUp' ? 1 : -1, e.shiftKey);
        this.ctx.history.edit([[this.id, this.scale.toNorm(next)]]);
        this.input.value = this.scale.format(this.plain());
        e.preventDefault();
      }
      e.stopPropagation();
    }
  }

  class ListField {
    constructor(ctx, label, entries) {
      this.ctx = ctx;
      this.entries = entries;
      this.id = -1;
      this.select = element('select', { 'aria-label': label },
        entries.map((text, i) => element('option', { value: String(i), text })));
      this.node = element('label', { class: 'field' }, [element('span', { text: label }), this.select]);
      this.select.addEventListener('change', () =>
        this.ctx.history.edit([[this.id, m.listValue(Number(this.select.value), this.entries.length)]]));
      this.select.addEventListener('keydown', (e) => e.stopPropagation());
    }
    bind(id) { this.id = id; this.show(); }
    index() { return m.listIndex(this.ctx.bridge.value(this.id) ?? 0, this.entries.length); }
    show() { if (this.id >= 0) this.select.value = String(this.index()); }
  }

  class ToggleField {
    constructor(ctx, label) {
      this.ctx = ctx;
      this.id = -1;
      this.box = element('input', { type: 'checkbox', 'aria-label': label });
      this.node = element('label', { class: 'field toggle' }, [this.box, element('span', { text: label })]);
      this.box.addEventListener('change', () => this.ctx.history.edit([[this.id, this.box.checked ? 1 : 0]]));
      this.box.addEventListener('keydown', (e) => e.stopPropagation());
    }
    bind(id) { this.id = id; this.show(); }
    on() { return m.on(this.ctx.bridge.value(this.id) ?? 0); }
    show() { if (this.id >= 0) this.box.checked = this.on(); }
  }

  // A continuous parameter known only by its parameter object (a feature's
  // range parameter): linear between its plain min and max.
  function rangeScale(object, digits, suffix) {
    const lo = object && Number.isFinite(object.min) ? object.min : 0;
    const hi = object && Number.isFinite(object.max) ? object.max : 1;
    return {
      toPlain: (v) => lo + (hi - lo) * m.unit(v),
      toNorm: (x) => (hi > lo ? (m.clamp(x, lo, hi) - lo) / (hi - lo) : 0),
      format: (x) => x.toFixed(digits) + suffix,
    };
  }

  ns.controls = { element, ValueField, ListField, ToggleField, rangeScale };
})(window.CorvaneEQ = window.CorvaneEQ || {});
