// The one page-side door to the plug-in. Every panel talks to the plug-in
// through a Bridge, so a panel can be driven by a fake that answers like
// the real page functions.
//
// The page is loaded from file://, where module scripts are refused (the
// document's origin is opaque), so each file is a classic script that adds
// itself to the one global namespace.
(function (ns) {
  'use strict';

  class Bridge {
    // `host` is the window whose stubs (one global function per bound page
    // function) carry the calls; tests pass a window with a fake behind them.
    constructor(host) {
      this.host = host;
      this.values = new Map();      // parameter id -> normalised value, as last known
      this.objects = new Map();     // parameter id -> parameter JSON
      this.listeners = new Map();   // parameter id -> Set of callbacks
      this.anyListeners = new Set();
      this.subscribed = new Set();
      const previous = host.notifyParameterChange;
      // The plug-in pushes every change of a subscribed parameter here.
      host.notifyParameterChange = (object) => {
        if (typeof previous === 'function') previous(object);
        this.receive(object);
      };
    }

    has(name) { return typeof this.host[name] === 'function'; }

    // A call as a promise. A function the plug-in has not bound (its feature
    // is not registered) rejects at once instead of waiting for ever.
    call(name, ...args) {
      const stub = this.host[name];
      if (typeof stub !== 'function') return Promise.reject(new Error('no page function ' + name));
      return stub.apply(this.host, args);
    }

    receive(object) {
      if (!object || !object.info) return;
      const id = object.info.id;
      this.objects.set(id, object);
      this.setKnown(id, object.normalized);
    }

    setKnown(id, value) {
      if (this.values.get(id) === value) return;
      this.values.set(id, value);
      const set = this.listeners.get(id);
      if (set) for (const fn of set) fn(value, id);
      for (const fn of this.anyListeners) fn(value, id);
    }

    value(id) { return this.values.has(id) ? this.values.get(id) : undefined; }

    onAnyChange(fn) { this.anyListeners.add(fn); }

    // Loads the parameter objects of ids and subscribes each once: a page
    // opened again keeps the controller's subscriptions, which count once.
    async load(ids) {
      const objects = await this.call('getParameterObjects', ids);
      if (Array.isArray(objects))
        for (const object of objects) if (object && object.info) this.receive(object);
      await Promise.all(ids.filter((id) => !this.subscribed.has(id)).map((id) => {
        this.subscribed.add(id);
        return this.call('subscribeParameter', id);
      }));
    }

    listen(id, fn) {
      if (!this.listeners.has(id)) this.listeners.set(id, new Set());
      this.listeners.get(id).add(fn);
    }

    // One host gesture over several parameters: begin each, then every
    // perform writes the host's value and the controller's own copy (the
    // host's performEdit does not change the controller), then end each.
    begin(ids) {
      for (const id of ids) this.call('beginEdit', id);
    }

    perform(id, value) {
      const v = Math.min(1, Math.max(0, value));
      this.setKnown(id, v);
      this.call('performEdit', id, v);
      this.call('setParamNormalized', id, v);
    }

    end(ids) {
      for (const id of ids) this.call('endEdit', id);
    }

    // A complete gesture for values set at once (a click, a typed value).
    edit(changes) {
      const ids = changes.map((c) => c[0]);
      this.begin(ids);
      for (const [id, v] of changes) this.perform(id, v);
      this.end(ids);
    }
  }

  ns.Bridge = Bridge;
})(window.CorvaneEQ = window.CorvaneEQ || {});
