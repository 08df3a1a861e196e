#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/instance_taps.h"
#include "engine/lane_engines.h"
#include "engine/lane_plan.h"
#include "engine/level_meters.h"
#include "engine/live_data.h"
#include "engine/output_gain.h"
#include "feature/path_chain.h"
#include "feature/processor_feature_host.h"
#include "params/param_ids.h"
#include "params/value_table.h"
#include "plugin/pending_params.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "vst3/audio_effect.h"

namespace CorvaneEQ {

class SurroundLane;

// The plug-in's audio processor component: busses, life cycle, messages,
// bus arrangements, latency, parameter application and the process call.
//
// Threads: the host's main thread calls everything but process; process
// runs on the audio thread. While the processor is active, values that
// reach it on another thread (state loads, feature parts re-applying
// bands) only go into the value table and are applied by the audio thread
// at its next block start (applyParamFromHost); while inactive they apply
// at once.
//
// The audio thread writes all over the processor at every block. Hosts make
// their instances one after another on one thread and play them on several:
// on cache-line pairs of its own, the processor never shares one with a
// neighbour in the heap that another instance's audio thread writes.
class alignas(128) CorvaneEQProcessor : public vst3::AudioEffect {
public:
    class FeatureServices;
    class LaneServices;

    CorvaneEQProcessor();
    // With the features of `registry` (which must outlive the processor)
    // instead of the process-wide registry's.
    explicit CorvaneEQProcessor(const FeatureRegistry& registry);
    ~CorvaneEQProcessor() override;

    // --- IComponent, IConnectionPoint ---
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API terminate() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) SMTG_OVERRIDE;
    // The state chunk; loading follows applyParamFromHost, so a state
    // loaded while processing never races the audio thread.
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;

    // --- IAudioProcessor ---
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;

    // The main path's parts, whose registry a surround lane builds its own
    // from.
    ProcessorFeatureHost& featureHost() { return featureHost_; }

private:
    // What the tests read and drive beyond the plug-in interfaces
    // (tests/support/processor_test_view.h).
    friend struct ProcessorTestView;

    // --- parameter values ---
    // Stores a normalised value and applies it to the engines and parts.
    // Runs on the audio thread (the process call) or while inactive; values
    // that are not finite change nothing.
    void applyParam(ParamId id, float value) noexcept;
    // The same from any thread that is not processing: at once while
    // inactive, otherwise stored in the value table and applied by the
    // audio thread at its next block start. State loads go through here.
    void applyParamFromHost(ParamId id, float value) noexcept;
    // All 24 bands of one lane again (0: the processor's own path). From a
    // thread other than the audio thread while active, the audio thread
    // does it at its next block start.
    void reapplyBands(int lane) noexcept;
    // A parameter's value as lane `lane` sees it: the table's value, except
    // that outside stereo layouts a band's enable reads 0 on a lane it does
    // not act on and its channel mode reads the mode it has on the lane.
    float laneParamValue(int lane, ParamId id) const noexcept {
        // The parts ask for values at every block: the stereo answer stays
        // inline.
        const float value = valueTable_.get(id);
        return plan_.channelCount == 2 ? value : laneValueOutsideStereo(lane, id, value);
    }
    float laneValueOutsideStereo(int lane, ParamId id, float value) const noexcept;

    // --- lanes ---
    // Replaces the lanes by those of arrangement `a` (nothing when the plan
    // already has it): the new lanes are built first and swapped in, then
    // every band is applied again and the controller is told the layout.
    // False, with plan and lanes as they were, when a lane cannot be built.
    // Host thread, while inactive.
    bool rebuildLanes(SpeakerArrangement arrangement) noexcept;
    // The engines of lane 0 (the processor's own) to laneCount - 1.
    EqLaneEngines& laneEngines(int lane) noexcept;
    const EqLaneEngines& laneEngines(int lane) const noexcept;
    ProcessorFeatureHost& laneFeatureHost(int lane) noexcept;
    // -1 when no band is soloed.
    int soloBand() const { return soloBand_.load(std::memory_order_relaxed); }
    // Whether band b's spectral dynamics is switched on (whichever lanes it
    // acts on).
    bool spectralFlag(int band) const {
        return spectralFlags_[static_cast<std::size_t>(band)].load(std::memory_order_relaxed);
    }

