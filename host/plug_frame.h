#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace CorvaneEQ::host {

// The plug frame a Linux host gives an editor view, with the run loop it
// offers through it: descriptors and timers over poll(2), run by whoever
// owns the thread (the test), as a host's UI thread runs its loop. Handlers
// are held with a counted reference while registered; every round runs over
// a copy of the lists, so a handler may unregister anything, itself too.
class PlugFrame final : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop {
public:
    PlugFrame();
    ~PlugFrame();

    // Runs one round: waits up to timeoutMs for a readable descriptor or a
    // due timer and calls what is ready.
    void runOnce(int timeoutMs);
    // Runs until `done` answers true or the time is up; answers `done`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    std::size_t registrations() const { return events_.size() + timers_.size(); }
    // Sizes the view asked for through resizeView.
    const std::vector<Steinberg::ViewRect>& resizeRequests() const { return resizes_; }

    // IPlugFrame
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
    // IRunLoop
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    // The frame lives on the host's stack; references are not counted.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Event {
        Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
        int fd;
    };
    struct Timer {
        Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };
    std::vector<Event> events_;
    std::vector<Timer> timers_;
    std::vector<Steinberg::ViewRect> resizes_;
};

}  // namespace CorvaneEQ::host
