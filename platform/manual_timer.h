#pragma once

#include <memory>
#include <vector>

#include "platform/ui_timer.h"

namespace CorvaneEQ::platform {

// UI timers for tests: nothing runs until the test calls fire().
class ManualTimerSource final : public UiTimerSource {
public:
    ManualTimerSource();
    ~ManualTimerSource() override;

    // Null while unavailable, as on a host without a run loop.
    std::unique_ptr<UiTimer> startTimer(std::uint32_t periodMs, std::function<void()> onTick) override;

    // One tick of every timer running when it is called, in start order; a
    // timer stopped by an earlier callback of the same round is skipped.
    void fire();

    // The periods of the running timers, in start order.
    std::vector<std::uint32_t> runningPeriods() const;

    void setAvailable(bool available) { available_ = available; }

private:
    struct Timer;
    class Handle;
    using TimerList = std::vector<std::shared_ptr<Timer>>;

    std::shared_ptr<TimerList> timers_;
    bool available_ = true;
};

}  // namespace CorvaneEQ::platform
