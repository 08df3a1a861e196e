#pragma once

#include <cstdint>
#include <string>

#include "feature/byte_codec.h"

namespace Steinberg::Vst {
class IMessage;
}

// The controller part of a feature: one per controller, owned by its
// ControllerFeatureHost, called on the host's user-interface thread only.
// Every operation does nothing by default.
namespace CorvaneEQ {

namespace webhost {
class Bindings;
}

class EqControllerFeature {
public:
    virtual ~EqControllerFeature() = default;

    // Once, at the end of the controller's initialisation.
    virtual void initialize() {}
    virtual void terminate() {}
    // The part's page functions for the editor, or null. The part owns them.
    virtual webhost::Bindings* bindings() { return nullptr; }
    virtual void parameterChanged(std::uint32_t /*id*/, double /*normalized*/) {}
    virtual bool notify(Steinberg::Vst::IMessage* /*message*/) { return false; }
    virtual void setInstanceId(std::uint64_t /*instanceId*/) {}
    // The bytes that the feature's processor part wrote.
    virtual void readComponentState(ByteReader& /*reader*/, std::uint32_t /*chunkVersion*/) {}
    virtual void componentStateMissing(std::uint32_t /*stateVersion*/) {}
    virtual void writeControllerState(ByteWriter& /*writer*/) {}
    virtual void readControllerState(ByteReader& /*reader*/, std::uint32_t /*chunkVersion*/) {}
    virtual void controllerStateMissing() {}
    // True when the part maps that MIDI controller to a parameter (set in id).
    virtual bool getMidiControllerAssignment(std::int32_t /*busIndex*/, std::int16_t /*channel*/,
                                             std::int16_t /*controllerNumber*/, std::uint32_t& /*id*/) {
        return false;
    }
    virtual bool onLiveMIDIControllerInput(std::int32_t /*busIndex*/, std::int16_t /*channel*/,
                                           std::int16_t /*controllerNumber*/) {
        return false;
    }
    // The host's channel name, UTF-8.
    virtual void setChannelName(const std::string& /*name*/) {}
};

}  // namespace CorvaneEQ
