#pragma once

#include <array>
#include <cstdint>

#include "engine/band_insert.h"
#include "feature/param_def.h"
#include "feature/processor_feature.h"
#include "feature/processor_services.h"
#include "features/drive/drive_channel.h"

// Drive's processor part: saturates what each driven band adds to the
// signal, as the natural-phase band engine's insert. The engine computes
// the distortion in its look-ahead pass over the undelayed input and adds
// it back in its main pass, 36 samples later, which hides the oversampling
// delay; the part reports those 36 samples as latency.
namespace CorvaneEQ {

inline constexpr std::uint32_t kDriveFirstId = 5000;
inline constexpr std::uint32_t kDriveLastId = 5383;
inline constexpr int kDriveBands = 24;
inline constexpr int kDriveStride = 16;
inline constexpr int kDriveLookAhead = 36;

// k of a drive parameter (id 5000 + 16 * band + k).
enum DriveParam : int { kDriveOn = 0, kDriveType = 1, kDriveAmount = 2, kDriveMix = 3 };

constexpr std::uint32_t driveParamId(int band, int k) {
    return kDriveFirstId + static_cast<std::uint32_t>(kDriveStride * band + k);
}

// The 96 parameters, family by family.
void declareDriveParams(ParamList& params);

struct DriveBandSettings {
    bool on = false;
    std::int32_t type = kDriveTape;
    double driveDb = 6.0;
    double mix = 1.0;
};

struct DriveBandState {
    std::array<DriveChannelState, 2> channels{};
    std::array<double, 2> wet{};  // the last distortion sample per channel
    bool active = false;          // the engine's insert flag for the band
    bool wantOn = false;
    bool pending = false;  // a shaper change waits for the fade to reach 0
    std::int32_t type = kDriveTape;
    double gain = 1.0;
    double gainTarget = 1.0;
    double mix = 1.0;
    double mixTarget = 1.0;
    double fade = 0.0;
    float lastChannelMode = -1.0f;

    void clearChannels() {
        channels[0].clear();
        channels[1].clear();
        wet = {};
    }
};

class DriveProcessorPart final : public EqProcessorFeature, public EqBandInsert {
public:
    // Becomes the insert of the services' band engine, with its look-ahead.
    explicit DriveProcessorPart(EqProcessorServices& services);
    ~DriveProcessorPart() override;
    DriveProcessorPart(const DriveProcessorPart&) = delete;
    DriveProcessorPart& operator=(const DriveProcessorPart&) = delete;

    void prepare(double sampleRate, std::int32_t maxBlockSize) override;
    void setActive(bool state) override;
    void parameterChanged(std::uint32_t id, float normalized) override;
    // Read from the value table (host's thread) rather than the settings
    // the audio thread writes.
    std::int32_t latencySamples() const override;
    void beginBlock(const BlockContext& context) override;

    void beginSample() override;
    void processBand(std::int32_t band, std::int32_t channel, double input, double output) override;
    double applyBand(std::int32_t band, std::int32_t channel, double input, double output) override;

    const DriveBandSettings& settings(int band) const { return settings_[static_cast<std::size_t>(band)]; }
    const DriveBandState& bandState(int band) const { return bands_[static_cast<std::size_t>(band)]; }

private:
    EqProcessorServices* services_;
    const DriveHalfBandTables* tables_;
    DriveSampleKernel kernel_;
    std::array<DriveBandSettings, kDriveBands> settings_{};
    std::array<DriveBandState, kDriveBands> bands_{};
    std::array<std::int32_t, kDriveBands> activeList_{};
    std::int32_t activeCount_ = 0;
    bool insertActive_ = false;
    bool primed_ = false;
    double smoothingCoefficient_ = 0.0;
    double fadeStep_ = 0.0;
    double dcCoefficient_ = 0.0;
};

}  // namespace CorvaneEQ
