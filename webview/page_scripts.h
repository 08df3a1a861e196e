#pragma once

#include <cstdint>
#include <string>

#include "webview/bindings.h"

// The texts of the page protocol: the transport every document gets first,
// the stub that makes a bound name callable from the page, and the scripts
// that answer a call.
namespace CorvaneEQ::webhost {

// Gives the page window.external.invoke, which posts a call message as a
// web message. The browser adds it to every document before the stubs.
extern const char* const kTransportScript;

// Defines the global function `name` in a document: each call takes the
// document's next sequence number, keeps its promise's resolve and reject in
// window._rpc under it, posts {"id", "method", "params"} and returns the
// promise. The name goes in unescaped; every name this program binds is a
// plain identifier.
std::string stubScript(const std::string& name);

// Removes the global function `name` again.
std::string unbindScript(const std::string& name);

// Fulfils call `seq` with `result` and forgets it. Throws the JSON library's
// type_error 316 when a text in `result` is not valid UTF-8.
std::string resolveScript(std::int32_t seq, const Json& result);

// Rejects call `seq` with `result` and forgets it. Invalid UTF-8 in a text
// becomes U+FFFD, so a rejection can always be written.
std::string rejectScript(std::int32_t seq, const Json& result);

}  // namespace CorvaneEQ::webhost
