#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "feature/controller_feature.h"
#include "feature/feature_chunks.h"
#include "feature/feature_registry.h"

namespace Steinberg::Vst {
class IMessage;
class ParameterContainer;
}  // namespace Steinberg::Vst

// The feature parts of one controller and the forwarding of the
// controller's calls to them. Slot i holds the part of registry feature i,
// or nothing. User-interface thread only.
namespace CorvaneEQ {

class EqControllerServices;

class ControllerFeatureHost {
public:
    explicit ControllerFeatureHost(const FeatureRegistry& registry = FeatureRegistry::instance());
    ~ControllerFeatureHost();  // destroys the parts in slot order
    ControllerFeatureHost(const ControllerFeatureHost&) = delete;
    ControllerFeatureHost& operator=(const ControllerFeatureHost&) = delete;

    const FeatureRegistry& registry() const { return registry_; }

    // Destroys any parts, then makes one slot per registered feature with
    // the part its makeControllerPart makes from `services` (which must
    // outlive the parts).
    void createControllerParts(EqControllerServices& services);
    // Every accepted feature parameter, in accepted order, as an SDK
    // parameter object. False, without throwing, when one could not be
    // added (the others still are).
    bool registerFeatureParameters(Steinberg::Vst::ParameterContainer& container) const;
    void initializeControllerParts();
    void terminateControllerParts();

    void controllerPartsParameterChanged(std::uint32_t id, double normalized);
    // notify on the parts until one handles the message.
    bool notifyControllerParts(Steinberg::Vst::IMessage* message);
    void setPartsInstanceId(std::uint64_t instanceId);
    void setPartsChannelName(const std::string& name);
    // The first part that assigns the controller wins; later parts are not
    // asked.
    bool partsMidiControllerAssignment(std::int32_t busIndex, std::int16_t channel, std::int16_t controllerNumber,
                                       std::uint32_t& id);
    bool partsLiveMidiControllerInput(std::int32_t busIndex, std::int16_t channel, std::int16_t controllerNumber);
    // The parts' bindings, in slot order, without the empty ones.
    std::vector<webhost::Bindings*> collectPartBindings();

    // The controller's mirror of a processor state: every saved feature
    // parameter gets its loaded value or effective default through
    // setValue, and each part reads the bytes its processor part wrote or
    // hears componentStateMissing (stateVersion).
    void readComponentChunks(const FeatureChunkContainer& chunks, std::uint32_t stateVersion,
                             const std::function<void(std::uint32_t, double)>& setValue);
    // One chunk per feature with a controller chunk id and a part.
    void writeControllerChunks(FeatureChunkContainer& chunks);
    // Each such part reads its chunk (the first with its id) or hears
    // controllerStateMissing.
    void readControllerChunks(const FeatureChunkContainer& chunks);

    std::size_t slotCount() const { return parts_.size(); }
    EqControllerFeature* part(std::size_t slot) const { return slot < parts_.size() ? parts_[slot].get() : nullptr; }

private:
    void destroyParts();

    const FeatureRegistry& registry_;
    std::vector<std::unique_ptr<EqControllerFeature>> parts_;
};

}  // namespace CorvaneEQ
