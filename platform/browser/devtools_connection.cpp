/*
 * Frames JSON commands and incoming messages with NUL bytes over a non-blocking socket. send()
 * numbers a command, stores its reply under that id and writes what fits; pump() writes the rest,
 * reads, and hands complete messages to dispatch(), which matches replies by id and passes the
 * others on as events. Once broken_ is set it stays set, and replies still waiting are answered
 * only when breakConnection(true) is called.
 */
#include "platform/browser/devtools_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace CorvaneEQ::platform::browser {

using nlohmann::json;

std::string stringAt(const json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void DevToolsConnection::send(const std::string& method, json params, const std::string& sessionId, Reply reply) {
    if (broken_) {
        if (reply) {
            // Here the reply runs before send() returns, so callers must be ready for it at once.
            const json error = {{"message", "browser gone"}};
            reply(nullptr, &error);
        }
        return;
    }
    const std::int64_t id = nextId_++;
    json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty()) message["sessionId"] = sessionId;
    // Texts from pages and scripts may hold invalid UTF-8; the browser
    // would refuse the whole command, so such bytes become U+FFFD.
    out_ += message.dump(-1, ' ', false, json::error_handler_t::replace);
    // dump() escapes control characters inside strings, so a raw NUL can only be the end of a
    // message.
    out_ += '\0';
    if (reply) waiting_[id] = std::move(reply);
    flush();
}

void DevToolsConnection::flush() {
    while (!out_.empty() && !broken_) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(socket_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            out_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The unsent tail stays in out_, which wantsWrite() reports, until the next flush.
            return;
        } else {
            broken_ = true;
        }
    }
}

bool DevToolsConnection::pump() {
    if (broken_) return false;
    flush();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            in_.append(buffer, static_cast<std::size_t>(n));
            // The limit applies only while no complete message is buffered; many small ones may
            // exceed it together.
            if (in_.size() > kMaxMessageBytes && in_.find('\0') == std::string::npos) broken_ = true;
            if (broken_) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Messages received before the end are still dispatched below; only then does pump()
        // answer false.
        broken_ = true;  // end of stream or a socket error
        break;
    }
    // Handlers may destroy the owner of this connection; the owner keeps
    // itself alive across pump(), see the engine.
    std::size_t start = 0;
    for (std::size_t end; (end = in_.find('\0', start)) != std::string::npos; start = end + 1) {
        dispatch(in_.substr(start, end - start));
    }
    // With "a", NUL, "bc" buffered, one message is dispatched and "bc" waits for more. Handlers
    // must not call pump(), since dispatched text is still in in_ until here.
    in_.erase(0, start);
    return !broken_;
}

void DevToolsConnection::dispatch(const std::string& text) {
    // Text that does not parse yields a discarded value instead of an exception, and is ignored.
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    const auto id = message.find("id");
    if (id != message.end() && id->is_number_integer()) {
        const auto it = waiting_.find(id->get<std::int64_t>());
        if (it == waiting_.end()) return;
        Reply reply = std::move(it->second);
        // Removed before the call, so the reply may send further commands and cannot run twice.
        // The pointers it receives are good only during the call.
        waiting_.erase(it);
        if (!reply) return;
        const auto error = message.find("error");
        if (error != message.end()) {
            reply(nullptr, &*error);
        } else {
            static const json kEmpty = json::object();
            const auto result = message.find("result");
            reply(result != message.end() ? &*result : &kEmpty, nullptr);
        }
        return;
    }
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string() || !onEvent_) return;
    const auto params = message.find("params");
    const auto session = message.find("sessionId");
    onEvent_(method->get<std::string>(), params != message.end() ? *params : json::object(),
             session != message.end() && session->is_string() ? session->get<std::string>() : std::string());
}

void DevToolsConnection::breakConnection(bool notify) {
    broken_ = true;
    // Taken out of the member first: a reply that calls send() gets its error immediately and does
    // not disturb this loop.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    if (!notify) return;
    const json error = {{"message", "browser gone"}};
    for (auto& [id, reply] : waiting)
        if (reply) reply(nullptr, &error);
}

}  // namespace CorvaneEQ::platform::browser
