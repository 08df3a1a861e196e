// The process call: parameter changes, block set-up and the per-sample
// chain of the stereo path, the one-channel fallback and the lanes of mono
// and surround layouts. Audio thread: nothing here allocates, locks, waits
// or throws.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/decibels.h"
#include "engine/denormals.h"
#include "feature/path_chain.h"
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

// Lives on the stack of process, so the mark is cleared on each of its return paths. Relaxed order
// is enough: a thread sees its own latest store, so a thread that is not inside process cannot
// read back its own id.
class ProcessingScope {
public:
    explicit ProcessingScope(std::atomic<std::thread::id>& thread) : thread_(thread) {
        thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    // A default-constructed id belongs to no running thread, so after this onAudioThread answers
    // false for every caller.
    ~ProcessingScope() { thread_.store(std::thread::id(), std::memory_order_relaxed); }
    ProcessingScope(const ProcessingScope&) = delete;
    ProcessingScope& operator=(const ProcessingScope&) = delete;

private:
    std::atomic<std::thread::id>& thread_;
};

// Gives null for a bus without a buffer array, for an index outside the bus and for a channel the
// host left null, so callers need a single test before touching samples.
Sample32* channelOf(const AudioBusBuffers& bus, int32 c) {
    return bus.channelBuffers32 != nullptr && c >= 0 && c < bus.numChannels ? bus.channelBuffers32[c] : nullptr;
}

// Output channels first .. last - 1 become silence; absent ones are skipped.
void zeroChannels(const AudioBusBuffers& bus, int32 first, int32 last, int32 samples) {
    // Both ends are clamped to the bus: channels 2 to 6 asked of a bus of 4 clear channels 2 and 3
    // only.
    for (int32 c = std::max<int32>(first, 0); c < std::min(last, bus.numChannels); ++c)
        if (Sample32* p = channelOf(bus, c)) std::memset(p, 0, static_cast<std::size_t>(samples) * sizeof(Sample32));
}

// The parts of one path at the chain's stage positions.
class PartStageHooks final : public EqStageHooks {
public:
    // Keeps a reference, so the host must outlive the hooks; runPath builds them on its stack for
    // a single chain run.
    explicit PartStageHooks(ProcessorFeatureHost& host) : host_(host) {}
    void runStage(std::uint32_t stage, double* left, double* right, std::int32_t start,
                  std::int32_t count) noexcept override {
        host_.runStageHooks(stage, left, right, start, count);
    }

private:
    ProcessorFeatureHost& host_;
};

// Whether samples .. samples + count - 1 of a and of b share memory.
bool overlaps(const Sample32* a, const Sample32* b, int32 count) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    const auto bytes = static_cast<std::uintptr_t>(count) * sizeof(Sample32);
    return x < y + bytes && y < x + bytes;
}

// An in-place host passes the same pointer twice and needs no copy. Buffers that overlap at an
// offset are why this is memmove, as memcpy is undefined for them.
void copyChannel(const Sample32* from, Sample32* to, int32 samples) {
    if (from != nullptr && to != nullptr && from != to)
        std::memmove(to, from, static_cast<std::size_t>(samples) * sizeof(Sample32));
}

}  // namespace

