// Keys the page has no use for go on to the host, so its shortcuts
// (transport, tools) keep working while the editor has focus. The host
// takes Windows virtual-key codes, which KeyboardEvent.keyCode carries for
// the keys a host binds.
(function (ns) {
  'use strict';
  // Keys the host sees with the "extended" flag of a keyboard scan code.
  const EXTENDED = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Insert', 'Delete', 'Home',
    'End', 'PageUp', 'PageDown', 'NumpadEnter', 'NumpadDivide', 'ControlRight', 'AltRight', 'NumLock',
    'PrintScreen', 'MetaLeft', 'MetaRight', 'ContextMenu']);

  function isTyping(target) {
    if (!target || !target.tagName) return false;
    const tag = target.tagName;
    return tag === 'INPUT' || tag === 'SELECT' || tag === 'TEXTAREA' || target.isContentEditable;
  }

  class KeyRouter {
    // `handle(e)` answers true for a key the page used.
    constructor(bridge, handle) {
      this.bridge = bridge;
      this.handle = handle;
      this.passedDown = new Set();   // codes whose key-down went to the host
      document.addEventListener('keydown', (e) => this.down(e));
      document.addEventListener('keyup', (e) => this.up(e));
    }

    forward(down, e) {
      if (!this.bridge.has('forwardKeyToHost')) return;
      this.bridge.call('forwardKeyToHost', down, e.keyCode, EXTENDED.has(e.code), !!e.repeat, e.altKey, e.ctrlKey)
        .catch(() => {});
    }

    down(e) {
      if (e.defaultPrevented || isTyping(e.target)) return;
      if (this.handle(e)) { e.preventDefault(); return; }
      if (e.key === 'Tab') return;   // focus moves through the page's controls
      this.passedDown.add(e.code);
      this.forward(true, e);
    }

    // A key-up goes where its key-down went, so the host never sees a key
    // held for ever.
    up(e) {
      if (!this.passedDown.delete(e.code)) return;
      this.forward(false, e);
    }
  }

  ns.KeyRouter = KeyRouter;
})(window.CorvaneEQ = window.CorvaneEQ || {});
