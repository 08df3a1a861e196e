#pragma once

#include <cstddef>
#include <functional>
#include <map>

#include "platform/browser/ui_event_loop.h"

namespace Steinberg {
class FUnknown;
namespace Linux {
class IRunLoop;
}
}  // namespace Steinberg

namespace CorvaneEQ::platform {

// The UiEventLoop over the run loop that a Linux VST3 host offers through
// the plug frame it gives the editor view: every watch and timer is one
// handler registered with the host, so everything the editor runs happens
// on the host's UI thread and no thread of ours touches the UI.
//
// UI thread only. A watch removed inside its own callback (or by another
// callback of the same round) is unregistered once that callback has
// returned; a handler object the host still holds after that stays alive
// and calls nothing. A callback is never entered again while it runs (a
// nested event loop inside it), and no exception reaches the host.
class RunLoopEventLoop final : public browser::UiEventLoop {
public:
    // `frame`: the view's plug frame, or the run loop itself; may be null
    // or offer no run loop, and then every watch answers 0. The run loop is
    // held until the adapter and every handler the host holds are gone.
    explicit RunLoopEventLoop(Steinberg::FUnknown* frame);
    // Unregisters what is still registered.
    ~RunLoopEventLoop() override;

    RunLoopEventLoop(const RunLoopEventLoop&) = delete;
    RunLoopEventLoop& operator=(const RunLoopEventLoop&) = delete;

    bool hasRunLoop() const { return runLoop_ != nullptr; }

    // 0 when the host refuses the registration (or there is no run loop).
    WatchId watchReadable(int fd, Handler handler) override;
    // Intervals below 1 ms are taken as 1 ms.
    WatchId addTimer(int intervalMs, Handler handler) override;
    void remove(WatchId id) override;

    std::size_t watchCount() const { return stops_.size(); }

private:
    Steinberg::Linux::IRunLoop* runLoop_ = nullptr;  // one reference owned
    // Each entry ends its handler's registration and holds the handler.
    std::map<WatchId, std::function<void()>> stops_;
    WatchId next_ = 1;
};

}  // namespace CorvaneEQ::platform
