/*
 * Saves and restores the core parameter values as a short header followed by bare floats, with no
 * ids in the stream. Only a float's position tells which parameter it belongs to, so writer and
 * reader both walk processorStateLayout for the version concerned. Values pass through the
 * caller's getValue and setValue, and the feature chunks follow the floats as a block of their
 * own.
 */
#include "plugin/processor_state.h"

#include <array>

#include "feature/feature_stream.h"
#include "plugin/state_stream.h"

using namespace Steinberg;

namespace CorvaneEQ {

namespace {

// Each version appended fields to the one before: version 1 held the
// first seven values of each band, versions 2 to 5 grew the band's block
// to 13, 14, 15 and 16 values, version 6 added the spectral values and
// version 7 the output gain.
std::vector<ParamId> makeLayout(int bandValues, bool spectral, bool outputGain) {
    // A longer band block moves everything behind it: the second band starts at index 2 + 7 = 9 in
    // version 1 but at 2 + 13 = 15 in version 2. Reordering these steps would make stored states
    // load into the wrong parameters.
    std::vector<ParamId> ids{kPhaseModeId, kLinearLatencyId};
    for (int band = 0; band < kParamBandCount; ++band)
        for (int k = 0; k < bandValues; ++k) ids.push_back(bandParamId(kBandBase, band, k));
    if (spectral)
        for (int band = 0; band < kParamBandCount; ++band)
            for (int k = 0; k < kSpectralParamCount; ++k) ids.push_back(bandParamId(kSpectralBase, band, k));
    if (outputGain) ids.push_back(kOutputGainId);
    return ids;
}

}  // namespace

const std::vector<ParamId>& processorStateLayout(std::int32_t version) {
    static const std::array<std::vector<ParamId>, 7> layouts{
        makeLayout(7, false, false),  makeLayout(13, false, false), makeLayout(14, false, false),
        makeLayout(15, false, false), makeLayout(16, false, false), makeLayout(16, true, false),
        makeLayout(16, true, true),
    };
    // Version 8 added only the container behind the core values, so it shares the last list: 8
    // clamps to 7 and picks index 6.
    const std::int32_t clamped = version < 1 ? 1 : (version > 7 ? 7 : version);
    return layouts[static_cast<std::size_t>(clamped - 1)];
}

Bytes writeProcessorStateCore(const std::function<float(ParamId)>& getValue) {
    ByteWriter writer;
    writer.writeU32(kProcessorStateMagic);
    writer.writeU32(static_cast<std::uint32_t>(kProcessorStateVersion));
    for (ParamId id : processorStateLayout(kProcessorStateVersion)) writer.writeF32(getValue(id));
    return writer.take();
}

bool writeProcessorState(IBStream* stream, const std::function<float(ParamId)>& getValue,
                         const FeatureChunkContainer& chunks) {
    if (stream == nullptr) return false;
    // The container is attempted only once the core bytes went out whole.
    return writeStreamBytes(stream, writeProcessorStateCore(getValue)) && writeFeatureChunks(stream, chunks);
}

bool readProcessorState(IBStream* stream, const std::function<void(ParamId, float)>& setValue,
                        LoadedProcessorState& loaded) {
    std::int32_t magic = 0;
    std::int32_t version = 0;
    if (!readStreamI32(stream, magic) || static_cast<FourCC>(magic) != kProcessorStateMagic) return false;
    if (!readStreamI32(stream, version)) return false;
    // Kept as read, not clamped, so the caller sees the number the stream carried.
    loaded.version = version;
    // Emptied first, so a reused struct keeps no chunks from an earlier load when this version has
    // none.
    loaded.chunks.clear();
    for (ParamId id : processorStateLayout(version)) {
        float value = 0.0f;
        if (readStreamF32(stream, value)) setValue(id, value);
    }
    if (processorStateHasFeatureChunks(version)) loaded.chunks = readFeatureChunks(stream);
    return true;
}

}  // namespace CorvaneEQ
