#pragma once

#include <algorithm>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

namespace CorvaneEQ::test {

// A host's run loop as strict as a careful host: it refuses a handler
// registered twice, counts an unregistration of a handler it does not know
// as a fault and notes one that arrives inside that handler's own callback,
// holds a reference to every registered handler, and dispatches each round
// over a copy of its lists, timers first.
class StrictRunLoop final : public Steinberg::Linux::IRunLoop {
public:
    using IEventHandler = Steinberg::Linux::IEventHandler;
    using ITimerHandler = Steinberg::Linux::ITimerHandler;
    using FileDescriptor = Steinberg::Linux::FileDescriptor;
    using TimerInterval = Steinberg::Linux::TimerInterval;
    using tresult = Steinberg::tresult;
    using uint32 = Steinberg::uint32;

    struct EventRegistration {
        IEventHandler* handler;
        FileDescriptor fd;
    };
    struct TimerRegistration {
        ITimerHandler* handler;
        TimerInterval interval;
    };

    tresult PLUGIN_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) override {
        return add(events, handler, EventRegistration{handler, fd});
    }
    tresult PLUGIN_API unregisterEventHandler(IEventHandler* handler) override { return remove(events, handler); }
    tresult PLUGIN_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override {
        return add(timers, handler, TimerRegistration{handler, milliseconds});
    }
    tresult PLUGIN_API unregisterTimer(ITimerHandler* handler) override { return remove(timers, handler); }

    // One round: every handler registered when it starts, once.
    void dispatch() {
        std::vector<Steinberg::IPtr<ITimerHandler>> timerRound;
        for (const TimerRegistration& t : timers) timerRound.emplace_back(t.handler);
        std::vector<EventRegistration> eventRound = events;
        for (const EventRegistration& e : eventRound) e.handler->addRef();
        for (const auto& handler : timerRound) {
            dispatching_ = handler.get();
            handler->onTimer();
            dispatching_ = nullptr;
        }
        for (const EventRegistration& e : eventRound) {
            dispatching_ = e.handler;
            e.handler->onFDIsSet(e.fd);
            dispatching_ = nullptr;
            e.handler->release();
        }
    }

    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, IRunLoop::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
            addRef();
            *obj = static_cast<IRunLoop*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }

    std::vector<EventRegistration> events;
    std::vector<TimerRegistration> timers;
    int faults = 0;  // unregistrations of handlers it does not know
    int unregisteredInOwnCallback = 0;
    bool refuse = false;
    uint32 references = 1;  // the test's own; the loop lives on the stack

private:
    template <typename Registration, typename Handler>
    tresult add(std::vector<Registration>& list, Handler* handler, Registration registration) {
        if (refuse || std::any_of(list.begin(), list.end(), [&](auto& r) { return r.handler == handler; }))
            return Steinberg::kResultFalse;
        handler->addRef();
        list.push_back(registration);
        return Steinberg::kResultOk;
    }
    template <typename Registration, typename Handler>
    tresult remove(std::vector<Registration>& list, Handler* handler) {
        const auto found = std::find_if(list.begin(), list.end(), [&](auto& r) { return r.handler == handler; });
        if (found == list.end()) return ++faults, Steinberg::kResultFalse;
        if (static_cast<Steinberg::FUnknown*>(handler) == dispatching_) ++unregisteredInOwnCallback;
        list.erase(found);
        handler->release();
        return Steinberg::kResultOk;
    }

    Steinberg::FUnknown* dispatching_ = nullptr;
};

}  // namespace CorvaneEQ::test