bool CorvaneEQProcessor::onAudioThread() const noexcept {
    // Equality with the caller's own id is the whole test, so a host thread asking while another
    // thread processes gets false.
    return processingThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void CorvaneEQProcessor::applyParameterChanges(IParameterChanges* changes) noexcept {
    if (changes == nullptr) return;
    const int32 count = changes->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) continue;
        // A queue without points is skipped before points - 1 could become a negative index; the
        // parameter keeps its value.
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
    // Stored values go first, so that when a parameter is both pending and in this block's
    // changes, the block's own value is applied last and stands.
    applyPendingParams();
    applyParameterChanges(data.inputParameterChanges);

    // This return comes after the parameter work on purpose: a call with no samples or no outputs
    // still delivers its parameter changes.
    if (data.numSamples <= 0 || data.numOutputs <= 0 || data.outputs == nullptr) return kResultOk;
    const AudioBusBuffers& out = data.outputs[0];
    // Without any input bus there is nothing to filter, but the output buffers may hold old data
    // and are cleared. No engine, part or meter runs for such a block.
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
    // The sample pointers are stored as given, so they may be null and are good only while the
    // host's buffers are, that is for this process call.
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
    // Only channels present on both sides can be processed or passed through; this count picks the
    // branch below.
    const int32 channels = std::min(in.numChannels, out.numChannels);

    outputGain_.target = outputGainTarget_.load(std::memory_order_relaxed);
    const std::uint8_t mask = sidechainMask_.load(std::memory_order_relaxed);
    const EqSidechainPairs pairs = assignSidechainBusses(data.inputs, data.numInputs, mask);
    serviceLinearPhase(samples);
    // Has to come before the latency query, which takes the answer refreshed here. The same
    // latency then goes to the parts, through the context, and to the chain, so the two agree for
    // the block.
    engines_.spectral.updateContributorsActive();

    configureSolo(engines_.solo, tableReader(), soloBand());
    const std::int32_t latency = latencySamples(engines_.spectral.contributorsActive());
    // The parts hear of every block, also of one on a bus of one channel
    // (which they see in both halves) or of none.
    const Sample32* firstIn = in.numChannels > 0 ? channelOf(in, 0) : nullptr;
    const Sample32* secondIn = in.numChannels > 1 ? channelOf(in, 1) : firstIn;
    const BlockContext context = blockContext(firstIn, secondIn, samples, pairs, mask, latency);
    // Paired with the endBlock at the bottom, which all three branches reach, including the silent
    // one.
    featureHost_.beginBlock(context);

    const Sample32* inL = channelOf(in, 0);
    const Sample32* inR = channelOf(in, 1);
    Sample32* outL = channelOf(out, 0);
    Sample32* outR = channelOf(out, 1);
    if (channels >= 2 && inL != nullptr && inR != nullptr && outL != nullptr && outR != nullptr) {
        // One look at the clock for the whole block.
        const EqTapBlock taps = taps_->planBlock(platform::clock().monotonicMs(), completeSidechainPairs(pairs));
        // Holds outputGain_ itself by reference, so a gain ramp runs on from one piece to the next
        // and into the next block.
        ChainPath path{engines_, featureHost_, outputGain_, mainSurvey_.stageMask, mainSurvey_.stageWise};
        // The host may process in place: then the input side is metered
        // from a copy taken before the chain writes over it.
        const bool inPlace = overlaps(inL, outL, samples) || overlaps(inL, outR, samples) ||
                             overlaps(inR, outL, samples) || overlaps(inR, outR, samples);
        // Piece by piece, so that the input and output meters run side by
        // side on samples that are still in the cache.
        for (int32 start = 0; start < samples; start += kChunk) {
            // The last piece takes what is left: a block of kChunk + 10 samples runs as one piece
            // of kChunk and one of 10.
            const int32 count = std::min(kChunk, samples - start);
            meterAndTapInputs(inL, inR, pairs, taps, start, count, inPlace);
            // The chain gets the block's base pointers plus start, while the output meters below
            // get pointers already advanced to the piece. Adding start to both would skip samples.
            runPath(path, inL, inR, outL, outR, start, count, pairs, latency);
            meterAndTapOutputs(inPlace ? inputCopyLeft_.data() : inL + start,
                               inPlace ? inputCopyRight_.data() : inR + start, outL + start, outR + start, taps, count);
        }
        // With 4 input and 6 output channels, 2 and 3 are copied through and the zeroing below
        // clears 4 and 5.
        for (int32 c = 2; c < channels; ++c) copyChannel(channelOf(in, c), channelOf(out, c), samples);
        zeroChannels(out, channels, out.numChannels, samples);
    } else if (channels == 1 && inL != nullptr && outL != nullptr) {
        // No stage, solo or meter runs here, and the gain jumps to its
        // target.
        const double gain = outputGain_.target;
        if (linearPhaseOn_) {
            for (int32 n = 0; n < samples; ++n) {
                // The linear-phase engine works on a pair, so the one channel fills both halves
                // and only the left result is used.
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
        // Reached when either bus has no channels or a needed buffer is missing; whatever output
        // buffers exist become silence.
        zeroChannels(out, 0, out.numChannels, samples);
    }
    // Null marks the curve invalid, so a curve from an earlier block does not stay on show once no
    // band of this path has spectral dynamics on.
    publishGainCurve(engines_.spectral.ownBandsOn() ? &engines_.spectral : nullptr);
    featureHost_.endBlock(context);
}

void CorvaneEQProcessor::processMultichannel(ProcessData& data) noexcept {
    const int32 samples = data.numSamples;
    const AudioBusBuffers& out = data.outputs[0];
    LaneChannels channels;
    // The buffers are checked before the gain target, the linear-phase counter or the solo filters
    // are touched, so a rejected block leaves them as they were.
    if (!gatherLaneChannels(data.inputs[0], out, channels)) {
        zeroChannels(out, 0, out.numChannels, samples);
        return;
    }

    outputGain_.target = outputGainTarget_.load(std::memory_order_relaxed);
    const std::uint8_t mask = sidechainMask_.load(std::memory_order_relaxed);
    const EqSidechainPairs pairs = assignSidechainBusses(data.inputs, data.numInputs, mask);
    serviceLinearPhase(samples);
    // Comes before the latency query, which reads the contributors' state of lane 0 refreshed in
    // here.
    forceLaneSpectralStages();
    updateLaneSolo([this](int lane) -> EqSoloFilter& { return laneEngines(lane).solo; }, laneCount(), plan_,
                   tableReader(), soloBand());
    const std::int32_t latency = latencySamples(engines_.spectral.contributorsActive());

    const LaneAnalysis analysis = laneAnalysis();
    const EqTapBlock taps = taps_->planBlock(platform::clock().monotonicMs(), completeSidechainPairs(pairs));
    // The inputs of all channels are metered before the first lane runs, because a host processing
    // in place has its input overwritten by the lanes.
    meterAndTapLaneInputs(channels, analysis, pairs, taps, samples);
    const std::uint32_t written = runLanes(channels, pairs, mask, latency, samples);
    // Must precede the output metering, so that passed-through and silent channels already hold
    // their final samples when they are read.
    fillUnwrittenChannels(out, channels, written, samples);
    meterAndTapLaneOutputs(channels, analysis, taps, samples);
    gatherBandMeters();
    publishGainCurve(laneGainCurveSource(channels, analysis));
}

bool CorvaneEQProcessor::gatherLaneChannels(const AudioBusBuffers& in, const AudioBusBuffers& out,
                                            LaneChannels& channels) noexcept {
    // The third bound is the size of the pointer arrays in LaneChannels; channels past it are not
    // gathered and end up silent.
    const int32 n = std::min({in.numChannels, out.numChannels, static_cast<int32>(kMaxLayoutChannels)});
    channels.count = n;
    // One missing buffer fails the whole block, not just its lane. The loop stops there with the
    // arrays partly filled, so the caller must not use them after false.
    bool complete = n > 0 && in.channelBuffers32 != nullptr && out.channelBuffers32 != nullptr;
    for (int32 c = 0; complete && c < n; ++c) {
        channels.ins[static_cast<std::size_t>(c)] = in.channelBuffers32[c];
        channels.outs[static_cast<std::size_t>(c)] = out.channelBuffers32[c];
        complete = channels.ins[static_cast<std::size_t>(c)] != nullptr &&
                   channels.outs[static_cast<std::size_t>(c)] != nullptr;
    }
    return complete;
}

void CorvaneEQProcessor::forceLaneSpectralStages() noexcept {
    // Every lane's stage runs while any band has spectral dynamics on, so
    // that all lanes keep the same delay.
    for (int lane = 0; lane < laneCount(); ++lane) laneEngines(lane).spectral.updateContributorsActive();
    // Starts from lane 0's contributors, then looks for a flagged band and stops at the first. One
    // band flagged for a single lane is thus enough to force the stage on all lanes.
    bool forced = engines_.spectral.contributorsActive();
    for (int band = 0; band < kBandCount && !forced; ++band) forced = spectralFlag(band);
    for (int lane = 0; lane < laneCount(); ++lane) laneEngines(lane).spectral.setForced(forced);
}

std::uint32_t CorvaneEQProcessor::runLanes(const LaneChannels& channels, const EqSidechainPairs& pairs,
                                           std::uint8_t mask, std::int32_t latency, int32 samples) noexcept {
    const int32 n = channels.count;
    // A copy by value of the ramp at the block's start. If lanes shared one ramp, the second would
    // begin where the first ended and the channels would differ in level during a gain change.
    const EqOutputGain blockGain = outputGain_;
    std::uint32_t written = 0;
    for (int lane = 0; lane < laneCount(); ++lane) {
        const LaneInfo& info = plan_.lanes[static_cast<std::size_t>(lane)];
        // With 4 gathered channels, a lane on channel 5 is skipped. Its bits stay clear in the
        // result, and fillUnwrittenChannels silences any of its channels that exist.
        if (info.channel >= n || info.partnerChannel >= n) continue;
        const float* inL = channels.ins[static_cast<std::size_t>(info.channel)];
        const float* inR = channels.ins[static_cast<std::size_t>(info.partnerChannel)];
        ProcessorFeatureHost& host = laneFeatureHost(lane);
        // Lanes after the first share one survey, so their parts must all ask the same of the
        // chain.
        const PartsSurvey& survey = lane == 0 ? mainSurvey_ : laneSurvey_;
        const BlockContext context = blockContext(inL, inR, samples, pairs, mask, latency);
        host.beginBlock(context);
        // Every lane ramps the gain from where the block started.
        EqOutputGain gain = blockGain;
        ChainPath path{laneEngines(lane), host, gain, survey.stageMask, survey.stageWise};
        // The right output is passed only for a real pair, although the right input always comes
        // from partnerChannel. The block goes in whole, since no metering has to run between
        // pieces here.
        runPath(path, inL, inR, channels.outs[static_cast<std::size_t>(info.channel)],
                info.pair ? channels.outs[static_cast<std::size_t>(info.partnerChannel)] : nullptr, 0, samples, pairs,
                latency);
        host.endBlock(context);
        // Lane 0's ramp is the one carried into the next block. If that lane was skipped, the ramp
        // stays where this block began.
        if (lane == 0) outputGain_ = gain;
        // A lane on channels 0 and 1 adds bits 1 and 2, making 3; where both indices are equal, a
        // single bit is set.
        written |= (1u << info.channel) | (1u << info.partnerChannel);
    }
    return written;
}

void CorvaneEQProcessor::fillUnwrittenChannels(const AudioBusBuffers& out, const LaneChannels& channels,
                                               std::uint32_t written, int32 samples) noexcept {
    const int32 n = channels.count;
    for (int32 c = 0; c < n; ++c) {
        if (written & (1u << c)) continue;
        // With a plan of 6 channels and 8 gathered, 6 and 7 are copied from the input, while an
        // unwritten channel below 6 is cleared rather than let through unprocessed.
        if (c >= plan_.channelCount)
            copyChannel(channels.ins[static_cast<std::size_t>(c)], channels.outs[static_cast<std::size_t>(c)], samples);
        else
            zeroChannels(out, c, c + 1, samples);  // a lane that could not run
    }
    // Output channels from n on have no gathered input; with 8 gathered and 10 on the bus, 8 and 9
    // are cleared.
    zeroChannels(out, n, out.numChannels, samples);
}

void CorvaneEQProcessor::serviceLinearPhase(int32 samples) noexcept {
    if (!linearPhaseOn_) return;
    serviceCounter_ += samples;
    // At 48000 Hz the threshold is 960 samples. Blocks of 512 give 512, which waits, then 1024,
    // which services; the counter restarts at 0 and the 64 extra are dropped. A block longer than
    // the threshold services once.
    if (serviceCounter_ < 0.02 * sampleRate_) return;
    serviceCounter_ = 0.0;
    for (int lane = 0; lane < laneCount(); ++lane) {
        EqLaneEngines& engines = laneEngines(lane);
        // Each lane hands over its own bands, which can differ between lanes because a band need
        // not act on all of them.
        engines.linearPhase.service(engines.bands.bands());
    }
}

void CorvaneEQProcessor::runPath(ChainPath& path, const float* inL, const float* inR, float* outL, float* outR,
                                 int32 first, int32 samples, const EqSidechainPairs& pairs,
                                 std::int32_t latency) noexcept {
    PartStageHooks hooks(path.host);
    const EqPathSettings settings{linearPhaseOn_, latency, path.stageMask, path.stageWise};
    // One chain object serves every lane in turn, so lanes cannot run in parallel through it; the
    // engines, gain and hooks passed in are those of the path being run.
    chain_.run({path.engines, path.gain, hooks}, settings, inL, inR, outL, outR, first, samples, pairs);
}

}  // namespace CorvaneEQ
