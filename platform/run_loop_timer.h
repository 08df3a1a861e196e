#pragma once

#include "platform/ui_timer.h"

namespace Steinberg {
class FUnknown;
namespace Linux {
class IRunLoop;
}
}  // namespace Steinberg

namespace CorvaneEQ::platform {

// UI timers on the run loop that a Linux VST3 host offers through the plug
// frame it gives the editor view. Each timer is registered with the run loop
// as its own timer handler; a timer stopped inside its own callback is
// unregistered only once that callback has returned, and the handler object
// lives on for as long as the host still holds it.
class RunLoopTimerSource final : public UiTimerSource {
public:
    // `frame`: the view's plug frame (or the run loop itself); may be null
    // or offer no run loop, and then every startTimer answers null. The run
    // loop is held until the source and its timers are gone.
    explicit RunLoopTimerSource(Steinberg::FUnknown* frame);
    ~RunLoopTimerSource() override;

    bool hasRunLoop() const { return runLoop_ != nullptr; }
    std::unique_ptr<UiTimer> startTimer(std::uint32_t periodMs, std::function<void()> onTick) override;

private:
    Steinberg::Linux::IRunLoop* runLoop_ = nullptr;  // one reference owned
};

}  // namespace CorvaneEQ::platform
