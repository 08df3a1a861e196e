#include "platform/run_loop_event_loop.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace CorvaneEQ::platform {

namespace {

using browser::UiEventLoop;
using Steinberg::IPtr;
using Steinberg::Linux::FileDescriptor;
using Steinberg::Linux::IEventHandler;
using Steinberg::Linux::IRunLoop;
using Steinberg::Linux::ITimerHandler;

// The rule both kinds of handler share: a stop that arrives while the
// callback runs waits until the callback has returned.
class Callback {
public:
    explicit Callback(UiEventLoop::Handler handler) : handler_(std::move(handler)) {}

    // Answers whether the registration is to end now.
    bool stop() {
        if (stopped_) return false;
        stopped_ = true;
        if (inCallback_) return false;
        handler_ = nullptr;
        return true;
    }

    // Answers whether the callback stopped its own registration, which is
    // then to end now.
    bool run() {
        if (stopped_ || inCallback_) return false;
        inCallback_ = true;
        try {
            handler_();
        } catch (...) {
            // Nothing may reach the host's run loop as an exception.
        }
        inCallback_ = false;
        if (!stopped_) return false;
        handler_ = nullptr;
        return true;
    }

private:
    UiEventLoop::Handler handler_;
    bool stopped_ = false;
    bool inCallback_ = false;
};

// UI thread only; the reference count is the host's to share.
class EventHandler final : public IEventHandler {
public:
    EventHandler(IRunLoop* runLoop, UiEventLoop::Handler handler) : runLoop_(runLoop), callback_(std::move(handler)) {
        FUNKNOWN_CTOR
    }
    virtual ~EventHandler() = default;

    bool registerFor(int fd) {
        registered_ = runLoop_->registerEventHandler(this, fd) == Steinberg::kResultOk;
        return registered_;
    }
    void stop() {
        if (callback_.stop()) unregister();
    }

    void PLUGIN_API onFDIsSet(FileDescriptor) override {
        // The host may release its reference when the handler unregisters.
        IPtr<EventHandler> keepAlive(this);
        if (callback_.run()) unregister();
    }

    DECLARE_FUNKNOWN_METHODS

private:
    void unregister() {
        if (registered_) runLoop_->unregisterEventHandler(this);
        registered_ = false;
    }

    IPtr<IRunLoop> runLoop_;
    Callback callback_;
    bool registered_ = false;
};

IMPLEMENT_FUNKNOWN_METHODS(EventHandler, IEventHandler, IEventHandler::iid)

class TimerHandler final : public ITimerHandler {
public:
    TimerHandler(IRunLoop* runLoop, UiEventLoop::Handler handler) : runLoop_(runLoop), callback_(std::move(handler)) {
        FUNKNOWN_CTOR
    }
    virtual ~TimerHandler() = default;

    bool registerEvery(int intervalMs) {
        registered_ = runLoop_->registerTimer(this, static_cast<Steinberg::Linux::TimerInterval>(intervalMs)) ==
                      Steinberg::kResultOk;
        return registered_;
    }
    void stop() {
        if (callback_.stop()) unregister();
    }

    void PLUGIN_API onTimer() override {
        IPtr<TimerHandler> keepAlive(this);
        if (callback_.run()) unregister();
    }

    DECLARE_FUNKNOWN_METHODS

private:
    void unregister() {
        if (registered_) runLoop_->unregisterTimer(this);
        registered_ = false;
    }

    IPtr<IRunLoop> runLoop_;
    Callback callback_;
    bool registered_ = false;
};

IMPLEMENT_FUNKNOWN_METHODS(TimerHandler, ITimerHandler, ITimerHandler::iid)

}  // namespace

RunLoopEventLoop::RunLoopEventLoop(Steinberg::FUnknown* frame) {
    if (frame == nullptr) return;
    void* runLoop = nullptr;
    if (frame->queryInterface(IRunLoop::iid, &runLoop) == Steinberg::kResultOk)
        runLoop_ = static_cast<IRunLoop*>(runLoop);
}

RunLoopEventLoop::~RunLoopEventLoop() {
    // A stop may run a handler's last reference down; take the list first.
    auto stops = std::move(stops_);
    for (auto& [id, stop] : stops) stop();
    stops.clear();
    if (runLoop_ != nullptr) runLoop_->release();
}

UiEventLoop::WatchId RunLoopEventLoop::watchReadable(int fd, Handler handler) {
    if (runLoop_ == nullptr || fd < 0 || !handler) return 0;
    auto watch = Steinberg::owned(new EventHandler(runLoop_, std::move(handler)));
    if (!watch->registerFor(fd)) return 0;
    const WatchId id = next_++;
    stops_.emplace(id, [watch] { watch->stop(); });
    return id;
}

UiEventLoop::WatchId RunLoopEventLoop::addTimer(int intervalMs, Handler handler) {
    if (runLoop_ == nullptr || !handler) return 0;
    auto watch = Steinberg::owned(new TimerHandler(runLoop_, std::move(handler)));
    if (!watch->registerEvery(intervalMs < 1 ? 1 : intervalMs)) return 0;
    const WatchId id = next_++;
    stops_.emplace(id, [watch] { watch->stop(); });
    return id;
}

void RunLoopEventLoop::remove(WatchId id) {
    const auto found = stops_.find(id);
    if (found == stops_.end()) return;
    // Out of the list before the stop runs, so a stop that ends up back in
    // here finds nothing.
    auto stop = std::move(found->second);
    stops_.erase(found);
    stop();
}

}  // namespace CorvaneEQ::platform
