#pragma once

#include <cstdint>

namespace Steinberg::Vst {
class IMessage;
}

namespace CorvaneEQ::platform {
class UiTimerSource;
}

// What the controller offers its feature parts (user-interface thread only).
namespace CorvaneEQ {

class CorvaneEQController;

class EqControllerServices {
public:
    virtual ~EqControllerServices() = default;

    // The controller's current normalised value of the parameter.
    virtual double paramNormalized(std::uint32_t id) = 0;
    // Sets the controller's value and, when the host gave a component
    // handler, reports it as one complete gesture (begin, perform, end).
    virtual void editParam(std::uint32_t id, double normalized) = 0;
    // The id from "CorvaneEQ.InstanceId"; 0 until it arrives.
    virtual std::uint64_t instanceId() const = 0;
    // A new message to the processor (the caller releases it), or null.
    virtual Steinberg::Vst::IMessage* allocateMessage() = 0;
    virtual bool sendMessage(Steinberg::Vst::IMessage* message) = 0;
    virtual CorvaneEQController* controller() = 0;
    // Where UI-thread timers come from: the run loop of the attached editor
    // view. Null while no view is attached (or its host offers no run
    // loop); a part that needs ticks then gets none.
    virtual platform::UiTimerSource* uiTimerSource() { return nullptr; }
};

}  // namespace CorvaneEQ
