#include "platform/browser/page_shim.h"

#include <nlohmann/json.hpp>

namespace CorvaneEQ::platform::browser {

const char* const kPageBindingName = "__corvaneWebviewPost";

std::string javascriptString(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string pageShimScript() {
    // The binding is taken out of the global scope so only the shim posts,
    // and only the top-level document gets a web view object, as in the
    // embedded browser. The property cannot be replaced by the page, so the
    // host's messages always reach the shim's object.
    return std::string(R"JS((function () {
  var post = window.)JS") +
           kPageBindingName + R"JS(;
  try { delete window.)JS" +
           kPageBindingName + R"JS(; } catch (e) {}
  if (window.top !== window || typeof post !== 'function') return;
  class WebView extends EventTarget {
    postMessage(message) {
      if (typeof message === 'string') { post(JSON.stringify({text: message})); return; }
      var json = JSON.stringify(message);
      post(JSON.stringify({json: json === undefined ? 'null' : json}));
    }
  }
  if (!window.chrome) window.chrome = {};
  Object.defineProperty(window.chrome, 'webview', {value: new WebView(), enumerable: true});
  window.open = function () { return null; };
  // An embedded window gets the keyboard only when the host asks for it.
  window.addEventListener('pointerdown', function () { post(JSON.stringify({pointerDown: true})); }, true);
})();)JS";
}

std::string messageEventScript(const std::string& text) {
    return "(function () { var w = window.chrome && window.chrome.webview;"
           " if (w instanceof EventTarget) EventTarget.prototype.dispatchEvent.call(w,"
           " new MessageEvent('message', {data: " +
           javascriptString(text) + "})); })()";
}

std::string scriptResultAsJson(const std::string& script) {
    return "(function () { try { var v = (0, eval)(" + javascriptString(script) +
           "); var j = JSON.stringify(v); return j === undefined ? 'null' : j; }"
           " catch (e) { return 'null'; } })()";
}

std::string zoomLockScript(bool zoomControlEnabled, bool pinchZoomEnabled) {
    std::string script = "(function () { if (window.top !== window) return;";
    if (!zoomControlEnabled) {
        // A touchpad pinch arrives as a control-key wheel too.
        script +=
            " window.addEventListener('wheel', function (e) { if (e.ctrlKey) e.preventDefault(); },"
            " {capture: true, passive: false});"
            " window.addEventListener('keydown', function (e) { if ((e.ctrlKey || e.metaKey) &&"
            " ['+', '-', '=', '_', '0'].indexOf(e.key) >= 0) e.preventDefault(); }, true);";
    }
    if (!pinchZoomEnabled) {
        script +=
            " document.addEventListener('DOMContentLoaded', function () {"
            " document.documentElement.style.touchAction = 'pan-x pan-y'; });";
    }
    return script + " })();";
}

}  // namespace CorvaneEQ::platform::browser
