#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// A repeating timer whose callback runs on the host's UI thread.
namespace CorvaneEQ::platform {

// A running timer; destroying it stops it. That is safe anywhere on the UI
// thread, also inside the timer's own callback: the callback then finishes
// normally and is never called again.
class UiTimer {
public:
    virtual ~UiTimer() = default;
};

class UiTimerSource {
public:
    virtual ~UiTimerSource() = default;
    // Calls `onTick` every `periodMs` milliseconds until the answer is
    // destroyed; null when no timer can run here (no run loop).
    virtual std::unique_ptr<UiTimer> startTimer(std::uint32_t periodMs, std::function<void()> onTick) = 0;
};

}  // namespace CorvaneEQ::platform