    // Reads band 0..23 from the value table and applies it to every lane
    // it acts on. (Not the band insert's applyBand, which shapes one band's
    // output sample.)
    void applyBandValues(int band) noexcept;
    // Sends a message with one integer attribute to the controller; nothing
    // when the host gives no message object.
    // A null attribute sends the message without one.
    void sendIntMessage(const char* messageId, const char* attribute, std::int64_t value);
    // The controller's latency value, applied ahead of the host's next
    // block so that the latency reported at the restart is the one the
    // audio will have; answered when the latency changed.
    void takeLatencyValue(Steinberg::Vst::IAttributeList* attributes);
    // Whether two values of a latency parameter give the same latency.
    static bool sameLatencySetting(ParamId id, float current, float next) noexcept;
    // Tells the controller the plan's arrangement.
    void announceLayout();
    void applyParameterChanges(Steinberg::Vst::IParameterChanges* changes) noexcept;
    // What applyParam does after storing the value.
    void applyStoredParam(ParamId id, float value) noexcept;
    // The values other threads stored while the audio thread ran.
    void applyPendingParams() noexcept;
    // Has the audio thread apply the table's value of `id` at its next block.
    void markPending(ParamId id) noexcept;
    std::int32_t latencySamples() const noexcept;
    // The same with the main stage's contributors given: a block start has
    // just asked them (updateContributorsActive), and asking again would
    // read their parameters a second time.
    std::int32_t latencySamples(bool contributorsActive) const noexcept;
    // True inside this processor's process call.
    bool onAudioThread() const noexcept;

    // The set-up of a lane that has just been built (lane >= 1).
    void prepareLane(SurroundLane& lane);
    // Band b's spectral settings into lane `lane`'s stage, keeping the
    // band's spectral flag.
    void applySpectralBand(int lane, int band) noexcept;
    std::int32_t laneCount() const noexcept { return plan_.laneCount; }
    // Reads the value table, for the engine's value readers.
    auto tableReader() const noexcept {
        return [this](ParamId id) { return valueTable_.get(id); };
    }

    // The objects of one processing path that the chain runs.
    struct ChainPath {
        EqLaneEngines& engines;
        ProcessorFeatureHost& host;
        EqOutputGain& gain;
        std::uint32_t stageMask;
        bool stageWise;
    };
    // The metering pieces are the chain's, so that a stereo block meters
    // each piece while its samples are still in the cache.
    static constexpr Steinberg::int32 kChunk = EqPathChain::kPieceSize;

    void processStereo(Steinberg::Vst::ProcessData& data) noexcept;
    // Samples start .. start + count - 1 of the block: the sidechains'
    // meters, the input and sidechain taps, and, when the chain writes over
    // the input, a copy of the main input for its meters, which run with
    // the output's.
    void meterAndTapInputs(const float* inL, const float* inR, const EqSidechainPairs& pairs, const EqTapBlock& taps,
                           Steinberg::int32 start, Steinberg::int32 count, bool copyInput) noexcept;
    // The same piece of the output: the main meters (the input's read from
    // inL and inR), the output rings and taps.
    void meterAndTapOutputs(const float* inL, const float* inR, const float* outL, const float* outR,
                            const EqTapBlock& taps, Steinberg::int32 count) noexcept;
    // Mono and surround layouts: every lane through its own chain, the
    // meters and taps on the analysis signals of all channels.
    void processMultichannel(Steinberg::Vst::ProcessData& data) noexcept;
    // The main bus's channels of a mono or surround block.
    struct LaneChannels {
        std::array<const float*, kMaxLayoutChannels> ins{};
        std::array<float*, kMaxLayoutChannels> outs{};
        Steinberg::int32 count = 0;
    };
    // False when a channel of either side has no buffer.
    static bool gatherLaneChannels(const Steinberg::Vst::AudioBusBuffers& in,
                                   const Steinberg::Vst::AudioBusBuffers& out, LaneChannels& channels) noexcept;
    void forceLaneSpectralStages() noexcept;
    // How a mono or surround block is metered: the analyzer source's
    // downmix weights, and the channels of the left and right meters.
    struct LaneAnalysis {
        DownmixWeights weights;
        std::uint32_t meterA = 0;
        std::uint32_t meterB = 0;
        bool surround = false;
    };
    LaneAnalysis laneAnalysis() const noexcept;
    void meterAndTapLaneInputs(const LaneChannels& channels, const LaneAnalysis& analysis,
                               const EqSidechainPairs& pairs, const EqTapBlock& taps,
                               Steinberg::int32 samples) noexcept;
    // Each lane's chain over the whole block; the channels written.
    std::uint32_t runLanes(const LaneChannels& channels, const EqSidechainPairs& pairs, std::uint8_t mask,
                           std::int32_t latency, Steinberg::int32 samples) noexcept;
    // Channels beyond the layout pass through; a lane's that could not run,
    // and those beyond the input's, are silence.
    void fillUnwrittenChannels(const Steinberg::Vst::AudioBusBuffers& out, const LaneChannels& channels,
                               std::uint32_t written, Steinberg::int32 samples) noexcept;
    void meterAndTapLaneOutputs(const LaneChannels& channels, const LaneAnalysis& analysis, const EqTapBlock& taps,
                                Steinberg::int32 samples) noexcept;
    // The first lane on a channel the analyzer hears whose own bands have
    // spectral dynamics on: the curve the page shows. Null for none.
    EqSpectralStage* laneGainCurveSource(const LaneChannels& channels, const LaneAnalysis& analysis) noexcept;
    // The chain of one path over samples first .. first + samples - 1 of a
    // block; outR may be null (a lane of one speaker keeps only its left
    // half).
    void runPath(ChainPath& path, const float* inL, const float* inR, float* outL, float* outR, Steinberg::int32 first,
                 Steinberg::int32 samples, const EqSidechainPairs& pairs, std::int32_t latency) noexcept;
    BlockContext blockContext(const float* inL, const float* inR, Steinberg::int32 samples,
                              const EqSidechainPairs& pairs, std::uint8_t mask, std::int32_t latency) const noexcept;
    // The stage's gains into the live data, or the curve marked invalid.
    void publishGainCurve(EqSpectralStage* stage) noexcept;
    // The per-band gain reduction and reference level of mono and surround
    // layouts, gathered over the lanes.
    void gatherBandMeters() noexcept;
    // A new run of audio shows only its own: meters at the floor, empty
    // rings, no gain curve, reductions or reference levels. Host thread,
    // while no process call runs.
    void restartLiveData() noexcept;
    // Every 0.02 s of linear-phase audio the engines take finished FIR sets
    // and are handed the bands that changed.
    void serviceLinearPhase(Steinberg::int32 samples) noexcept;
    void applyPhaseMode(bool linear) noexcept;
    void applyFirLength(int taps) noexcept;
    // What a path's parts ask of the chain: the union of their stage masks,
    // and whether the chain may run step by step over pieces of a block.
    struct PartsSurvey {
        std::uint32_t stageMask = 0;
        bool stageWise = true;
    };
    static PartsSurvey surveyParts(const ProcessorFeatureHost& host) noexcept;
    // Whether some band has spectral dynamics on, or the main stage's
    // contributors are active: the stages run (and the latency counts
    // them).
    bool spectralWork(bool contributorsActive) const noexcept;

