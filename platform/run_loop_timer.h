#pragma once

#include <memory>

#include "platform/run_loop_event_loop.h"
#include "platform/ui_timer.h"

namespace CorvaneEQ::platform {

// UI timers on the run loop that a Linux VST3 host offers through the plug
// frame it gives the editor view: timers of a RunLoopEventLoop, so a timer
// stopped inside its own callback is unregistered only once that callback
// has returned, and the handler object lives on for as long as the host
// still holds it.
class RunLoopTimerSource final : public UiTimerSource {
public:
    // `frame`: the view's plug frame (or the run loop itself); may be null
    // or offer no run loop, and then every startTimer answers null. The run
    // loop is held until the source and its timers are gone.
    explicit RunLoopTimerSource(Steinberg::FUnknown* frame);
    // Timers on a loop that others use too (the editor view's one loop).
    explicit RunLoopTimerSource(std::shared_ptr<RunLoopEventLoop> loop);

    bool hasRunLoop() const { return loop_->hasRunLoop(); }
    std::unique_ptr<UiTimer> startTimer(std::uint32_t periodMs, std::function<void()> onTick) override;

private:
    std::shared_ptr<RunLoopEventLoop> loop_;  // shared with the timers, which may outlive the source
};

}  // namespace CorvaneEQ::platform
