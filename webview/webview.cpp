#include "webview/webview.h"

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "webview/page_scripts.h"

namespace CorvaneEQ::webhost {

namespace {

// The rejection of a call whose function threw something that is not a
// standard exception, and so carries no text of its own.
constexpr const char* kUnknownFailureText = "unknown error";

// The call's sequence number: integers, numbers truncated toward zero and
// booleans as 0 and 1. Nothing for any other type, or for a number that
// lies outside int32 once truncated: wrapping it would answer some other
// call.
std::optional<std::int32_t> callSequence(const Json& id) {
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    switch (id.type()) {
        case Json::value_t::boolean: return id.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer: {
            const auto v = id.get<std::int64_t>();
            if (v < lowest || v > highest) return std::nullopt;
            return static_cast<std::int32_t>(v);
        }
        case Json::value_t::number_unsigned: {
            const auto v = id.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(highest)) return std::nullopt;
            return static_cast<std::int32_t>(v);
        }
        case Json::value_t::number_float: {
            const double v = std::trunc(id.get<double>());
            if (!(v >= lowest && v <= highest)) return std::nullopt;  // NaN too
            return static_cast<std::int32_t>(v);
        }
        default: return std::nullopt;
    }
}

}  // namespace

void Webview::BindFunction(const std::string& name, BoundFunction function) {
    Init(stubScript(name));
    functions_[name] = std::move(function);
}

void Webview::UnbindFunction(const std::string& name) {
    const auto found = functions_.find(name);
    if (found == functions_.end()) return;
    const std::string script = unbindScript(name);
    Init(script);
    EvalJS(script, nullptr);
    functions_.erase(found);
}

void Webview::OnMessage(const std::string& text) noexcept {
    try {
        const Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (!message.is_object()) return;  // a parse failure is "discarded", no object either
        const auto id = message.find("id");
        if (id == message.end()) return;
        const std::optional<std::int32_t> seq = callSequence(*id);
        if (!seq) return;

        std::string answer;
        try {
            const std::string method = message.at("method").get<std::string>();
            const auto params = message.find("params");
            const auto bound = functions_.find(method);
            if (bound == functions_.end()) return;
            // A copy: the function may bind or unbind names while it runs.
            const BoundFunction function = bound->second;
            const Json result = function(this, *seq, method, params == message.end() ? Json() : *params);
            answer = resolveScript(*seq, result);
        } catch (const std::exception& failure) {
            answer = rejectScript(*seq, failure.what());
        } catch (...) {
            answer = rejectScript(*seq, kUnknownFailureText);
        }
        dispatchScript(std::move(answer));
    } catch (...) {
        // Out of memory while answering, or a web view that cannot dispatch:
        // the page's promise stays pending, the host carries on.
    }
}

void Webview::ResolveFunctionDispatch(std::int32_t seq, int status, const Json& result) {
    dispatchScript(status == 0 ? resolveScript(seq, result) : rejectScript(seq, result));
}

void Webview::dispatchScript(std::string script) {
    Dispatch([this, script = std::move(script)] { EvalJS(script, nullptr); });
}

}  // namespace CorvaneEQ::webhost
