#pragma once

#include <string>

namespace CorvaneEQ::platform::browser {

// Name of the browser binding the page shim posts through.
extern const char* const kPageBindingName;

// Runs first in every document: gives the top-level document
// window.chrome.webview (postMessage, and `message` events from the host)
// and refuses window.open. A posted string travels as {"text": ...},
// anything else as {"json": <its JSON text>}.
std::string pageShimScript();

// Script that raises a `message` event with `data` = text on
// window.chrome.webview.
std::string messageEventScript(const std::string& text);

// Script that runs `script` in the global scope and evaluates to its
// value's JSON text ("null" when it throws or has no JSON form).
std::string scriptResultAsJson(const std::string& script);

// Script that stops control-key zoom and touch pinch zoom, per switch.
std::string zoomLockScript(bool zoomControlEnabled, bool pinchZoomEnabled);

// A JavaScript string literal of the text (invalid UTF-8 replaced).
std::string javascriptString(const std::string& text);

}  // namespace CorvaneEQ::platform::browser