    ValueTable valueTable_;
    // Table slots of values waiting for the audio thread.
    PendingParams pending_;

    double sampleRate_ = 48000.0;
    // Between setActive(true) and setActive(false); written by the host's
    // main thread, read by any.
    std::atomic<bool> active_{false};
    // The thread inside process, none outside it.
    std::atomic<std::thread::id> processingThread_{};
    // Written by notify, read by the audio thread.
    std::atomic<int> soloBand_{-1};
    // Bit n - 1 set while "Sidechain n" is active; changed by atomic or / and.
    std::atomic<std::uint8_t> sidechainMask_{0};
    // Linear gain of "Output Gain"; written by whoever applies 1004, read by
    // the audio thread at each block start.
    std::atomic<double> outputGainTarget_{1.0};
    // Audio thread (and setupProcessing).
    EqOutputGain outputGain_;

    // This instance's live data, registered under the instance id beside
    // the taps; the audio thread writes it through liveData_.
    std::shared_ptr<EqLiveData> ownLiveData_;
    EqLiveData& liveData_;
    // Shared with the process-wide taps directory, where the editors of the
    // process find them under the instance id.
    std::shared_ptr<EqInstanceTaps> taps_;
    std::uint64_t instanceId_ = 0;
    bool tapsRegistered_ = false;
    EqLevelMeters meters_;

    // Lane 0's engines.
    EqLaneEngines engines_;
    // "Phase Mode" is Linear. Audio thread (and the host's while inactive).
    bool linearPhaseOn_ = false;
    // Samples since the linear-phase engines were last serviced.
    double serviceCounter_ = 0.0;
    // Which bands have spectral dynamics on; written where bands are
    // applied, read by the latency query on any thread.
    std::array<std::atomic<bool>, kBandCount> spectralFlags_{};
    std::int32_t maxBlockSize_ = 1024;

    PartsSurvey mainSurvey_;
    PartsSurvey laneSurvey_;
    EqPathChain chain_;
    // The main input of the piece, as its meters read it, when the output
    // overwrites it.
    std::array<float, kChunk> inputCopyLeft_{};
    std::array<float, kChunk> inputCopyRight_{};
    // The analysis signals of mono and surround layouts, a piece at a time.
    std::array<float, kChunk> analysisA_{};
    std::array<float, kChunk> analysisB_{};

    LanePlan plan_ = makeLanePlan(kArrangementStereo);

    // Declared last so that they go first: the parts before the services
    // they hold.
    std::unique_ptr<FeatureServices> services_;
    ProcessorFeatureHost featureHost_;
    // Every lane after the first, destroyed before the processor's parts.
    std::vector<std::unique_ptr<SurroundLane>> lanes_;
};

}  // namespace CorvaneEQ
