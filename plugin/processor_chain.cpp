// The process call: parameter changes, block set-up and the per-sample
// chain of the stereo path, the one-channel fallback and the lanes of mono
// and surround layouts. Audio thread: nothing here allocates, locks, waits
// or throws.
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

#include "engine/denormals.h"
#include "platform/clock.h"
#include "plugin/processor.h"
#include "plugin/sidechain_busses.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {

namespace {

// The processor whose process call runs on this thread, so that calls
// reaching the processor from its parts can tell the audio thread from the
// host's others.
thread_local const CorvaneEQProcessor* tProcessing = nullptr;

class ProcessingScope {
public:
    explicit ProcessingScope(const CorvaneEQProcessor* processor) : saved_(tProcessing) { tProcessing = processor; }
    ~ProcessingScope() { tProcessing = saved_; }
    ProcessingScope(const ProcessingScope&) = delete;
    ProcessingScope& operator=(const ProcessingScope&) = delete;

private:
    const CorvaneEQProcessor* saved_;
};

Sample32* channelOf(const AudioBusBuffers& bus, int32 c) {
    return bus.channelBuffers32 != nullptr && c >= 0 && c < bus.numChannels ? bus.channelBuffers32[c] : nullptr;
}

// Output channels first .. last - 1 become silence; absent ones are skipped.
void zeroChannels(const AudioBusBuffers& bus, int32 first, int32 last, int32 samples) {
    for (int32 c = std::max<int32>(first, 0); c < std::min(last, bus.numChannels); ++c)
        if (Sample32* p = channelOf(bus, c)) std::memset(p, 0, static_cast<std::size_t>(samples) * sizeof(Sample32));
}

// What enters the chain: a sample that is not a number, or infinite, enters
// as silence, so that no filter state is ever poisoned by it.
inline double sampleIn(float x) { return std::isfinite(x) ? x : 0.0; }

// What leaves it: always a finite float, whatever the boosts added up to.
inline float sampleOut(double x) {
    if (std::isnan(x)) return 0.0f;
    constexpr double kLargest = std::numeric_limits<float>::max();
    return static_cast<float>(x > kLargest ? kLargest : (x < -kLargest ? -kLargest : x));
}

void copyChannel(const Sample32* from, Sample32* to, int32 samples) {
    if (from != nullptr && to != nullptr && from != to)
        std::memmove(to, from, static_cast<std::size_t>(samples) * sizeof(Sample32));
}

}  // namespace

bool CorvaneEQProcessor::onAudioThread() const noexcept { return tProcessing == this; }

void CorvaneEQProcessor::applyParameterChanges(IParameterChanges* changes) noexcept {
    if (changes == nullptr) return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) continue;
        const int32 points = queue->getPointCount();
        if (points <= 0) continue;
        int32 offset = 0;
        ParamValue value = 0.0;
        // Only the last point counts: the change holds for the whole block.
        if (queue->getPoint(points - 1, offset, value) != kResultOk) continue;
        applyParam(queue->getParameterId(), static_cast<float>(value));
    }
}

tresult PLUGIN_API CorvaneEQProcessor::process(ProcessData& data) {
    ScopedNoDenormals noDenormals;
    ProcessingScope scope(this);
    applyPendingParams();
    applyParameterChanges(data.inputParameterChanges);

    if (data.numSamples <= 0 || data.numOutputs <= 0 || data.outputs == nullptr) return kResultOk;
    const AudioBusBuffers& out = data.outputs[0];
    if (data.numInputs <= 0 || data.inputs == nullptr) {
        zeroChannels(out, 0, out.numChannels, data.numSamples);
        return kResultOk;
    }
    processStereo(data);
    return kResultOk;
}

