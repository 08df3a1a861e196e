#pragma once

#include "engine/band.h"
#include "engine/band_insert.h"
#include "engine/band_settings.h"
#include "engine/live_data.h"
#include "engine/packed_cascade.h"
#include "engine/sidechain_pairs.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace CorvaneEQ {

// The natural-phase band chain of one processing path: the 24 bands run on
// each stereo sample in band order, each on the channel, the mid or the side
// signal its channel mode selects, with its dynamic EQ and an optional band
// insert with look-ahead. Audio thread only: configuration happens between
// samples, nothing here allocates, locks or throws.
//
// Callers run the per-sample calls with flush-to-zero set (ScopedNoDenormals
// around the block); the engine also clears states that decay toward the
// subnormal range, so a caller without it pays no denormal penalty.
class EqBandEngine {
public:
    static_assert(EqLiveData::kBandCount == kBandCount);

    static constexpr int kMaxLookAhead = 255;

    EqBandEngine();
    EqBandEngine(const EqBandEngine&) = delete;
    EqBandEngine& operator=(const EqBandEngine&) = delete;

    // Stores the rate (48 kHz for one that is not a positive finite number)
    // and clears every band's running state and the look-ahead rings. Does
    // not redesign: the bands are applied again afterwards.
    void reset(double sampleRate);
    double sampleRate() const { return sampleRate_; }

    const std::array<EqBand, kBandCount>& bands() const { return bands_; }
    // i in 0..23.
    const EqBand& band(int i) const { return bands_[static_cast<std::size_t>(i)]; }
    // Direct changes to a band, for what the setters below do not cover;
    // they take effect from the next sample. Each change goes through a
    // call of its own: the block path copies the bands' coefficients when
    // one is made. i in 0..23.
    EqBand& editBand(int i) {
        planStale_ = true;
        return bands_[static_cast<std::size_t>(i)];
    }

    // --- band settings; an index outside 0..23 is ignored by all of them ---

    // The whole of a band's settings at the engine's rate. applies: the band
    // acts on this path (off: disabled here, everything else still stored);
    // channelMode: its effective mode on this path. A change of channel mode
    // or of dynamics on clears the band's running state; nothing else does.
    void setBand(int band, const EqBandSettings& settings, bool applies, int channelMode);
    void configureBand(int band, int shape, double frequency, double gain, double q, int slope);
    void setBandEnabled(int band, bool enabled);
    void setBandChannelMode(int band, int channelMode);
    void setBandDynamicsOn(int band, bool on);
    // Ratio at least 1, attack and release at least 0.1 ms, range at least
    // 0 dB, bus 0..7.
    void setBandDynamics(int band, double threshold, double ratio, double attack, double release, double range,
                         int sidechainSource, int direction, int sidechainBus);
    // HF accuracy for all 24 bands; takes effect when the bands are
    // configured again.
    void setMatched(bool on);

    // --- the band insert (not owned) ---

    void setInsert(EqBandInsert* insert) {
        insert_ = insert;
        planStale_ = true;
    }
    EqBandInsert* insert() const { return insert_; }
    // Clamped to 0..255 samples.
    void setLookAhead(int samples);
    int lookAhead() const { return lookAhead_; }
    void setInsertFlag(int band, bool on);
    bool insertFlag(int band) const;
    // Switching on starts the look-ahead filters where the main ones are.
    void setInsertActive(bool active);
    bool insertActive() const { return insertActive_; }

    // --- publishing each band's gain reduction and reference level ---

    // Whether this engine publishes (the processor's own path in a stereo
    // layout) or not (surround lanes).
    void setPublish(bool publish) {
        publish_ = publish;
        planStale_ = true;
    }
    bool publishes() const { return publish_; }
    // Where to: the process's live data unless told otherwise (tests).
    void setLiveData(EqLiveData& liveData) {
        liveData_ = &liveData;
        planStale_ = true;
    }

    // --- per sample ---

