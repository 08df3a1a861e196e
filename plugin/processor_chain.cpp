// The process call: parameter changes, block set-up and the per-sample
// chain of the stereo path, the one-channel fallback and the lanes of mono
// and surround layouts. Audio thread: nothing here allocates, locks, waits
// or throws.
#include <algorithm>
#include <cstring>

#include "engine/denormals.h"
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
    const SidechainPairs pairs = assignSidechainBusses(data.inputs, data.numInputs, mask);

    BlockContext context;
    context.numSamples = samples;
    context.sampleRate = sampleRate_;
    context.latencySamples = latencySamples();
    context.inputLeft = channelOf(in, 0);
    context.inputRight = in.numChannels >= 2 ? channelOf(in, 1) : context.inputLeft;
    context.sidechains = pairs;
    context.activeSidechainMask = mask;

    if (channels >= 2) {
        const Sample32* inL = channelOf(in, 0);
        const Sample32* inR = channelOf(in, 1);
        Sample32* outL = channelOf(out, 0);
        Sample32* outR = channelOf(out, 1);
        if (inL == nullptr || inR == nullptr || outL == nullptr || outR == nullptr) {
            zeroChannels(out, 0, out.numChannels, samples);
            return;
        }
        featureHost_.beginBlock(context);
        for (int32 n = 0; n < samples; ++n) {
            double left = inL[n];
            double right = inR[n];
            featureHost_.runStageHooks(kStageBeforeBands, left, right, n);
            featureHost_.runStageHooks(kStageAfterBands, left, right, n);
            featureHost_.runStageHooks(kStageAfterSpectral, left, right, n);
            featureHost_.runStageHooks(kStageAfterSolo, left, right, n);
            const double gain = outputGain_.next();
            left *= gain;
            right *= gain;
            featureHost_.runStageHooks(kStageAfterOutputGain, left, right, n);
            outL[n] = static_cast<float>(left);
            outR[n] = static_cast<float>(right);
        }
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
            for (int32 n = 0; n < samples; ++n) y[n] = static_cast<float>(x[n] * gain);
            zeroChannels(out, 1, out.numChannels, samples);
            return;
        }
    }
    zeroChannels(out, 0, out.numChannels, samples);
}

}  // namespace CorvaneEQ
