/*
 * Owns one controller's feature parts and passes the controller's calls on to them in slot order.
 * createControllerParts fills the slots; before it runs the list is empty and forwarded calls do
 * nothing, though readComponentChunks still hands out parameter values. Plain notifications reach
 * every part, while calls that ask whether a part handled something stop at the first true. Chunk
 * calls pair slot i with registry feature i, so the two lists must keep the same order.
 */
#include "feature/controller_feature_host.h"

#include "feature/component_chunks.h"
#include "feature/vst_parameter.h"

namespace CorvaneEQ {

ControllerFeatureHost::ControllerFeatureHost(const FeatureRegistry& registry) : registry_(registry) {}

ControllerFeatureHost::~ControllerFeatureHost() { destroyParts(); }

void ControllerFeatureHost::destroyParts() {
    // The slots are emptied one by one because clear() alone does not promise an order of
    // destruction. The list keeps its size meanwhile, so a part that looks up an earlier slot
    // during its own destruction gets null.
    for (std::unique_ptr<EqControllerFeature>& part : parts_) part.reset();
    parts_.clear();
}

void ControllerFeatureHost::createControllerParts(EqControllerServices& services) {
    destroyParts();
    const std::vector<FeatureDescriptor>& features = registry_.features();
    // The slots exist before the first part is made; a feature without makeControllerPart leaves a
    // null one, and the indices still match the registry.
    parts_.resize(features.size());
    for (std::size_t i = 0; i < features.size(); ++i)
        if (features[i].makeControllerPart) parts_[i] = features[i].makeControllerPart(services);
}

bool ControllerFeatureHost::registerFeatureParameters(Steinberg::Vst::ParameterContainer& container) const {
    bool all = true;
    // The call stands left of && so that it runs even after a failure: results true, false, true
    // still try all three and return false.
    for (const ParamDef& def : registry_.params()) all = addVstParameter(container, def) && all;
    return all;
}

void ControllerFeatureHost::initializeControllerParts() {
    for (auto& part : parts_)
        if (part) part->initialize();
}

void ControllerFeatureHost::terminateControllerParts() {
    for (auto& part : parts_)
        if (part) part->terminate();
}

void ControllerFeatureHost::controllerPartsParameterChanged(std::uint32_t id, double normalized) {
    for (auto& part : parts_)
        if (part) part->parameterChanged(id, normalized);
}

bool ControllerFeatureHost::notifyControllerParts(Steinberg::Vst::IMessage* message) {
    for (auto& part : parts_)
        if (part && part->notify(message)) return true;
    return false;
}

void ControllerFeatureHost::setPartsInstanceId(std::uint64_t instanceId) {
    for (auto& part : parts_)
        if (part) part->setInstanceId(instanceId);
}

void ControllerFeatureHost::setPartsChannelName(const std::string& name) {
    for (auto& part : parts_)
        if (part) part->setChannelName(name);
}

bool ControllerFeatureHost::partsMidiControllerAssignment(std::int32_t busIndex, std::int16_t channel,
                                                          std::int16_t controllerNumber, std::uint32_t& id) {
    for (auto& part : parts_)
        if (part && part->getMidiControllerAssignment(busIndex, channel, controllerNumber, id)) return true;
    return false;
}

bool ControllerFeatureHost::partsLiveMidiControllerInput(std::int32_t busIndex, std::int16_t channel,
                                                         std::int16_t controllerNumber) {
    for (auto& part : parts_)
        if (part && part->onLiveMIDIControllerInput(busIndex, channel, controllerNumber)) return true;
    return false;
}

// The pointers belong to the parts, so they must be collected again after createControllerParts
// has replaced those.
std::vector<webhost::Bindings*> ControllerFeatureHost::collectPartBindings() {
    std::vector<webhost::Bindings*> all;
    for (auto& part : parts_)
        if (part)
            if (webhost::Bindings* bindings = part->bindings()) all.push_back(bindings);
    return all;
}

void ControllerFeatureHost::readComponentChunks(const FeatureChunkContainer& chunks, std::uint32_t stateVersion,
                                                const std::function<void(std::uint32_t, double)>& setValue) {
    readComponentChunksIntoParts(registry_, parts_, chunks, stateVersion, setValue);
}

void ControllerFeatureHost::writeControllerChunks(FeatureChunkContainer& chunks) {
    const std::vector<FeatureDescriptor>& features = registry_.features();
    for (std::size_t i = 0; i < features.size(); ++i) {
        EqControllerFeature* owner = part(i);
        if (features[i].controllerChunkId == 0 || owner == nullptr) continue;
        ByteWriter writer;
        owner->writeControllerState(writer);
        // A part that writes nothing still gets a chunk without bytes, so on loading it hears
        // readControllerState with an empty reader, not controllerStateMissing.
        chunks.push_back({features[i].controllerChunkId, features[i].chunkVersion, writer.take()});
    }
}

void ControllerFeatureHost::readControllerChunks(const FeatureChunkContainer& chunks) {
    const std::vector<FeatureDescriptor>& features = registry_.features();
    for (std::size_t i = 0; i < features.size(); ++i) {
        EqControllerFeature* owner = part(i);
        if (features[i].controllerChunkId == 0 || owner == nullptr) continue;
        if (const FeatureChunk* chunk = findFeatureChunk(chunks, features[i].controllerChunkId)) {
            ByteReader reader(chunk->bytes);
            // The version is the one stored with the chunk, which may differ from the
            // descriptor's. The reader only views chunk->bytes, so the part must not keep it after
            // the call.
            owner->readControllerState(reader, chunk->version);
        } else {
            owner->controllerStateMissing();
        }
    }
}

}  // namespace CorvaneEQ
