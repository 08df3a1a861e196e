#pragma once

#include <cstdint>

#include "feature/block_context.h"
#include "feature/byte_codec.h"

namespace Steinberg::Vst {
class IMessage;
}

// The processor part of a feature: one per processor and one per surround
// lane, owned by a ProcessorFeatureHost. Every operation does nothing by
// default, so a part overrides only what it needs.
//
// Threads: prepare, setActive, notify, the state operations and the
// parameterChanged calls of initialisation and state loads come on the
// host's main thread; parameterChanged from the process call, beginBlock,
// processSample and endBlock on the audio thread, where nothing may block.
namespace CorvaneEQ {

// Parts are small objects made one after another with their processor, and
// their audio thread writes them at every block or sample: each starts on
// a cache-line pair of its own, so that no two instances' parts, played on
// different threads, write into one.
class alignas(128) EqProcessorFeature {
public:
    virtual ~EqProcessorFeature() = default;

    // Which ProcessingStage bits the part wants processSample for.
    virtual std::uint32_t stageMask() const { return 0; }
    virtual void prepare(double /*sampleRate*/, std::int32_t /*maxBlockSize*/) {}
    virtual void setActive(bool /*state*/) {}
    // Samples the part adds to the plug-in's latency.
    virtual std::int32_t latencySamples() const { return 0; }
    // True when the part handled the message.
    virtual bool notify(Steinberg::Vst::IMessage* /*message*/) { return false; }
    virtual void parameterChanged(std::uint32_t /*id*/, float /*normalized*/) {}
    virtual void beginBlock(const BlockContext& /*context*/) {}
    virtual void processSample(std::uint32_t /*stage*/, double& /*left*/, double& /*right*/,
                               std::int32_t /*sampleIndex*/) {}
    // processSample over `count` samples of one stage, the first at
    // `firstIndex` of the block; a part whose work is less while it is off
    // does the whole run at once, so off costs no call per sample.
    virtual void processStage(std::uint32_t stage, double* left, double* right, std::int32_t firstIndex,
                              std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) processSample(stage, left[i], right[i], firstIndex + i);
    }
    virtual void endBlock(const BlockContext& /*context*/) {}
    // Appends the part's own bytes to its feature's component chunk.
    virtual void writeComponentState(ByteWriter& /*writer*/) {}
    virtual void readComponentState(ByteReader& /*reader*/, std::uint32_t /*chunkVersion*/) {}
    // The loaded processor state had no usable chunk for this feature.
    virtual void componentStateMissing(std::uint32_t /*stateVersion*/) {}
};

}  // namespace CorvaneEQ