void CorvaneEQProcessor::processStereo(ProcessData& data) noexcept {
    const int32 samples = data.numSamples;
    const AudioBusBuffers& in = data.inputs[0];
    const AudioBusBuffers& out = data.outputs[0];
    const int32 channels = std::min(in.numChannels, out.numChannels);

    outputGain_.target = outputGainTarget_.load(std::memory_order_relaxed);
    const std::uint8_t mask = sidechainMask_.load(std::memory_order_relaxed);
    const EqSidechainPairs pairs = assignSidechainBusses(data.inputs, data.numInputs, mask);
    serviceLinearPhase(samples);

    if (channels >= 2) {
        const Sample32* inL = channelOf(in, 0);
        const Sample32* inR = channelOf(in, 1);
        Sample32* outL = channelOf(out, 0);
        Sample32* outR = channelOf(out, 1);
        if (inL == nullptr || inR == nullptr || outL == nullptr || outR == nullptr) {
            zeroChannels(out, 0, out.numChannels, samples);
            return;
        }
        BlockContext context;
        context.numSamples = samples;
        context.sampleRate = sampleRate_;
        context.linearPhase = linearPhaseOn_;
        context.latencySamples = latencySamples();
        context.inputLeft = inL;
        context.inputRight = inR;
        copySidechainPairs(pairs, context);
        context.activeSidechainMask = mask;

        // Input side first: the host may process in place.
        const EqTapBlock taps = meterAndTapInputs(inL, inR, pairs, samples);
        featureHost_.beginBlock(context);
        ChainPath path{bandEngine_, linearPhase_, featureHost_, outputGain_};
        runPath(path, inL, inR, outL, outR, samples, pairs);
        meterAndTapOutputs(outL, outR, taps, samples);
        for (int32 c = 2; c < channels; ++c) copyChannel(channelOf(in, c), channelOf(out, c), samples);
        zeroChannels(out, channels, out.numChannels, samples);
        featureHost_.endBlock(context);
        return;
    }

    if (channels == 1) {
        const Sample32* x = channelOf(in, 0);
        Sample32* y = channelOf(out, 0);
        if (x != nullptr && y != nullptr) {
            // No stage, solo or meter runs here, and the gain jumps to its
            // target.
            const double gain = outputGain_.target;
            if (linearPhaseOn_) {
                for (int32 n = 0; n < samples; ++n) {
                    double left = sampleIn(x[n]), right = left;
                    linearPhase_.process(left, right);
                    y[n] = sampleOut(left * gain);
                }
            } else {
                for (int32 n = 0; n < samples; ++n) y[n] = sampleOut(bandEngine_.processBandsMono(sampleIn(x[n])) * gain);
            }
            liveData_.outputRingLeft().write(y, samples);
            zeroChannels(out, 1, out.numChannels, samples);
            return;
        }
    }
    zeroChannels(out, 0, out.numChannels, samples);
}

void CorvaneEQProcessor::serviceLinearPhase(int32 samples) noexcept {
    if (!linearPhaseOn_) return;
    serviceCounter_ += samples;
    if (serviceCounter_ < 0.02 * sampleRate_) return;
    serviceCounter_ = 0.0;
    linearPhase_.service(bandEngine_.bands());
}

EqTapBlock CorvaneEQProcessor::meterAndTapInputs(const float* inL, const float* inR, const EqSidechainPairs& pairs,
                                                 int32 samples) noexcept {
    std::array<EqMeterInput, 2 + 2 * kSidechainBusCount> inputs;
    inputs[0] = {EqLiveData::kMeterInputLeft, inL};
    inputs[1] = {EqLiveData::kMeterInputRight, inR};
    for (int k = 0; k < kSidechainBusCount; ++k) {
        inputs[static_cast<std::size_t>(2 + 2 * k)] = {EqLiveData::sidechainMeterLeft(k), pairs[static_cast<std::size_t>(k)].left};
        inputs[static_cast<std::size_t>(3 + 2 * k)] = {EqLiveData::sidechainMeterRight(k), pairs[static_cast<std::size_t>(k)].right};
    }
    meters_.updateMeters(inputs.data(), static_cast<int>(inputs.size()), samples);

    // One look at the clock for the whole block.
    const EqTapBlock taps = taps_->planBlock(platform::clock().monotonicMs(), completeSidechainPairs(pairs));
    if (taps.input) taps_->write(EqTap::Input, inL, inR, samples);
    if (taps.sidechainPair >= 0) {
        const EqChannelPair& pair = pairs[static_cast<std::size_t>(taps.sidechainPair)];
        taps_->write(EqTap::Sidechain, pair.left, pair.right, samples);
    }
    return taps;
}

