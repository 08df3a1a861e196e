/*
 * Forwards processor calls to feature parts kept in slots that line up with the registry's feature
 * order. Creating the parts also builds the two lookups used while processing: stage lists, which
 * borrow bare pointers from the slots, and a map from parameter id to feature index. Until then
 * the forwarded calls reach no part and no id counts as a feature parameter. Saved state travels
 * in chunks that join parameter values with the part's own bytes.
 */
#include "feature/processor_feature_host.h"

#include "feature/component_chunks.h"
#include "params/value_table.h"

namespace CorvaneEQ {

ProcessorFeatureHost::ProcessorFeatureHost(const FeatureRegistry& registry) : registry_(registry) {}

ProcessorFeatureHost::~ProcessorFeatureHost() { destroyParts(); }

void ProcessorFeatureHost::destroyParts() {
    // The lists borrow pointers from parts_, so they are emptied before the parts they point to
    // go.
    for (std::vector<EqProcessorFeature*>& list : stageLists_) list.clear();
    // Resetting one by one fixes the destruction order, which clearing the vector alone would not
    // promise.
    for (std::unique_ptr<EqProcessorFeature>& part : parts_) part.reset();
    parts_.clear();
}

void ProcessorFeatureHost::createProcessorParts(EqProcessorServices& services) {
    destroyParts();
    const std::vector<FeatureDescriptor>& features = registry_.features();
    // A feature without a factory keeps a null slot, so slot and feature index stay equal.
    parts_.resize(features.size());
    for (std::size_t i = 0; i < features.size(); ++i)
        if (features[i].makeProcessorPart) parts_[i] = features[i].makeProcessorPart(services);

    for (const std::unique_ptr<EqProcessorFeature>& part : parts_) {
        if (!part) continue;
        // The mask is read only here; a part that changes it later stays in its old lists until
        // the parts are made again. A mask of 5 (bits 0 and 2) enters lists 0 and 2.
        const std::uint32_t mask = part->stageMask();
        for (std::size_t list = 0; list < kStageCount; ++list)
            if (mask & (1u << list)) stageLists_[list].push_back(part.get());
    }

    paramFeature_.clear();
    const std::vector<ParamDef>& params = registry_.params();
    for (const ParamDef& def : params) paramFeature_.emplace(def.id, registry_.featureIndexOfParam(def.id));
}

// Reads the registry rather than the map, so it also works before any parts exist.
void ProcessorFeatureHost::seedFeatureDefaults(ValueTable& table) const {
    for (const ParamDef& def : registry_.params()) table.set(def.id, static_cast<float>(def.defaultNormalized));
}

void ProcessorFeatureHost::prepareProcessorParts(double sampleRate, std::int32_t maxBlockSize) {
    for (auto& part : parts_)
        if (part) part->prepare(sampleRate, maxBlockSize);
}

void ProcessorFeatureHost::setProcessorPartsActive(bool state) {
    for (auto& part : parts_)
        if (part) part->setActive(state);
}

std::int32_t ProcessorFeatureHost::totalPartLatency() const {
    std::int32_t total = 0;
    for (const auto& part : parts_)
        if (part) total += part->latencySamples();
    return total;
}

void ProcessorFeatureHost::processorPartsParameterChanged(std::uint32_t id, float normalized) {
    const auto it = paramFeature_.find(id);
    if (it == paramFeature_.end()) return;
    // part() checks the range and returns null for an empty slot, so a feature without a part ends
    // here.
    if (EqProcessorFeature* owner = part(static_cast<std::size_t>(it->second))) owner->parameterChanged(id, normalized);
}

void ProcessorFeatureHost::beginBlock(const BlockContext& context) {
    for (auto& part : parts_)
        if (part) part->beginBlock(context);
}

void ProcessorFeatureHost::endBlock(const BlockContext& context) {
    for (auto& part : parts_)
        if (part) part->endBlock(context);
}

bool ProcessorFeatureHost::notifyProcessorParts(Steinberg::Vst::IMessage* message) {
    for (auto& part : parts_)
        if (part && part->notify(message)) return true;
    return false;
}

EqProcessorFeature* ProcessorFeatureHost::findProcessorPart(const char* name) const {
    if (name == nullptr) return nullptr;
    const std::vector<FeatureDescriptor>& features = registry_.features();
    for (std::size_t i = 0; i < features.size(); ++i)
        if (features[i].name == name) return part(i);
    return nullptr;
}

void ProcessorFeatureHost::writeComponentChunks(FeatureChunkContainer& chunks,
                                                const std::function<float(std::uint32_t)>& getValue) const {
    const std::vector<FeatureDescriptor>& features = registry_.features();
    for (std::size_t i = 0; i < features.size(); ++i) {
        if (features[i].componentChunkId == 0) continue;
        ByteWriter partBytes;
        // A feature with a chunk id but no part still writes its chunk, with parameter values and
        // no part bytes.
        if (EqProcessorFeature* owner = part(i)) owner->writeComponentState(partBytes);
        chunks.push_back(makeComponentChunk(registry_, static_cast<int>(i), getValue, partBytes.bytes()));
    }
}

void ProcessorFeatureHost::readComponentChunks(const FeatureChunkContainer& chunks, std::uint32_t stateVersion,
                                               const std::function<void(std::uint32_t, float)>& setValue) {
    const auto setFloat = [&setValue](std::uint32_t id, double value) { setValue(id, static_cast<float>(value)); };
    readComponentChunksIntoParts(registry_, parts_, chunks, stateVersion, setFloat);
}

}  // namespace CorvaneEQ
