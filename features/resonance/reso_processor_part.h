#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/spectral_contributor.h"
#include "feature/processor_feature.h"
#include "features/resonance/reduction_meter.h"
#include "features/resonance/reso_detector.h"
#include "features/resonance/reso_params.h"

namespace CorvaneEQ {
class EqProcessorServices;
}

namespace CorvaneEQ::Reso {

// The resonance suppression of one processing path (the processor's own,
// or a surround lane): a contributor to the path's spectral stage that
// multiplies the detector's gains into the stage's, once per hop.
//
// Threads: made, prepared, activated and destroyed on the host's main
// thread; parameterChanged there or on the audio thread; beginBlock,
// isActive and processSpectrum on the audio thread, without locks. The
// meter registry is touched only on the main thread.
class ProcessorPart final : public EqProcessorFeature, public EqSpectralContributor {
public:
    // Joins the path's spectral stage; the processor's own path (instance
    // id not 0) also publishes its meter in the registry.
    explicit ProcessorPart(EqProcessorServices& services);
    // Leaves the registry and the stage's contributor list: parts may be
    // made again while the stage lives on.
    ~ProcessorPart() override;
    ProcessorPart(const ProcessorPart&) = delete;
    ProcessorPart& operator=(const ProcessorPart&) = delete;

    void prepare(double sampleRate, std::int32_t maxBlockSize) override;
    void setActive(bool state) override;
    void parameterChanged(std::uint32_t id, float normalized) override;
    // Configures the 25 slots from the stored values.
    void beginBlock(const BlockContext& context) override;

    // "Resonance Full Range" or some band's resonance toggle is on, as the
    // path's values read now: so the latency a host reads counts the stage
    // as soon as a toggle is stored, before the first block.
    bool isActive() override;
    void processSpectrum(const EqSpectralFrame& frame, double* gains) override;

    const std::shared_ptr<ReductionMeter>& meter() const { return meter_; }
    const ResoDetector& detector() const { return detector_; }

private:
    float globalValue(std::uint32_t id) const { return globals_[id - kGlobalBase]; }
    float bandValue(int band, int family) const {
        return bands_[static_cast<std::size_t>(band * kBandFamilies + family)];
    }
    // isActive from the values parameterChanged has applied, which on the
    // audio thread at a block start are the table's: the block start asks
    // it without 25 calls through the services.
    bool activeByAppliedValues() const;
    void configureSlots() noexcept;
    // The registry entry follows the processor's instance id, which a
    // processor initialised again after terminate changes.
    void followInstanceId();

    EqProcessorServices* services_;
    std::shared_ptr<ReductionMeter> meter_;
    ResoDetector detector_;
    std::array<float, kGlobalCount> globals_{};
    std::array<float, kBands * kBandFamilies> bands_{};
    // The id the meter is registered under; 0 for none.
    std::uint64_t registeredId_ = 0;
};

}  // namespace CorvaneEQ::Reso