    // One stereo sample through the enabled bands (natural-phase mode).
    // sampleIndex indexes the sidechain channels. A non-finite input sample
    // enters as 0; should the chain ever produce a non-finite sample, the
    // running states are cleared and the sample is 0.
    void processBandsStereo(double& left, double& right, const EqSidechainPairs& sidechains, int sampleIndex);
    // count stereo samples through the enabled bands, in place, with the
    // same bits as processBandsStereo on each in turn; sample n reads the
    // sidechains at firstSampleIndex + n. The bands without dynamics or an
    // insert run over the block as packed cascades, several sections in
    // flight, instead of one long chain of dependent biquads per sample; a
    // dynamic band runs its detector, envelope and sections over the block
    // in one pass of its own. A flagged insert keeps the block per sample.
    void processBandsStereoBlock(double* left, double* right, int count, const EqSidechainPairs& sidechains,
                                 int firstSampleIndex);
    // One sample of a one-channel path: every enabled band's filter on
    // channel 0 in band order, without channel modes, dynamics or insert.
    double processBandsMono(double x);
    // The detectors of the enabled dynamic bands only (linear-phase mode,
    // where the FIR does the filtering); changes no audio.
    void measureBandDynamics(double left, double right, const EqSidechainPairs& sidechains, int sampleIndex);
    // count samples of measureBandDynamics, with the same bits as the calls
    // one by one; sample n reads the sidechains at firstSampleIndex + n.
    void measureBandDynamicsBlock(const double* left, const double* right, int count,
                                  const EqSidechainPairs& sidechains, int firstSampleIndex);

private:
    static constexpr int kRingSize = 256;
    // Often enough that a slowly decaying state is caught long before it
    // reaches the subnormals, rarely enough to cost nothing.
    static constexpr int kFlushInterval = 256;
    // Samples between stores of the values of bands without dynamics.
    static constexpr int kStaticPublishInterval = 32;

    // One step of the main pass per enabled band that has sections or work
    // beyond them, rebuilt whenever the bands' structure may have changed:
    // the per-sample loop then makes no decision a band's settings already
    // made. sections >= 0: a plain Stereo band (no dynamics, no insert) of
    // that many sections; -1: everything else.
    struct Step {
        EqBand* band;
        std::int32_t index;
        std::int32_t sections;
    };

    struct Sample {
        double left, right;
    };

    // The main pass over a block as operations on interleaved frames:
    // packed runs of plain sections (consecutive bands merged), one-poles,
    // the mid/side steps around a Mid or Side band, dynamic bands (their
    // detector, envelope and filter in one pass per band, which redesigns
    // at the band's hold boundaries) and bands that keep the per-sample
    // path (a flagged insert).
    struct BlockOp {
        enum Kind : std::int32_t { kSections, kOnePole, kToMidSide, kFromMidSide, kDynamicBand, kPerSampleBand };
        Kind kind;
        EqPairHalves halves;
        std::int32_t first;  // section, one-pole or band index
        std::int32_t count;
    };

    // What a dynamic band's main pass changes besides its filter and
    // detector states, kept at the start of a block (with those states)
    // so that a block that ends non-finite can be run again sample by
    // sample.
    struct SavedDynamics {
        EqSectionCoefs sections[kMaxSections];
        double envelope, referenceLevel, dynamicGain, gainReduction, sectionGain;
        std::int32_t holdCounter;
    };

    // Longest run the block path takes at once: no clearing of subnormal
    // states falls inside one, and its input fits the look-ahead rings.
    static constexpr int kMaxRun = kFlushInterval;
    static_assert(kMaxRun <= kRingSize);

