#include "webview/page_scripts.h"

namespace CorvaneEQ::webhost {

const char* const kTransportScript = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

namespace {

// Follows "var name = '<name>';". Pages rely on its exact shape (the keys of
// window._rpc, the order of the posted members), so it stays as it is.
constexpr const char* kStubBody =
    "\n"
    "     var RPC = window._rpc = (window._rpc || {nextSeq: 1});\n"
    "     window[name] = function() {\n"
    "       var seq = RPC.nextSeq++;\n"
    "       var promise = new Promise(function(resolve, reject) {\n"
    "         RPC[seq] = {\n"
    "           resolve: resolve,\n"
    "           reject: reject,\n"
    "         };\n"
    "       });\n"
    "       window.external.invoke(JSON.stringify({\n"
    "         id: seq,\n"
    "         method: name,\n"
    "         params: Array.prototype.slice.call(arguments),\n"
    "       }));\n"
    "       return promise;\n"
    "     }\n"
    "   })()";

std::string answerScript(std::int32_t seq, const char* settle, const std::string& value) {
    const std::string entry = "window._rpc[" + std::to_string(seq) + "]";
    return entry + "." + settle + "(" + value + "); delete " + entry;
}

}  // namespace

std::string stubScript(const std::string& name) { return "(function() { var name = '" + name + "';" + kStubBody; }

std::string unbindScript(const std::string& name) { return "delete window['" + name + "'];"; }

std::string resolveScript(std::int32_t seq, const Json& result) {
    // Non-ASCII text is written as UTF-8, not escaped: the page reads it the
    // same either way and the script stays short.
    return answerScript(seq, "resolve", result.dump());
}

std::string rejectScript(std::int32_t seq, const Json& result) {
    return answerScript(seq, "reject", result.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace CorvaneEQ::webhost
