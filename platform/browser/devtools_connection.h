#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

// The browser's debugging protocol over a local stream socket: JSON
// messages, each ended by a NUL byte. Commands carry an id and get one
// reply with that id; everything else is an event. Single-threaded.
namespace CorvaneEQ::platform::browser {

class DevToolsConnection {
public:
    // Exactly one of result and error is non-null.
    using Reply = std::function<void(const nlohmann::json* result, const nlohmann::json* error)>;
    using EventHandler =
        std::function<void(const std::string& method, const nlohmann::json& params, const std::string& sessionId)>;

    // Messages beyond this size mean a broken peer.
    static constexpr std::size_t kMaxMessageBytes = 256u << 20;

    explicit DevToolsConnection(int socket) : socket_(socket) {}

    void setEventHandler(EventHandler handler) { onEvent_ = std::move(handler); }

    // Queues the command and writes what the socket takes now. `reply` is
    // called once: with the result, with the browser's error, or with a
    // local error when the connection breaks first.
    void send(const std::string& method, nlohmann::json params, const std::string& sessionId = {},
              Reply reply = nullptr);

    // Reads what is there, writes what is queued and dispatches complete
    // messages. Answers false once the connection is broken.
    bool pump();
    bool wantsWrite() const { return !out_.empty(); }
    bool broken() const { return broken_; }

    // Fails every waiting reply (connection gone); `notify` false drops
    // them silently (their owners are being destroyed).
    void breakConnection(bool notify);

private:
    void flush();
    void dispatch(const std::string& text);

    int socket_;
    bool broken_ = false;
    std::string in_;
    std::string out_;
    std::int64_t nextId_ = 1;
    std::map<std::int64_t, Reply> waiting_;
    EventHandler onEvent_;
};

// The string member `key` of a protocol object; empty when it is missing
// or no string.
std::string stringAt(const nlohmann::json& object, const char* key);

}  // namespace CorvaneEQ::platform::browser
