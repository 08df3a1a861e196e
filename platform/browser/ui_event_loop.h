#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// The host's UI-thread loop as the browser layer needs it: wake a handler
// when a file descriptor is readable (or hung up), and run handlers on a
// timer. Shaped like the run loop Linux VST3 hosts hand to a plug-in view,
// so a view can forward both to it one to one.
namespace CorvaneEQ::platform::browser {

class UiEventLoop {
public:
    using Handler = std::function<void()>;
    using WatchId = std::uint64_t;

    virtual ~UiEventLoop() = default;
    virtual WatchId watchReadable(int fd, Handler handler) = 0;
    virtual WatchId addTimer(int intervalMs, Handler handler) = 0;
    // Safe from inside any handler, its own included.
    virtual void remove(WatchId id) = 0;
};

// A UiEventLoop over poll(2), run by whoever owns the thread: tests, and
// hosts that give the view no loop of their own.
class PollEventLoop final : public UiEventLoop {
public:
    WatchId watchReadable(int fd, Handler handler) override;
    WatchId addTimer(int intervalMs, Handler handler) override;
    void remove(WatchId id) override;

    // Waits up to timeoutMs for one readable descriptor or due timer and
    // runs the handlers that are ready; answers whether any ran.
    bool runOnce(int timeoutMs);
    // Runs until `done` answers true or timeoutMs passed; answers `done`.
    bool runUntil(const std::function<bool()>& done, int timeoutMs);
    // Runs every timer handler now, due or not (tests with a manual clock).
    void fireTimers();

    std::size_t watchCount() const { return watches_.size(); }

private:
    struct Watch {
        int fd = -1;  // -1 for a timer
        int intervalMs = 0;
        std::int64_t dueMs = 0;
        std::shared_ptr<Handler> handler;
    };
    std::map<WatchId, Watch> watches_;
    WatchId next_ = 1;
};

}  // namespace CorvaneEQ::platform::browser
