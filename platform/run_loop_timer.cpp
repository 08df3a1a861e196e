/*
 * Turns a run loop registration into an owned object: startTimer() adds the callback to the loop,
 * and destroying the returned timer removes it.
 */
#include "platform/run_loop_timer.h"

#include <algorithm>

namespace CorvaneEQ::platform {

namespace {

class RunLoopTimer final : public UiTimer {
public:
    RunLoopTimer(std::shared_ptr<RunLoopEventLoop> loop, browser::UiEventLoop::WatchId id)
        : loop_(std::move(loop)), id_(id) {}
    ~RunLoopTimer() override { loop_->remove(id_); }

private:
    std::shared_ptr<RunLoopEventLoop> loop_;
    browser::UiEventLoop::WatchId id_;
};

}  // namespace

RunLoopTimerSource::RunLoopTimerSource(Steinberg::FUnknown* frame) : loop_(std::make_shared<RunLoopEventLoop>(frame)) {}

RunLoopTimerSource::RunLoopTimerSource(std::shared_ptr<RunLoopEventLoop> loop) : loop_(std::move(loop)) {}

std::unique_ptr<UiTimer> RunLoopTimerSource::startTimer(std::uint32_t periodMs, std::function<void()> onTick) {
    // The cap keeps the unsigned period within int: 4000000000 becomes 1073741824, where a plain
    // cast would go negative and addTimer() would take it as 1 ms.
    const auto id = loop_->addTimer(static_cast<int>(std::min<std::uint32_t>(periodMs, 1u << 30)), std::move(onTick));
    if (id == 0) return nullptr;
    return std::make_unique<RunLoopTimer>(loop_, id);
}

}  // namespace CorvaneEQ::platform
