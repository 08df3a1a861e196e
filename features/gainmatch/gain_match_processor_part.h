#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "feature/param_def.h"
#include "feature/processor_feature.h"
#include "feature/processor_services.h"
#include "features/gainmatch/gain_match_registry.h"
#include "features/gainmatch/k_weighting.h"
#include "features/gainmatch/loudness_estimate.h"

// Gain match's processor part, at the very end of the chain: the host
// bypass (a 20 ms crossfade to the dry input delayed by the reported
// latency, so that both line up) and the loudness match of the processed
// output to that dry input. On a surround lane it follows the main path's
// state and adds its measurement to the main path's.
namespace CorvaneEQ {

inline constexpr std::uint32_t kBypassId = 1500;
inline constexpr std::uint32_t kGainMatchId = 1501;

void declareGainMatchParams(ParamList& params);

class GainMatchProcessorPart final : public EqProcessorFeature {
public:
    static constexpr int kRingSize = 65536;
    static constexpr std::int32_t kMaxDelay = kRingSize - 1;

    explicit GainMatchProcessorPart(EqProcessorServices& services);
    ~GainMatchProcessorPart() override;
    GainMatchProcessorPart(const GainMatchProcessorPart&) = delete;
    GainMatchProcessorPart& operator=(const GainMatchProcessorPart&) = delete;

    std::uint32_t stageMask() const override;
    void prepare(double sampleRate, std::int32_t maxBlockSize) override;
    void setActive(bool active) override;
    void parameterChanged(std::uint32_t id, float normalized) override;
    void beginBlock(const BlockContext& context) override;
    void processSample(std::uint32_t stage, double& left, double& right, std::int32_t sampleIndex) override;
    void processStage(std::uint32_t stage, double* left, double* right, std::int32_t firstIndex,
                      std::int32_t count) override;
    void endBlock(const BlockContext& context) override;

    const std::shared_ptr<GainMatchShared>& shared() const { return shared_; }
    double mix() const { return mix_; }
    double gain() const { return gain_; }
    const LoudnessEstimate& estimate() const { return estimate_; }

private:
    // What the main path tells its lanes at each block start.
    struct LaneSnapshot {
        bool bypassOn = false;
        bool gainMatchOn = false;
        bool measuring = false;
        bool warm = false;
        double mix = 0.0;
        double gain = 1.0;
        double target = 1.0;
        std::int64_t fastAdaptSamples = 0;
        std::int32_t delay = 0;
        std::uint64_t blockCounter = 0;
    };

    void reset();
    void clearFilters();
    bool onLane() const { return mainPart_ != nullptr; }
    // The block estimate; a block whose sums are not finite is skipped and
    // the filters it went through start again from silence.
    void runEstimate(std::int64_t n, double drySum, double wetSum);
    void publish();

    EqProcessorServices* services_;
    std::unique_ptr<float[]> dryLeft_;
    std::unique_ptr<float[]> dryRight_;
    std::int32_t writeIndex_ = 0;
    std::int32_t delay_ = 0;
    double sampleRate_ = 48000.0;
    // Dry left, dry right, processed left, processed right.
    std::array<KWeighting, 4> kFilters_{};
    bool bypassOn_ = false;
    bool gainMatchOn_ = false;
    bool measuring_ = false;
    double rampStep_ = 0.0;
    double smoothCoef_ = 0.0;
    double mix_ = 0.0;  // 0 processed, 1 dry
    double gain_ = 1.0;
    LoudnessEstimate estimate_{};
    double drySum_ = 0.0;
    double wetSum_ = 0.0;
    std::shared_ptr<GainMatchShared> shared_;
    const float* inputLeft_ = nullptr;
    const float* inputRight_ = nullptr;
    GainMatchProcessorPart* mainPart_ = nullptr;
    double laneWeight_ = 1.0;
    bool surround_ = false;
    LaneSnapshot snapshot_{};
    std::uint64_t lastSeenCounter_ = 0;
    std::int64_t pendingSamples_ = 0;
    double laneDrySum_ = 0.0;
    double laneWetSum_ = 0.0;
};

}  // namespace CorvaneEQ
