/*
 * Timers driven by hand: startTimer() puts a shared Timer in the list and returns a Handle whose
 * destruction takes it out again, while fire() calls what is listed. The Handle holds the list
 * weakly, so it may outlive the source.
 */
#include "platform/manual_timer.h"

#include <algorithm>

namespace CorvaneEQ::platform {

struct ManualTimerSource::Timer {
    std::uint32_t periodMs;
    std::function<void()> onTick;
    bool running = true;
};

// Stopping removes the timer from the list (when the source still exists);
// the callback itself stays alive in fire()'s copy of the list while it runs.
class ManualTimerSource::Handle final : public UiTimer {
public:
    Handle(std::weak_ptr<TimerList> list, std::shared_ptr<Timer> timer)
        : list_(std::move(list)), timer_(std::move(timer)) {}
    ~Handle() override {
        // fire() checks this flag in its copy of the list; erasing alone would not stop a tick
        // still due in the same round.
        timer_->running = false;
        if (const auto list = list_.lock()) list->erase(std::remove(list->begin(), list->end(), timer_), list->end());
    }

private:
    std::weak_ptr<TimerList> list_;
    std::shared_ptr<Timer> timer_;
};

ManualTimerSource::ManualTimerSource() : timers_(std::make_shared<TimerList>()) {}

ManualTimerSource::~ManualTimerSource() = default;

std::unique_ptr<UiTimer> ManualTimerSource::startTimer(std::uint32_t periodMs, std::function<void()> onTick) {
    if (!available_) return nullptr;
    auto timer = std::make_shared<Timer>(Timer{periodMs, std::move(onTick)});
    timers_->push_back(timer);
    return std::make_unique<Handle>(timers_, std::move(timer));
}

void ManualTimerSource::fire() {
    // A copy, because a callback may start or stop timers and so change the list; a timer started
    // now is not in this round.
    const TimerList round = *timers_;
    for (const auto& timer : round)
        if (timer->running) timer->onTick();
}

std::vector<std::uint32_t> ManualTimerSource::runningPeriods() const {
    std::vector<std::uint32_t> periods;
    for (const auto& timer : *timers_) periods.push_back(timer->periodMs);
    return periods;
}

}  // namespace CorvaneEQ::platform