    void rebuildPlan();
    void rebuildBlockOps();
    void rebuildRunningStates();
    void addBlockOp(BlockOp::Kind kind, EqPairHalves halves, int first, int count);
    void runBlock(double* left, double* right, int count, bool flushFirst, const EqSidechainPairs& sidechains,
                  int firstSampleIndex);
    void runBlockOps(int count, const EqSidechainPairs& sidechains, int firstSampleIndex);
    void saveRunningState();
    void restoreRunningState();
    Sample runBand(int b, EqBand& band, double left, double right, const EqSidechainPairs& sidechains, int sampleIndex);
    double detectorInput(const EqBand& band, double left, double right, const EqSidechainPairs& sidechains,
                         int sampleIndex) const;
    void lookAheadPass(double left, double right);
    // The detector input of an External band on that bus for samples
    // firstSampleIndex.. of the run, made once per run however many bands
    // read it; nullptr for an own-signal band.
    const double* runKey(const EqBand& band, const EqSidechainPairs& sidechains, int firstSampleIndex, int count);
    void publishDynamicBands();
    void publishBand(std::size_t b);
    void publishStaticBands();
    void clearSubnormalStates();
    void recoverFromNonFinite();

    double sampleRate_ = 48000.0;
    std::array<EqBand, kBandCount> bands_{};
    EqBandInsert* insert_ = nullptr;
    std::array<bool, kBandCount> insertFlags_{};
    int lookAhead_ = 0;
    bool insertActive_ = false;
    std::array<double, kRingSize> ringLeft_{};
    std::array<double, kRingSize> ringRight_{};
    int ringPosition_ = 0;
    int samplesSinceFlush_ = 0;
    bool publish_ = true;
    EqLiveData* liveData_;

    std::array<Step, kBandCount> plan_{};
    int planSize_ = 0;
    // Enabled bands in order, with their published values as floats (a
    // band's values change only in its dynamics or at a reset).
    std::array<std::int32_t, kBandCount> enabled_{};
    int enabledCount_ = 0;
    std::array<float, kBandCount> gainReductionOut_{};
    std::array<float, kBandCount> referenceLevelOut_{};
    int samplesSinceStaticPublish_ = 0;
    bool planStale_ = true;

    std::array<BlockOp, 3 * kBandCount> blockOps_{};
    int blockOpCount_ = 0;
    std::array<EqPackedSection, kBandCount * kMaxSections> packedSections_{};
    int packedSectionCount_ = 0;
    std::array<EqPackedOnePole, kBandCount> packedOnePoles_{};
    int packedOnePoleCount_ = 0;
    // A band of the plan is flagged for the insert: the insert's applyBand
    // reads its state sample by sample, so such blocks stay per sample.
    bool insertInPlan_ = false;
    // Where the frame half a Left, Right, Mid or Side band leaves alone keeps
    // its (unused) state.
    EqSectionState idleSectionState_{};
    double idleOnePoleState_ = 0.0;
    alignas(16) std::array<double, 2 * kMaxRun> frames_{};
    alignas(32) std::array<double, kMaxRun> levels_{};  // a dynamic band's detector levels over a run
    std::array<std::array<double, kMaxRun>, kSidechainBusCount> keys_{};
    std::uint32_t keysMade_ = 0;  // bit per bus: keys_ holds this run's key
    // Every state the plan's filters and detectors run on, for the
    // clearing of subnormal states and the copy at the start of a block:
    // dense lists rather than walks over the bands, whose other fields
    // would come in from far memory.
    static constexpr int kMaxRunningStates = kBandCount * (2 * kMaxSections + 1);
    std::array<EqSectionState*, kMaxRunningStates> runningStates_{};
    int runningStateCount_ = 0;
    std::array<double*, 2 * kBandCount> runningOnePoles_{};
    int runningOnePoleCount_ = 0;
    std::array<std::int32_t, kBandCount> dynamicBands_{};
    int dynamicBandCount_ = 0;
    std::array<EqSectionState, kMaxRunningStates> savedStates_{};
    std::array<double, 2 * kBandCount> savedOnePoles_{};
    std::array<SavedDynamics, kBandCount> savedDynamics_{};
    int savedRingPosition_ = 0;
    int savedSamplesSinceFlush_ = 0;
    int savedSamplesSinceStaticPublish_ = 0;
};

}  // namespace CorvaneEQ
