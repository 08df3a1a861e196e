/*
 * Acts as the window frame of a plug-in view and as the Linux run loop that the view registers its
 * descriptors and timers with. Nothing is dispatched in the background: handlers run on the thread
 * that calls runOnce, or runUntil, which repeats it until a condition holds. A round waits in
 * poll, gathers what is ready, then calls the descriptor handlers followed by the timers.
 */
#include "host/plug_frame.h"

#include <poll.h>

#include <algorithm>

namespace CorvaneEQ::host {

using namespace Steinberg;
using Linux::FileDescriptor;
using Linux::IEventHandler;
using Linux::ITimerHandler;
using Linux::TimerInterval;
using Clock = std::chrono::steady_clock;

PlugFrame::PlugFrame() = default;
PlugFrame::~PlugFrame() = default;

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    if (view == nullptr || newSize == nullptr) return kInvalidArgument;
    // Noted before the view is asked, so a size the view refuses is recorded too.
    resizes_.push_back(*newSize);
    return view->onSize(newSize);
}

tresult PLUGIN_API PlugFrame::registerEventHandler(IEventHandler* handler, FileDescriptor fd) {
    if (handler == nullptr || fd < 0) return kInvalidArgument;
    // A handler can be registered once; a second attempt is refused even with another descriptor,
    // as unregistering goes by the handler alone.
    if (std::any_of(events_.begin(), events_.end(), [&](const Event& e) { return e.handler == handler; }))
        return kResultFalse;
    events_.push_back({handler, fd});
    return kResultOk;
}

tresult PLUGIN_API PlugFrame::unregisterEventHandler(IEventHandler* handler) {
    const auto found =
        std::find_if(events_.begin(), events_.end(), [&](const Event& e) { return e.handler == handler; });
    if (found == events_.end()) return kResultFalse;
    events_.erase(found);
    return kResultOk;
}

tresult PLUGIN_API PlugFrame::registerTimer(ITimerHandler* handler, TimerInterval milliseconds) {
    // An interval of 0 would be due in each round and keep poll from ever waiting.
    if (handler == nullptr || milliseconds == 0) return kInvalidArgument;
    if (std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handler == handler; }))
        return kResultFalse;
    const std::chrono::milliseconds interval(milliseconds);
    // The first call comes one full interval after registration, not at once.
    timers_.push_back({handler, interval, Clock::now() + interval});
    return kResultOk;
}

tresult PLUGIN_API PlugFrame::unregisterTimer(ITimerHandler* handler) {
    const auto found =
        std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handler == handler; });
    if (found == timers_.end()) return kResultFalse;
    timers_.erase(found);
    return kResultOk;
}

void PlugFrame::runOnce(int timeoutMs) {
    // A negative timeout would make poll wait without limit, so it is raised to 0. The nearest
    // timer shortens the wait: with a timeout of 20 and a timer due in 5 ms, it is 5, and an
    // overdue timer makes it 0.
    auto wait = std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto now = Clock::now();
    for (const Timer& t : timers_)
        wait = std::min(wait, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now),
                                       std::chrono::milliseconds(0)));
    std::vector<pollfd> fds;
    for (const Event& e : events_) fds.push_back(pollfd{e.fd, POLLIN, 0});
    // With no descriptors this serves as a plain sleep. On failure it answers -1, so no descriptor
    // counts as ready, but the timers are still looked at.
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));

    std::vector<Event> readable;
    // No handler has run since fds was built from events_, so the same index still means the same
    // registration. Hang-ups and errors also set revents and reach the handler.
    if (ready > 0)
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents != 0) readable.push_back(events_[i]);
    // Handlers are gathered first because they may register or unregister while being called,
    // which would upset a loop over timers_. The smart pointer keeps each one alive until its
    // turn.
    std::vector<IPtr<ITimerHandler>> due;
    const auto after = Clock::now();
    for (Timer& t : timers_)
        if (t.due <= after) {
            // Counted from now rather than from the old due time, so missed intervals are not made
            // up: a 10 ms timer due at 100 but seen at 135 fires once and is next due at 145.
            t.due = after + t.interval;
            due.push_back(t.handler);
        }
    // Handlers unregistered by an earlier one this round are not called.
    for (Event& e : readable)
        if (std::any_of(events_.begin(), events_.end(), [&](const Event& x) { return x.handler == e.handler; }))
            e.handler->onFDIsSet(e.fd);
    // Checked anew for each timer, since a descriptor handler or an earlier timer may have
    // unregistered it.
    for (auto& handler : due)
        if (std::any_of(timers_.begin(), timers_.end(), [&](const Timer& x) { return x.handler == handler; }))
            handler->onTimer();
}

bool PlugFrame::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // The last round may have met the condition just as time ran out, so it is tested once
        // more.
        if (left.count() <= 0) return done();
        // Waits are cut to 20 ms so that a condition changed elsewhere is noticed soon. With 50 ms
        // left and nothing happening, the rounds wait about 20, 20 and 10.
        runOnce(static_cast<int>(std::min<long long>(left.count(), 20)));
    }
    return true;
}

tresult PLUGIN_API PlugFrame::queryInterface(const TUID iid, void** obj) {
    // A view finds the run loop by querying the frame it was given, so this object must answer for
    // both interfaces.
    if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        *obj = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace CorvaneEQ::host