void CorvaneEQProcessor::meterAndTapOutputs(const float* outL, const float* outR, const EqTapBlock& taps,
                                            int32 samples) noexcept {
    const EqMeterInput inputs[2] = {{EqLiveData::kMeterOutputLeft, outL}, {EqLiveData::kMeterOutputRight, outR}};
    meters_.updateMeters(inputs, 2, samples);
    liveData_.outputRingLeft().write(outL, samples);
    liveData_.outputRingRight().write(outR, samples);
    if (taps.output) taps_->write(EqTap::Output, outL, outR, samples);
}

// The chain of one path over a block, in pieces of at most kChunk samples.
// Each step of the chain runs over a whole piece before the next step
// starts, which is the same as running the steps sample by sample as long
// as no feature part takes part in two steps (a part's state would then
// see the steps in another order): for such parts the pieces are one
// sample long.
void CorvaneEQProcessor::runPath(ChainPath& path, const float* inL, const float* inR, float* outL, float* outR,
                                 int32 samples, const EqSidechainPairs& pairs) noexcept {
    const int32 piece = stageWise_ ? kChunk : 1;
    for (int32 start = 0; start < samples; start += piece) {
        const int32 count = std::min(piece, samples - start);
        double* left = chunkLeft_.data();
        double* right = chunkRight_.data();
        for (int32 i = 0; i < count; ++i) {
            left[i] = sampleIn(inL[start + i]);
            right[i] = sampleIn(inR[start + i]);
        }
        runStage(path.host, kStageBeforeBands, left, right, start, count);
        if (linearPhaseOn_) {
            // The detectors still measure, for the page; the FIR filters.
            for (int32 i = 0; i < count; ++i) {
                path.bands.measureBandDynamics(left[i], right[i], pairs, start + i);
                path.linear.process(left[i], right[i]);
            }
        } else {
            for (int32 i = 0; i < count; ++i) path.bands.processBandsStereo(left[i], right[i], pairs, start + i);
        }
        runStage(path.host, kStageAfterBands, left, right, start, count);
        runStage(path.host, kStageAfterSpectral, left, right, start, count);
        runStage(path.host, kStageAfterSolo, left, right, start, count);
        applyOutputGain(path.gain, left, right, count);
        runStage(path.host, kStageAfterOutputGain, left, right, start, count);
        for (int32 i = 0; i < count; ++i) {
            outL[start + i] = sampleOut(left[i]);
            outR[start + i] = sampleOut(right[i]);
        }
    }
}

void CorvaneEQProcessor::runStage(ProcessorFeatureHost& host, std::uint32_t stage, double* left, double* right,
                                  int32 start, int32 count) noexcept {
    if ((stageMask_ & stage) == 0) return;
    for (int32 i = 0; i < count; ++i) host.runStageHooks(stage, left[i], right[i], start + i);
}

void CorvaneEQProcessor::applyOutputGain(EqOutputGain& gain, double* left, double* right, int32 count) noexcept {
    int32 i = 0;
    for (; i < count && !gain.settled(); ++i) {
        const double g = gain.next();
        left[i] *= g;
        right[i] *= g;
    }
    // Settled: a constant, and nothing at all at exactly 1.
    if (i == count || gain.current == 1.0) return;
    const double g = gain.current;
    for (; i < count; ++i) {
        left[i] *= g;
        right[i] *= g;
    }
}

}  // namespace CorvaneEQ
