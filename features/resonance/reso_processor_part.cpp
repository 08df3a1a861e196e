/*
 * Connects the detector to the parameters, the spectral stage and the meter registry.
 * parameterChanged keeps the normalised resonance values, beginBlock turns them into detector
 * slots, and processSpectrum runs the detector on a frame, which changes the gains and fills the
 * meter. The page finds that meter by instance id, so the registration is brought up to date at
 * construction, in prepare and in setActive.
 */
#include "features/resonance/reso_processor_part.h"

#include <algorithm>

#include "engine/spectral_stage.h"
#include "feature/processor_services.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"

namespace CorvaneEQ::Reso {

ProcessorPart::ProcessorPart(EqProcessorServices& services)
    : services_(&services), meter_(std::make_shared<ReductionMeter>()) {
    // The detector keeps a plain pointer; meter_ owns the object, so replacing meter_ would need
    // another setMeter.
    detector_.setMeter(meter_.get());
    if (EqSpectralStage* stage = services_->spectralStage()) stage->addContributor(this);
    followInstanceId();
}

ProcessorPart::~ProcessorPart() {
    if (registeredId_ != 0) ReductionMeterRegistry::instance().remove(registeredId_);
    // The stage was handed this object's address, so it must be withdrawn before the part is gone.
    if (EqSpectralStage* stage = services_->spectralStage()) stage->removeContributor(this);
}

// Keeps at most one registry entry for this part. A change from id 7 to 9 removes 7 and then adds
// the same meter under 9; a change to 0 only removes. registeredId_ names what was really added,
// so the destructor removes the right entry.
void ProcessorPart::followInstanceId() {
    const std::uint64_t id = services_->instanceId();
    if (id == registeredId_) return;
    ReductionMeterRegistry& registry = ReductionMeterRegistry::instance();
    if (registeredId_ != 0) registry.remove(registeredId_);
    registeredId_ = 0;
    if (id == 0) return;
    registry.add(id, meter_);
    registeredId_ = id;
}

void ProcessorPart::prepare(double sampleRate, std::int32_t) {
    followInstanceId();
    // Gives the page a rate before the first frame; processFrame stores the frame's own rate from
    // then on.
    meter_->sampleRate.store(sampleRate, std::memory_order_relaxed);
    detector_.reset();
}

// The argument is ignored: switching on and switching off both restart the envelopes, so no level
// from before the break carries over.
void ProcessorPart::setActive(bool) {
    followInstanceId();
    detector_.reset();
}

void ProcessorPart::parameterChanged(std::uint32_t id, float normalized) {
    if (id >= kGlobalBase && id < kGlobalBase + kGlobalCount) {
        globals_[id - kGlobalBase] = normalized;
        return;
    }
    // Checked before the unsigned subtraction below, which would wrap for smaller ids. Id 4019 has
    // offset 19, hence band 1, family 3 and index 1 * 6 + 3 = 9; the reserved families 6 to 15 are
    // dropped.
    if (id < kBandSlotBase || id >= kBandSlotBase + kBands * kBandSlotStride) return;
    const std::uint32_t band = (id - kBandSlotBase) / kBandSlotStride;
    const std::uint32_t family = (id - kBandSlotBase) % kBandSlotStride;
    if (family < static_cast<std::uint32_t>(kBandFamilies)) bands_[band * kBandFamilies + family] = normalized;
}

// Asks the services for the values, while activeByAppliedValues uses those delivered through
// parameterChanged. Neither looks at whether the band itself is enabled.
bool ProcessorPart::isActive() {
    if (mapping::toggleOn(services_->paramValue(kFullRangeId))) return true;
    for (int band = 0; band < kBands; ++band)
        if (mapping::toggleOn(services_->paramValue(bandId(band, kResoOn)))) return true;
    return false;
}

bool ProcessorPart::activeByAppliedValues() const {
    if (mapping::toggleOn(globalValue(kFullRangeId))) return true;
    for (int band = 0; band < kBands; ++band)
        if (mapping::toggleOn(bandValue(band, kResoOn))) return true;
    return false;
}

void ProcessorPart::beginBlock(const BlockContext&) {
    if (!activeByAppliedValues()) {
        // The values are cleared only on the change to inactive, not in every idle block.
        if (meter_->active.load(std::memory_order_relaxed)) {
            meter_->active.store(false, std::memory_order_relaxed);
            meter_->clearValues();
        }
        return;
    }
    configureSlots();
    // Stored on change only: the page reads the flag's line.
    if (!meter_->active.load(std::memory_order_relaxed)) meter_->active.store(true, std::memory_order_relaxed);
}

void ProcessorPart::configureSlots() noexcept {
    ResoSlot global;
    // On an LFE lane only the global slot is held off; band slots still act.
    global.active = mapping::toggleOn(globalValue(kFullRangeId)) && !services_->isLfeLane();
    global.bandMode = false;
    global.depthDb = depthDb(globalValue(kDepthId));
    global.sharpness = globalValue(kSharpnessId);
    global.selectivityDb = selectivityDb(globalValue(kSelectivityId));
    global.attackMs = attackMs(globalValue(kAttackId));
    global.releaseMs = releaseMs(globalValue(kReleaseId));
    // Limits that cross are used swapped.
    const double a = limitHz(globalValue(kLowLimitId));
    const double c = limitHz(globalValue(kHighLimitId));
    // slotWeight needs lowHz to be the smaller: limits of 5000 and 200 Hz become 200..5000, where
    // 1000 Hz weighs 1; unswapped it would weigh 0.
    global.lowHz = std::min(a, c);
    global.highHz = std::max(a, c);
    detector_.setSlot(0, global);

    for (int band = 0; band < kBands; ++band) {
        ResoSlot slot;
        slot.bandMode = true;
        const bool enabled =
            mapping::toggleOn(services_->paramValue(bandParamId(CorvaneEQ::kBandBase, band, kBandEnabled)));
        slot.active = mapping::toggleOn(bandValue(band, kResoOn)) && enabled;
        // An inactive slot keeps the ResoSlot defaults, which the detector never uses because it
        // skips such slots.
        if (slot.active) {
            // The band's own frequency and Q; its shape, gain and channel
            // mode play no part.
            slot.centreHz =
                mapping::frequencyHz(services_->paramValue(bandParamId(CorvaneEQ::kBandBase, band, kBandFreq)));
            slot.q = mapping::q(services_->paramValue(bandParamId(CorvaneEQ::kBandBase, band, kBandQ)));
            slot.depthDb = depthDb(bandValue(band, kResoDepth));
            slot.sharpness = bandValue(band, kResoSharpness);
            slot.selectivityDb = selectivityDb(bandValue(band, kResoSelectivity));
            slot.attackMs = attackMs(bandValue(band, kResoAttack));
            slot.releaseMs = releaseMs(bandValue(band, kResoRelease));
        }
        detector_.setSlot(band + 1, slot);
    }
    detector_.setDelta(mapping::toggleOn(globalValue(kDeltaId)));
}

void ProcessorPart::processSpectrum(const EqSpectralFrame& frame, double* gains) {
    detector_.processFrame(frame, gains);
}

}  // namespace CorvaneEQ::Reso
