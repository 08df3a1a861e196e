// The meters, live-data rings and instance taps of a block: the stereo
// path's piece by piece beside the chain, and the analysis signals of mono
// and surround layouts. Audio thread: nothing here allocates, locks, waits
// or throws.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/decibels.h"
#include "plugin/band_params.h"
#include "plugin/processor.h"
#include "plugin/surround_lane.h"

using namespace Steinberg;

namespace CorvaneEQ {

namespace {

// The left and right analysis signals of a piece: each channel times its
// weight (a float product), summed in double.
void weightedSums(const float* const* channels, int32 n, const DownmixWeights& weights, int32 start, int32 count,
                  float* a, float* b) {
    // Channels sit in separate buffers, so the sums are taken across them sample by sample. start
    // offsets the reads alone: a and b are written from index 0 and need room for count samples.
    for (int32 i = 0; i < count; ++i) {
        double sumA = 0.0, sumB = 0.0;
        for (int32 c = 0; c < n; ++c) {
            const float x = channels[c][start + i];
            sumA += weights.a[static_cast<std::size_t>(c)] * x;
            sumB += weights.b[static_cast<std::size_t>(c)] * x;
        }
        a[i] = static_cast<float>(sumA);
        b[i] = static_cast<float>(sumB);
    }
}

// The largest magnitude over the channels of maskA, and of maskB.
void peaks(const float* const* channels, int32 n, std::uint32_t maskA, std::uint32_t maskB, int32 start, int32 count,
           float* a, float* b) {
    // Both results start from zero because a channel can only raise them. A mask with no bit below
    // n therefore leaves silence rather than what the buffer held before.
    std::fill_n(a, count, 0.0f);
    std::fill_n(b, count, 0.0f);
    for (int32 c = 0; c < n; ++c) {
        const float* x = channels[c] + start;
        // Bit c of a mask stands for channel c, so the shift needs channel numbers below 32. A
        // channel present in both masks raises both results. With maskA 5 and maskB 6, channel 0
        // counts for a, channel 1 for b, and channel 2 for both.
        if (maskA & (1u << c))
            for (int32 i = 0; i < count; ++i) a[i] = std::max(a[i], std::fabs(x[i]));
        if (maskB & (1u << c))
            for (int32 i = 0; i < count; ++i) b[i] = std::max(b[i], std::fabs(x[i]));
    }
}

}  // namespace

// The pointers are those of the whole block, and start picks out the piece. The sidechain meters
// are updated here, while the main input is at most copied, so that meterAndTapOutputs can meter
// it together with the output.
void CorvaneEQProcessor::meterAndTapInputs(const float* inL, const float* inR, const EqSidechainPairs& pairs,
                                           const EqTapBlock& taps, int32 start, int32 count, bool copyInput) noexcept {
    std::array<EqMeterInput, 2 * kSidechainBusCount> sidechains;
    for (int k = 0; k < kSidechainBusCount; ++k) {
        const EqChannelPair& pair = pairs[static_cast<std::size_t>(k)];
        // Pair k fills slots 2k and 2k + 1. A missing channel has to stay a null pointer: adding
        // start to it would give an address that no longer compares as null.
        sidechains[static_cast<std::size_t>(2 * k)] = {EqLiveData::sidechainMeterLeft(k),
                                                       pair.left ? pair.left + start : nullptr};
        sidechains[static_cast<std::size_t>(2 * k + 1)] = {EqLiveData::sidechainMeterRight(k),
                                                           pair.right ? pair.right + start : nullptr};
    }
    meters_.updateMeters(sidechains.data(), static_cast<int>(sidechains.size()), count);
    // The main input's meters run with the output's, after the chain.
    if (copyInput) {
        // The copy begins at index 0 whatever start is, matching meterAndTapOutputs, which takes
        // pointers to the piece itself and no start. Each call overwrites the previous piece, so
        // the copy has to be used before the next one.
        std::copy_n(inL + start, count, inputCopyLeft_.data());
        std::copy_n(inR + start, count, inputCopyRight_.data());
    }

    if (taps.input) taps_->write(EqTap::Input, inL + start, inR + start, count);
    // A negative index means that no sidechain is tapped. Otherwise the chosen pair must have both
    // channels, because its pointers are offset here without the null test the meters make.
    if (taps.sidechainPair >= 0) {
        const EqChannelPair& pair = pairs[static_cast<std::size_t>(taps.sidechainPair)];
        taps_->write(EqTap::Sidechain, pair.left + start, pair.right + start, count);
    }
}

// All four pointers already point at the first sample of the piece. Input and output go through
// one updateMeters call, so both cover the same count samples.
void CorvaneEQProcessor::meterAndTapOutputs(const float* inL, const float* inR, const float* outL, const float* outR,
                                            const EqTapBlock& taps, int32 count) noexcept {
    const EqMeterInput inputs[4] = {{EqLiveData::kMeterInputLeft, inL},
                                    {EqLiveData::kMeterInputRight, inR},
                                    {EqLiveData::kMeterOutputLeft, outL},
                                    {EqLiveData::kMeterOutputRight, outR}};
    meters_.updateMeters(inputs, 4, count);
    liveData_.outputRingLeft().write(outL, count);
    liveData_.outputRingRight().write(outR, count);
    if (taps.output) taps_->write(EqTap::Output, outL, outR, count);
}

CorvaneEQProcessor::LaneAnalysis CorvaneEQProcessor::laneAnalysis() const noexcept {
    // The analysis signals: the weighted sums of the analyzer source's
    // channels (all of mono's one channel), and in surround the meters'
    // peaks of the left members and singles, and of the right members and
    // singles.
    LaneAnalysis analysis;
    analysis.surround = plan_.channelCount >= 3;
    // The analyzer source parameter is read in surround alone. Other layouts use target 0 whatever
    // value the parameter holds.
    analysis.weights =
        laneDownmixWeights(plan_, analysis.surround ? laneTargetIndex(valueTable_.get(kAnalyzerSourceId)) : 0);
    for (int lane = 0; lane < laneCount(); ++lane) {
        const LaneInfo& info = plan_.lanes[static_cast<std::size_t>(lane)];
        // A lane whose partnerChannel equals its channel sets the same bit in both masks and so
        // shows on both meters. For example, a pair on channels 0 and 1 plus a single on channel 2
        // gives meterA 1 + 4 = 5 and meterB 2 + 4 = 6.
        analysis.meterA |= 1u << info.channel;
        analysis.meterB |= 1u << info.partnerChannel;
    }
    return analysis;
}

// The block is worked through in pieces of at most kChunk samples, since the analysis buffers are
// shared scratch that each piece overwrites. The last piece takes what remains, and a block of
// zero samples does nothing.
void CorvaneEQProcessor::meterAndTapLaneInputs(const LaneChannels& channels, const LaneAnalysis& analysis,
                                               const EqSidechainPairs& pairs, const EqTapBlock& taps,
                                               int32 samples) noexcept {
    const int32 n = channels.count;
    for (int32 start = 0; start < samples; start += kChunk) {
        const int32 count = std::min(kChunk, samples - start);
        weightedSums(channels.ins.data(), n, analysis.weights, start, count, analysisA_.data(), analysisB_.data());
        // The tap has to be written before peaks runs, which reuses the same two buffers.
        // Afterwards the tap would receive rectified channel maxima instead of the weighted
        // signal.
        if (taps.input) taps_->write(EqTap::Input, analysisA_.data(), analysisB_.data(), count);
        if (taps.sidechainPair >= 0) {
            const EqChannelPair& pair = pairs[static_cast<std::size_t>(taps.sidechainPair)];
            taps_->write(EqTap::Sidechain, pair.left + start, pair.right + start, count);
        }
        // Outside surround this step is skipped, and the meters below read the weighted sums still
        // in the buffers. In surround they read the peaks, so the analyzer source chosen for the
        // weights does not change the meters.
        if (analysis.surround)
            peaks(channels.ins.data(), n, analysis.meterA, analysis.meterB, start, count, analysisA_.data(),
                  analysisB_.data());
        // Slots 0 and 1 hold the main input, which moves the sidechain pairs up by two: pair 0
        // takes slots 2 and 3, pair 1 would take 4 and 5.
        std::array<EqMeterInput, 2 + 2 * kSidechainBusCount> meters;
        meters[0] = {EqLiveData::kMeterInputLeft, analysisA_.data()};
        meters[1] = {EqLiveData::kMeterInputRight, analysisB_.data()};
        for (int k = 0; k < kSidechainBusCount; ++k) {
            const EqChannelPair& pair = pairs[static_cast<std::size_t>(k)];
            meters[static_cast<std::size_t>(2 + 2 * k)] = {EqLiveData::sidechainMeterLeft(k),
                                                           pair.left ? pair.left + start : nullptr};
            meters[static_cast<std::size_t>(3 + 2 * k)] = {EqLiveData::sidechainMeterRight(k),
                                                           pair.right ? pair.right + start : nullptr};
        }
        meters_.updateMeters(meters.data(), static_cast<int>(meters.size()), count);
    }
}

void CorvaneEQProcessor::meterAndTapLaneOutputs(const LaneChannels& channels, const LaneAnalysis& analysis,
                                                const EqTapBlock& taps, int32 samples) noexcept {
    const int32 n = channels.count;
    const float* const* outputs = channels.outs.data();
    for (int32 start = 0; start < samples; start += kChunk) {
        const int32 count = std::min(kChunk, samples - start);
        // The output rings and the tap take the weighted sums, so they must be served before peaks
        // overwrites the buffers for the meters. The weights and masks are those used for the
        // inputs when the caller passes the same analysis, which keeps the two sides comparable.
        weightedSums(outputs, n, analysis.weights, start, count, analysisA_.data(), analysisB_.data());
        liveData_.outputRingLeft().write(analysisA_.data(), count);
        liveData_.outputRingRight().write(analysisB_.data(), count);
        if (taps.output) taps_->write(EqTap::Output, analysisA_.data(), analysisB_.data(), count);
        if (analysis.surround)
            peaks(outputs, n, analysis.meterA, analysis.meterB, start, count, analysisA_.data(), analysisB_.data());
        const EqMeterInput meters[2] = {{EqLiveData::kMeterOutputLeft, analysisA_.data()},
                                        {EqLiveData::kMeterOutputRight, analysisB_.data()}};
        meters_.updateMeters(meters, 2, count);
    }
}

void CorvaneEQProcessor::gatherBandMeters() noexcept {
    // In mono and surround layouts no engine publishes: each band shows the
    // most any lane it is enabled on does.
    for (int band = 0; band < kBandCount; ++band) {
        // The first enabled lane sets both values outright, and later lanes can only raise them.
        // Taking the maximum against the initial 0.0 would lose negative values: lanes at -3 and
        // -5 give -3 here, not 0.
        bool enabled = false;
        double reduction = 0.0, reference = kSilenceDb;
        for (int lane = 0; lane < laneCount(); ++lane) {
            const EqBand& b = laneEngines(lane).bands.band(band);
            if (!b.enabled) continue;
            reduction = enabled ? std::max(reduction, b.gainReduction) : b.gainReduction;
            reference = enabled ? std::max(reference, b.referenceLevel) : b.referenceLevel;
            enabled = true;
        }
        // A band enabled on no lane stores nothing, so its last published values stay as they
        // were.
        if (!enabled) continue;
        // The two stores are relaxed and independent: a reader may see the new reduction beside
        // the old reference level, and must not rely on them as a matched pair.
        liveData_.bandGainReductions()[static_cast<std::size_t>(band)].store(static_cast<float>(reduction),
                                                                             std::memory_order_relaxed);
        liveData_.bandReferenceLevels()[static_cast<std::size_t>(band)].store(static_cast<float>(reference),
                                                                              std::memory_order_relaxed);
    }
}

// Returns the spectral stage whose gain curve is to be shown: that of the first lane, in lane
// order, that has a channel with a weight above zero in the analysis signals and has its own bands
// on. Curves of several lanes are not merged; a later lane that also qualifies is passed over.
EqSpectralStage* CorvaneEQProcessor::laneGainCurveSource(const LaneChannels& channels,
                                                         const LaneAnalysis& analysis) noexcept {
    const auto weighted = [&](int c) {
        return analysis.weights.a[static_cast<std::size_t>(c)] > 0.0f ||
               analysis.weights.b[static_cast<std::size_t>(c)] > 0.0f;
    };
    for (int lane = 0; lane < laneCount(); ++lane) {
        const LaneInfo& info = plan_.lanes[static_cast<std::size_t>(lane)];
        // The block may bring fewer channels than the plan names. A lane is skipped when either of
        // its channels is out of range, even if the other one is present.
        if (info.channel >= channels.count || info.partnerChannel >= channels.count) continue;
        EqSpectralStage& stage = laneEngines(lane).spectral;
        if ((weighted(info.channel) || weighted(info.partnerChannel)) && stage.ownBandsOn()) return &stage;
    }
    return nullptr;
}

// Null is a valid argument, and is what laneGainCurveSource returns when no lane qualifies. The
// curve is then invalidated, so the last one published does not go on standing for a stage that no
// longer supplies it.
void CorvaneEQProcessor::publishGainCurve(EqSpectralStage* stage) noexcept {
    if (stage != nullptr)
        stage->publishGainCurve(liveData_.spectralGainCurve());
    else
        liveData_.spectralGainCurve().invalidate();
}

}  // namespace CorvaneEQ
