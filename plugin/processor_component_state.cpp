// The processor's getState and setState over the state chunk.
#include "feature/feature_chunks.h"
#include "plugin/processor.h"
#include "plugin/processor_state.h"
#include "plugin/surround_lane.h"

using namespace Steinberg;

namespace CorvaneEQ {

tresult PLUGIN_API CorvaneEQProcessor::getState(IBStream* state) {
    // A host that stored a truncated state would lose the project's
    // settings without knowing; failures are reported.
    if (state == nullptr) return kResultFalse;
    try {
        const auto value = [this](ParamId id) { return valueTable_.get(id); };
        FeatureChunkContainer chunks;
        featureHost_.writeComponentChunks(chunks, value);
        return writeProcessorState(state, value, chunks) ? kResultOk : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API CorvaneEQProcessor::setState(IBStream* state) {
    // What cannot be read keeps its value or takes its default. A stream
    // that is no processor state at all (another magic, no version, a
    // controller chunk) loads nothing, and the host is told so rather than
    // believing the project's settings came back.
    if (state == nullptr) return kResultFalse;
    try {
        const auto apply = [this](ParamId id, float value) { applyParamFromHost(id, value); };
        LoadedProcessorState loaded;
        if (!readProcessorState(state, apply, loaded)) return kResultFalse;
        const auto version = static_cast<std::uint32_t>(loaded.version);
        featureHost_.readComponentChunks(loaded.chunks, version, apply);
        // The lanes' parts read the same bytes; the values are in already.
        for (auto& lane : lanes_)
            lane->featureHost().readComponentChunks(loaded.chunks, version, [](std::uint32_t, float) {});
    } catch (...) {
        // Out of memory while reading the container: the core values are in.
    }
    return kResultOk;
}

}  // namespace CorvaneEQ
