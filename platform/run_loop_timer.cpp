#include "platform/run_loop_timer.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace CorvaneEQ::platform {

namespace {

using Steinberg::IPtr;
using Steinberg::Linux::IRunLoop;
using Steinberg::Linux::ITimerHandler;

// UI thread only; the reference count is the host's to share.
class TimerHandler final : public ITimerHandler {
public:
    TimerHandler(IRunLoop* runLoop, std::function<void()> onTick) : runLoop_(runLoop), onTick_(std::move(onTick)) {
        FUNKNOWN_CTOR
    }
    virtual ~TimerHandler() = default;

    bool registerWith(std::uint32_t periodMs) {
        registered_ = runLoop_->registerTimer(this, periodMs) == Steinberg::kResultOk;
        return registered_;
    }

    void stop() {
        if (stopped_) return;
        stopped_ = true;
        if (!inCallback_) finishStop();
    }

    void PLUGIN_API onTimer() override {
        // A callback that runs a nested event loop must not be entered again.
        if (stopped_ || inCallback_) return;
        // The handle may be destroyed inside the callback, and the host may
        // release its reference when the timer is unregistered.
        IPtr<TimerHandler> keepAlive(this);
        inCallback_ = true;
        try {
            onTick_();
        } catch (...) {
            // Nothing may reach the host's run loop as an exception.
        }
        inCallback_ = false;
        if (stopped_) finishStop();
    }

    DECLARE_FUNKNOWN_METHODS

private:
    void finishStop() {
        if (registered_) runLoop_->unregisterTimer(this);
        registered_ = false;
        onTick_ = nullptr;
    }

    IPtr<IRunLoop> runLoop_;
    std::function<void()> onTick_;
    bool registered_ = false;
    bool stopped_ = false;
    bool inCallback_ = false;
};

IMPLEMENT_FUNKNOWN_METHODS(TimerHandler, ITimerHandler, ITimerHandler::iid)

class RunLoopTimer final : public UiTimer {
public:
    explicit RunLoopTimer(IPtr<TimerHandler> handler) : handler_(std::move(handler)) {}
    ~RunLoopTimer() override { handler_->stop(); }

private:
    IPtr<TimerHandler> handler_;
};

}  // namespace

RunLoopTimerSource::RunLoopTimerSource(Steinberg::FUnknown* frame) {
    if (frame == nullptr) return;
    void* runLoop = nullptr;
    if (frame->queryInterface(IRunLoop::iid, &runLoop) == Steinberg::kResultOk)
        runLoop_ = static_cast<IRunLoop*>(runLoop);
}

RunLoopTimerSource::~RunLoopTimerSource() {
    if (runLoop_ != nullptr) runLoop_->release();
}

std::unique_ptr<UiTimer> RunLoopTimerSource::startTimer(std::uint32_t periodMs, std::function<void()> onTick) {
    if (runLoop_ == nullptr) return nullptr;
    auto handler = Steinberg::owned(new TimerHandler(runLoop_, std::move(onTick)));
    if (!handler->registerWith(periodMs)) return nullptr;
    return std::make_unique<RunLoopTimer>(std::move(handler));
}

}  // namespace CorvaneEQ::platform
