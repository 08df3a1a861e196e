// Starts the editor once the page's scripts are all there.
(function (ns) {
  'use strict';
  ns.editor = new ns.Editor(window, document);
  ns.started = ns.editor.start().catch((e) => {
    document.body.classList.add('failed');
    console.error(e);
  });
})(window.CorvaneEQ = window.CorvaneEQ || {});
