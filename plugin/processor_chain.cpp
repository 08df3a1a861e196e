// The process call: parameter changes, block set-up and the per-sample
// chain of the stereo path, the one-channel fallback and the lanes of mono
// and surround layouts. Audio thread: nothing here allocates, locks, waits
// or throws.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <thread>
#include <cstring>

#include "engine/cpu_dispatch.h"
#include "engine/decibels.h"
#include "engine/denormals.h"
#include "engine/finite.h"
#include "platform/clock.h"
#include "plugin/band_params.h"
#include "plugin/processor.h"
#include "plugin/sidechain_busses.h"
#include "plugin/surround_lane.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {

namespace {

// Marks the thread of the process call running now, so that calls
// reaching the processor from its parts can tell the audio thread from the
// host's others. An atomic member rather than a thread-local variable: the
// first use of a thread-local in a loaded module may allocate.
static_assert(std::atomic<std::thread::id>::is_always_lock_free);

class ProcessingScope {
public:
    explicit ProcessingScope(std::atomic<std::thread::id>& thread) : thread_(thread) {
        thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~ProcessingScope() { thread_.store(std::thread::id(), std::memory_order_relaxed); }
    ProcessingScope(const ProcessingScope&) = delete;
    ProcessingScope& operator=(const ProcessingScope&) = delete;

private:
    std::atomic<std::thread::id>& thread_;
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
inline double sampleIn(float x) { return finiteOrZero(x); }

// What leaves it: always a finite float, whatever the boosts added up to: a
// value beyond the float range leaves as the largest float of its sign, a
// value that is not a number as silence.
inline float sampleOut(double x) {
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(x));
    const bool special = (bits & 0x7f800000u) == 0x7f800000u;
    const bool nan = special && (bits & 0x007fffffu) != 0;
    const std::uint32_t largest = (bits & 0x80000000u) | 0x7f7fffffu;
    return std::bit_cast<float>(nan ? 0u : (special ? largest : bits));
}

// A piece into the chain's doubles and out again, compiled twice
// (engine/cpu_dispatch.h): these run on every sample of every path.
[[gnu::always_inline]] inline void piecesIn(const float* l, const float* r, double* left, double* right, int32 n) {
    for (int32 i = 0; i < n; ++i) left[i] = sampleIn(l[i]);
    for (int32 i = 0; i < n; ++i) right[i] = sampleIn(r[i]);
}
[[gnu::always_inline]] inline void pieceOut(const double* x, float* y, int32 n) {
    for (int32 i = 0; i < n; ++i) y[i] = sampleOut(x[i]);
}
[[gnu::target("arch=x86-64-v3")]] void piecesInV3(const float* l, const float* r, double* a, double* b, int32 n) {
    piecesIn(l, r, a, b, n);
}
void piecesInBase(const float* l, const float* r, double* a, double* b, int32 n) { piecesIn(l, r, a, b, n); }
[[gnu::target("arch=x86-64-v3")]] void pieceOutV3(const double* x, float* y, int32 n) { pieceOut(x, y, n); }
void pieceOutBase(const double* x, float* y, int32 n) { pieceOut(x, y, n); }

void intoChain(const float* l, const float* r, double* left, double* right, int32 n) {
    cpuHasX86_64V3() ? piecesInV3(l, r, left, right, n) : piecesInBase(l, r, left, right, n);
}
void outOfChain(const double* x, float* y, int32 n) { cpuHasX86_64V3() ? pieceOutV3(x, y, n) : pieceOutBase(x, y, n); }

// The left and right analysis signals of a piece: each channel times its
// weight (a float product), summed in double.
void weightedSums(const float* const* channels, int32 n, const DownmixWeights& weights, int32 start, int32 count,
                  float* a, float* b) {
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
    std::fill_n(a, count, 0.0f);
    std::fill_n(b, count, 0.0f);
    for (int32 c = 0; c < n; ++c) {
        const float* x = channels[c] + start;
        if (maskA & (1u << c))
            for (int32 i = 0; i < count; ++i) a[i] = std::max(a[i], std::fabs(x[i]));
        if (maskB & (1u << c))
            for (int32 i = 0; i < count; ++i) b[i] = std::max(b[i], std::fabs(x[i]));
    }
}

void copyChannel(const Sample32* from, Sample32* to, int32 samples) {
    if (from != nullptr && to != nullptr && from != to)
        std::memmove(to, from, static_cast<std::size_t>(samples) * sizeof(Sample32));
}

}  // namespace

bool CorvaneEQProcessor::onAudioThread() const noexcept {
    return processingThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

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
    ProcessingScope scope(processingThread_);
    applyPendingParams();
    applyParameterChanges(data.inputParameterChanges);

    if (data.numSamples <= 0 || data.numOutputs <= 0 || data.outputs == nullptr) return kResultOk;
    const AudioBusBuffers& out = data.outputs[0];
    if (data.numInputs <= 0 || data.inputs == nullptr) {
        zeroChannels(out, 0, out.numChannels, data.numSamples);
        return kResultOk;
    }
    if (plan_.channelCount == 2)
        processStereo(data);
    else
        processMultichannel(data);
    return kResultOk;
}

BlockContext CorvaneEQProcessor::blockContext(const float* inL, const float* inR, int32 samples,
                                              const EqSidechainPairs& pairs, std::uint8_t mask,
                                              std::int32_t latency) const noexcept {
    BlockContext context;
    context.numSamples = samples;
    context.sampleRate = sampleRate_;
    context.linearPhase = linearPhaseOn_;
    context.latencySamples = latency;
    context.inputLeft = inL;
    context.inputRight = inR;
    context.sidechains = pairs;
    context.activeSidechainMask = mask;
    return context;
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
    engines_.spectral.updateContributorsActive();
    mainContributorsActive_.store(engines_.spectral.contributorsActive(), std::memory_order_relaxed);

    configureSolo(engines_.solo, tableReader(), soloBand());
    const std::int32_t latency = latencySamples();
    // The parts hear of every block, also of one on a bus of one channel
    // (which they see in both halves) or of none.
    const Sample32* firstIn = in.numChannels > 0 ? channelOf(in, 0) : nullptr;
    const Sample32* secondIn = in.numChannels > 1 ? channelOf(in, 1) : firstIn;
    const BlockContext context = blockContext(firstIn, secondIn, samples, pairs, mask, latency);
    featureHost_.beginBlock(context);

    const Sample32* inL = channelOf(in, 0);
    const Sample32* inR = channelOf(in, 1);
    Sample32* outL = channelOf(out, 0);
    Sample32* outR = channelOf(out, 1);
    if (channels >= 2 && inL != nullptr && inR != nullptr && outL != nullptr && outR != nullptr) {
        // One look at the clock for the whole block.
        const EqTapBlock taps = taps_->planBlock(platform::clock().monotonicMs(), completeSidechainPairs(pairs));
        ChainPath path{engines_, featureHost_, outputGain_, mainSurvey_.stageMask, mainSurvey_.stageWise};
        // Piece by piece, so that the input and output meters run side by
        // side on samples that are still in the cache.
        for (int32 start = 0; start < samples; start += kChunk) {
            const int32 count = std::min(kChunk, samples - start);
            // Input side first: the host may process in place.
            meterAndTapInputs(inL, inR, pairs, taps, start, count);
            runPath(path, inL, inR, outL, outR, start, count, pairs, latency);
            meterAndTapOutputs(outL + start, outR + start, taps, count);
        }
        for (int32 c = 2; c < channels; ++c) copyChannel(channelOf(in, c), channelOf(out, c), samples);
        zeroChannels(out, channels, out.numChannels, samples);
    } else if (channels == 1 && inL != nullptr && outL != nullptr) {
        // No stage, solo or meter runs here, and the gain jumps to its
        // target.
        const double gain = outputGain_.target;
        if (linearPhaseOn_) {
            for (int32 n = 0; n < samples; ++n) {
                double left = sampleIn(inL[n]), right = left;
                engines_.linearPhase.process(left, right);
                outL[n] = sampleOut(left * gain);
            }
        } else {
            for (int32 n = 0; n < samples; ++n)
                outL[n] = sampleOut(engines_.bands.processBandsMono(sampleIn(inL[n])) * gain);
        }
        liveData_.outputRingLeft().write(outL, samples);
        zeroChannels(out, 1, out.numChannels, samples);
    } else {
        zeroChannels(out, 0, out.numChannels, samples);
    }
    publishGainCurve(engines_.spectral.ownBandsOn() ? &engines_.spectral : nullptr);
    featureHost_.endBlock(context);
}

void CorvaneEQProcessor::processMultichannel(ProcessData& data) noexcept {
    const int32 samples = data.numSamples;
    const AudioBusBuffers& in = data.inputs[0];
    const AudioBusBuffers& out = data.outputs[0];
    const int32 n = std::min({in.numChannels, out.numChannels, static_cast<int32>(kMaxLayoutChannels)});
    std::array<const float*, kMaxLayoutChannels> ins{};
    std::array<float*, kMaxLayoutChannels> outs{};
    bool complete = n > 0 && in.channelBuffers32 != nullptr && out.channelBuffers32 != nullptr;
    for (int32 c = 0; complete && c < n; ++c) {
        ins[static_cast<std::size_t>(c)] = in.channelBuffers32[c];
        outs[static_cast<std::size_t>(c)] = out.channelBuffers32[c];
        complete = ins[static_cast<std::size_t>(c)] != nullptr && outs[static_cast<std::size_t>(c)] != nullptr;
    }
    if (!complete) {
        zeroChannels(out, 0, out.numChannels, samples);
        return;
    }

    outputGain_.target = outputGainTarget_.load(std::memory_order_relaxed);
    const std::uint8_t mask = sidechainMask_.load(std::memory_order_relaxed);
    const EqSidechainPairs pairs = assignSidechainBusses(data.inputs, data.numInputs, mask);
    serviceLinearPhase(samples);

    // Every lane's stage runs while any band has spectral dynamics on, so
    // that all lanes keep the same delay.
    for (int lane = 0; lane < laneCount(); ++lane) laneEngines(lane).spectral.updateContributorsActive();
    mainContributorsActive_.store(engines_.spectral.contributorsActive(), std::memory_order_relaxed);
    bool forced = engines_.spectral.contributorsActive();
    for (int band = 0; band < kBandCount && !forced; ++band) forced = spectralFlag(band);
    for (int lane = 0; lane < laneCount(); ++lane) laneEngines(lane).spectral.setForced(forced);

    updateLaneSolo([this](int lane) -> EqSoloFilter& { return laneEngines(lane).solo; }, laneCount(), plan_,
                   tableReader(), soloBand());
    const std::int32_t latency = latencySamples();

    // The analysis signals: the weighted sums of the analyzer source's
    // channels (all of mono's one channel), and in surround the meters'
    // peaks of the left members and singles, and of the right members and
    // singles.
    const bool surround = plan_.channelCount >= 3;
    const DownmixWeights weights =
        laneDownmixWeights(plan_, surround ? laneTargetIndex(valueTable_.get(kAnalyzerSourceId)) : 0);
    std::uint32_t meterA = 0, meterB = 0;
    for (int lane = 0; lane < laneCount(); ++lane) {
        const LaneInfo& info = plan_.lanes[static_cast<std::size_t>(lane)];
        meterA |= 1u << info.channel;
        meterB |= 1u << info.partnerChannel;
    }
    const EqTapBlock taps = taps_->planBlock(platform::clock().monotonicMs(), completeSidechainPairs(pairs));
    for (int32 start = 0; start < samples; start += kChunk) {
        const int32 count = std::min(kChunk, samples - start);
        weightedSums(ins.data(), n, weights, start, count, analysisA_.data(), analysisB_.data());
        if (taps.input) taps_->write(EqTap::Input, analysisA_.data(), analysisB_.data(), count);
        if (taps.sidechainPair >= 0) {
            const EqChannelPair& pair = pairs[static_cast<std::size_t>(taps.sidechainPair)];
            taps_->write(EqTap::Sidechain, pair.left + start, pair.right + start, count);
        }
        if (surround) peaks(ins.data(), n, meterA, meterB, start, count, analysisA_.data(), analysisB_.data());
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

    const EqOutputGain blockGain = outputGain_;
    std::uint32_t written = 0;
    for (int lane = 0; lane < laneCount(); ++lane) {
        const LaneInfo& info = plan_.lanes[static_cast<std::size_t>(lane)];
        if (info.channel >= n || info.partnerChannel >= n) continue;
        const float* inL = ins[static_cast<std::size_t>(info.channel)];
        const float* inR = ins[static_cast<std::size_t>(info.partnerChannel)];
        ProcessorFeatureHost& host = laneFeatureHost(lane);
        const PartsSurvey& survey = lane == 0 ? mainSurvey_ : laneSurvey_;
        const BlockContext context = blockContext(inL, inR, samples, pairs, mask, latency);
        host.beginBlock(context);
        // Every lane ramps the gain from where the block started.
        EqOutputGain gain = blockGain;
        ChainPath path{laneEngines(lane), host, gain, survey.stageMask, survey.stageWise};
        runPath(path, inL, inR, outs[static_cast<std::size_t>(info.channel)],
                info.pair ? outs[static_cast<std::size_t>(info.partnerChannel)] : nullptr, 0, samples, pairs, latency);
        host.endBlock(context);
        if (lane == 0) outputGain_ = gain;
        written |= (1u << info.channel) | (1u << info.partnerChannel);
    }
    for (int32 c = 0; c < n; ++c) {
        if (written & (1u << c)) continue;
        if (c >= plan_.channelCount)
            copyChannel(ins[static_cast<std::size_t>(c)], outs[static_cast<std::size_t>(c)], samples);
        else
            zeroChannels(out, c, c + 1, samples);  // a lane that could not run
    }
    zeroChannels(out, n, out.numChannels, samples);

    const float* const* outputs = outs.data();
    for (int32 start = 0; start < samples; start += kChunk) {
        const int32 count = std::min(kChunk, samples - start);
        weightedSums(outputs, n, weights, start, count, analysisA_.data(), analysisB_.data());
        liveData_.outputRingLeft().write(analysisA_.data(), count);
        liveData_.outputRingRight().write(analysisB_.data(), count);
        if (taps.output) taps_->write(EqTap::Output, analysisA_.data(), analysisB_.data(), count);
        if (surround) peaks(outputs, n, meterA, meterB, start, count, analysisA_.data(), analysisB_.data());
        const EqMeterInput meters[2] = {{EqLiveData::kMeterOutputLeft, analysisA_.data()},
                                        {EqLiveData::kMeterOutputRight, analysisB_.data()}};
        meters_.updateMeters(meters, 2, count);
    }
    gatherBandMeters();

    EqSpectralStage* published = nullptr;
    for (int lane = 0; lane < laneCount() && published == nullptr; ++lane) {
        const LaneInfo& info = plan_.lanes[static_cast<std::size_t>(lane)];
        if (info.channel >= n || info.partnerChannel >= n) continue;
        const auto weighted = [&](int c) {
            return weights.a[static_cast<std::size_t>(c)] > 0.0f || weights.b[static_cast<std::size_t>(c)] > 0.0f;
        };
        EqSpectralStage& stage = laneEngines(lane).spectral;
        if ((weighted(info.channel) || weighted(info.partnerChannel)) && stage.ownBandsOn()) published = &stage;
    }
    publishGainCurve(published);
}

void CorvaneEQProcessor::serviceLinearPhase(int32 samples) noexcept {
    if (!linearPhaseOn_) return;
    serviceCounter_ += samples;
    if (serviceCounter_ < 0.02 * sampleRate_) return;
    serviceCounter_ = 0.0;
    for (int lane = 0; lane < laneCount(); ++lane) {
        EqLaneEngines& engines = laneEngines(lane);
        engines.linearPhase.service(engines.bands.bands());
    }
}

void CorvaneEQProcessor::meterAndTapInputs(const float* inL, const float* inR, const EqSidechainPairs& pairs,
                                            const EqTapBlock& taps, int32 start, int32 count) noexcept {
    std::array<EqMeterInput, 2 * kSidechainBusCount> sidechains;
    for (int k = 0; k < kSidechainBusCount; ++k) {
        const EqChannelPair& pair = pairs[static_cast<std::size_t>(k)];
        sidechains[static_cast<std::size_t>(2 * k)] = {EqLiveData::sidechainMeterLeft(k),
                                                       pair.left ? pair.left + start : nullptr};
        sidechains[static_cast<std::size_t>(2 * k + 1)] = {EqLiveData::sidechainMeterRight(k),
                                                           pair.right ? pair.right + start : nullptr};
    }
    meters_.updateMeters(sidechains.data(), static_cast<int>(sidechains.size()), count);
    // The main input's meters run with the output's, after the chain.
    std::copy_n(inL + start, count, inputCopyLeft_.data());
    std::copy_n(inR + start, count, inputCopyRight_.data());

    if (taps.input) taps_->write(EqTap::Input, inL + start, inR + start, count);
    if (taps.sidechainPair >= 0) {
        const EqChannelPair& pair = pairs[static_cast<std::size_t>(taps.sidechainPair)];
        taps_->write(EqTap::Sidechain, pair.left + start, pair.right + start, count);
    }
}

void CorvaneEQProcessor::meterAndTapOutputs(const float* outL, const float* outR, const EqTapBlock& taps,
                                            int32 count) noexcept {
    const EqMeterInput inputs[4] = {{EqLiveData::kMeterInputLeft, inputCopyLeft_.data()},
                                    {EqLiveData::kMeterInputRight, inputCopyRight_.data()},
                                    {EqLiveData::kMeterOutputLeft, outL},
                                    {EqLiveData::kMeterOutputRight, outR}};
    meters_.updateMeters(inputs, 4, count);
    liveData_.outputRingLeft().write(outL, count);
    liveData_.outputRingRight().write(outR, count);
    if (taps.output) taps_->write(EqTap::Output, outL, outR, count);
}

void CorvaneEQProcessor::gatherBandMeters() noexcept {
    // In mono and surround layouts no engine publishes: each band shows the
    // most any lane it is enabled on does.
    for (int band = 0; band < kBandCount; ++band) {
        bool enabled = false;
        double reduction = 0.0, reference = kSilenceDb;
        for (int lane = 0; lane < laneCount(); ++lane) {
            const EqBand& b = laneEngines(lane).bands.band(band);
            if (!b.enabled) continue;
            reduction = enabled ? std::max(reduction, b.gainReduction) : b.gainReduction;
            reference = enabled ? std::max(reference, b.referenceLevel) : b.referenceLevel;
            enabled = true;
        }
        if (!enabled) continue;
        liveData_.bandGainReductions()[static_cast<std::size_t>(band)].store(static_cast<float>(reduction),
                                                                              std::memory_order_relaxed);
        liveData_.bandReferenceLevels()[static_cast<std::size_t>(band)].store(static_cast<float>(reference),
                                                                               std::memory_order_relaxed);
    }
}

void CorvaneEQProcessor::publishGainCurve(EqSpectralStage* stage) noexcept {
    if (stage != nullptr)
        stage->publishGainCurve(liveData_.spectralGainCurve());
    else
        liveData_.spectralGainCurve().invalidate();
}

// The chain of one path over samples first .. first + samples - 1 of a
// block, in pieces of at most kChunk samples. Each step of the chain runs
// over a whole piece before the next step starts, which is the same as
// running the steps sample by sample as long as no feature part takes part
// in two steps (a part's state would then see the steps in another order):
// for such parts the pieces are one sample long.
void CorvaneEQProcessor::runPath(ChainPath& path, const float* inL, const float* inR, float* outL, float* outR,
                                 int32 first, int32 samples, const EqSidechainPairs& pairs,
                                 std::int32_t latency) noexcept {
    EqLaneEngines& engines = path.engines;
    const int32 piece = path.stageWise ? kChunk : 1;
    const int32 end = first + samples;
    for (int32 start = first; start < end; start += piece) {
        const int32 count = std::min(piece, end - start);
        double* left = chunkLeft_.data();
        double* right = chunkRight_.data();
        intoChain(inL + start, inR + start, left, right, count);
        // The dry rings hear every input sample, soloing or not; while a
        // crossfade runs it reads them between the writes, further down.
        const bool soloing = engines.solo.active();
        if (!soloing) engines.solo.writeDry(left, right, count);
        runStage(path, kStageBeforeBands, left, right, start, count);
        if (linearPhaseOn_) {
            // The detectors still measure, for the page; the FIR filters.
            for (int32 i = 0; i < count; ++i) {
                engines.bands.measureBandDynamics(left[i], right[i], pairs, start + i);
                engines.linearPhase.process(left[i], right[i]);
            }
        } else {
            engines.bands.processBandsStereoBlock(left, right, count, pairs, start);
        }
        runStage(path, kStageAfterBands, left, right, start, count);
        if (engines.spectral.running())
            for (int32 i = 0; i < count; ++i) engines.spectral.processSample(left[i], right[i]);
        runStage(path, kStageAfterSpectral, left, right, start, count);
        if (soloing) {
            for (int32 i = 0; i < count; ++i) {
                engines.solo.writeDry(sampleIn(inL[start + i]), sampleIn(inR[start + i]));
                engines.solo.crossfade(left[i], right[i], latency);
            }
        }
        runStage(path, kStageAfterSolo, left, right, start, count);
        path.gain.apply(left, right, count);
        runStage(path, kStageAfterOutputGain, left, right, start, count);
        outOfChain(left, outL + start, count);
        if (outR != nullptr) outOfChain(right, outR + start, count);
    }
}

void CorvaneEQProcessor::runStage(const ChainPath& path, std::uint32_t stage, double* left, double* right,
                                  int32 start, int32 count) noexcept {
    if ((path.stageMask & stage) == 0) return;
    for (int32 i = 0; i < count; ++i) path.host.runStageHooks(stage, left[i], right[i], start + i);
}

}  // namespace CorvaneEQ
