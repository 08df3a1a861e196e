#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "feature/block_context.h"
#include "feature/feature_chunks.h"
#include "feature/feature_registry.h"
#include "feature/processor_feature.h"

namespace Steinberg::Vst {
class IMessage;
}

// The feature parts of one processor path (the processor itself, or one
// surround lane) and the forwarding of every processor call to them.
// Slot i holds the part of registry feature i, or nothing.
namespace CorvaneEQ {

class EqProcessorServices;
class ValueTable;

class ProcessorFeatureHost {
public:
    explicit ProcessorFeatureHost(const FeatureRegistry& registry = FeatureRegistry::instance());
    ~ProcessorFeatureHost();  // destroys the parts in slot order
    ProcessorFeatureHost(const ProcessorFeatureHost&) = delete;
    ProcessorFeatureHost& operator=(const ProcessorFeatureHost&) = delete;

    const FeatureRegistry& registry() const { return registry_; }

    // Destroys any parts, then makes one slot per registered feature with
    // the part its makeProcessorPart makes from `services` (which must
    // outlive the parts), and rebuilds the stage lists and the parameter
    // map. Main thread, never while processing.
    void createProcessorParts(EqProcessorServices& services);

    // Every accepted feature parameter's normalised default into the table.
    void seedFeatureDefaults(ValueTable& table) const;

    void prepareProcessorParts(double sampleRate, std::int32_t maxBlockSize);
    void setProcessorPartsActive(bool state);
    std::int32_t totalPartLatency() const;
    // To the part of the feature owning the id; nothing for other ids or a
    // feature without a part. Lock- and allocation-free.
    void processorPartsParameterChanged(std::uint32_t id, float normalized);
    bool isFeatureParam(std::uint32_t id) const { return paramFeature_.count(id) != 0; }

    // Audio thread.
    void beginBlock(const BlockContext& context);
    void endBlock(const BlockContext& context);
    // processSample on the parts of the stage's list, in slot order; any
    // stage value other than 1, 2, 4 and 8 runs the list of stage 16.
    void runStageHooks(std::uint32_t stage, double& left, double& right, std::int32_t sampleIndex) {
        for (EqProcessorFeature* part : stageLists_[stageListIndex(stage)])
            part->processSample(stage, left, right, sampleIndex);
    }
    // The same over a run of samples, part by part: the same result, since
    // each part's output depends only on its input and its own state.
    void runStageHooks(std::uint32_t stage, double* left, double* right, std::int32_t firstIndex, std::int32_t count) {
        for (EqProcessorFeature* part : stageLists_[stageListIndex(stage)])
            part->processStage(stage, left, right, firstIndex, count);
    }

    // notify on the parts until one handles the message.
    bool notifyProcessorParts(Steinberg::Vst::IMessage* message);
    // The part of the first feature with that name (compared byte-wise),
    // or null; null for a null name.
    EqProcessorFeature* findProcessorPart(const char* name) const;

    // One chunk per feature with a component chunk, in registry order: the
    // saved values from getValue and the part's bytes.
    void writeComponentChunks(FeatureChunkContainer& chunks, const std::function<float(std::uint32_t)>& getValue) const;
    // Hands every saved feature parameter its loaded value or effective
    // default through setValue, then lets each part read its bytes or tells
    // it the state had none (componentStateMissing with stateVersion).
    void readComponentChunks(const FeatureChunkContainer& chunks, std::uint32_t stateVersion,
                             const std::function<void(std::uint32_t, float)>& setValue);

    std::size_t slotCount() const { return parts_.size(); }
    EqProcessorFeature* part(std::size_t slot) const { return slot < parts_.size() ? parts_[slot].get() : nullptr; }

private:
    static constexpr std::size_t kStageCount = 5;
    static std::size_t stageListIndex(std::uint32_t stage) {
        switch (stage) {
            case kStageBeforeBands: return 0;
            case kStageAfterBands: return 1;
            case kStageAfterSpectral: return 2;
            case kStageAfterSolo: return 3;
            default: return 4;
        }
    }
    void destroyParts();

    const FeatureRegistry& registry_;
    std::vector<std::unique_ptr<EqProcessorFeature>> parts_;
    std::array<std::vector<EqProcessorFeature*>, kStageCount> stageLists_;
    std::unordered_map<std::uint32_t, int> paramFeature_;  // id -> feature index
};

}  // namespace CorvaneEQ
