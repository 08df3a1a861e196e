/*
 * Adds saturation to what each EQ band contributes, as an insert in the band engine. Parameter
 * changes only update the settings; beginBlock turns them into targets and a list of running
 * bands, and beginSample moves gain, mix and fade towards those targets. For each channel,
 * processBand computes the distortion and applyBand mixes it into the band's output, so
 * processBand has to come first. Switching a band or its type goes through the fade, while
 * starting or stopping the whole insert resets every band at once.
 */
#include "features/drive/drive_processor_part.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/band_engine.h"
#include "params/param_ids.h"

namespace CorvaneEQ {
namespace {

// Maps NaN and infinities to 0, which std::clamp alone would not do for NaN.
double unit(float v) { return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0; }

}  // namespace

// One loop per kind of parameter, so the list holds all the On switches first, then all types,
// amounts and mixes, rather than going band by band.
void declareDriveParams(ParamList& params) {
    auto title = [](int band, const char* family) { return "Band " + std::to_string(band + 1) + " " + family; };
    for (int b = 0; b < kDriveBands; ++b) {
        ParamDef& on = params.addToggle(driveParamId(b, kDriveOn), title(b, "Drive On"), false);
        // latencySamples depends on this switch, so it is marked as affecting latency and kept out
        // of automation.
        on.latencyRelevant = true;
        on.canAutomate = false;
    }
    for (int b = 0; b < kDriveBands; ++b)
        params.addList(driveParamId(b, kDriveType), title(b, "Drive Type"), {"Tape", "Tube", "Clip"}, 0);
    for (int b = 0; b < kDriveBands; ++b)
        params.addRange(driveParamId(b, kDriveAmount), title(b, "Drive"), "dB", 0.0, 24.0, 6.0, 1);
    for (int b = 0; b < kDriveBands; ++b)
        params.addRange(driveParamId(b, kDriveMix), title(b, "Drive Mix"), "%", 0.0, 100.0, 100.0, 0);
}

DriveProcessorPart::DriveProcessorPart(EqProcessorServices& services)
    : services_(&services), tables_(&driveHalfBandTables()), kernel_(driveSampleKernel()) {
    if (EqBandEngine* engine = services_->bandEngine()) {
        engine->setInsert(this);
        engine->setLookAhead(kDriveLookAhead);
    }
    // Gives the coefficients usable values before the first real prepare call.
    prepare(48000.0, 0);
}

DriveProcessorPart::~DriveProcessorPart() {
    // Detaches only while the engine still points at this part, so an insert set by another owner
    // is left alone. The flags are cleared before the pointer.
    if (EqBandEngine* engine = services_->bandEngine(); engine && engine->insert() == this) {
        engine->setInsertActive(false);
        for (int b = 0; b < kDriveBands; ++b) engine->setInsertFlag(b, false);
        engine->setInsert(nullptr);
    }
}

void DriveProcessorPart::prepare(double sampleRate, std::int32_t /*maxBlockSize*/) {
    const double fs = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    smoothingCoefficient_ = 1.0 - std::exp(-1.0 / (0.01 * fs));  // 10 ms
    // At 48 kHz a full fade takes 480 samples. The lower bound of 1 keeps the step from exceeding
    // a whole fade at very low rates.
    fadeStep_ = 1.0 / std::max(0.01 * fs, 1.0);
    dcCoefficient_ = std::exp(-10.0 * std::numbers::pi / fs);  // a 5 Hz DC blocker
    setActive(false);
}

// Clears the histories whichever way the state goes. With primed_ false, the next beginBlock jumps
// to the targets instead of gliding from old values.
void DriveProcessorPart::setActive(bool /*state*/) {
    for (DriveBandState& band : bands_) band.clearChannels();
    primed_ = false;
}

void DriveProcessorPart::parameterChanged(std::uint32_t id, float normalized) {
    if (id < kDriveFirstId || id > kDriveLastId) return;
    // The quotient by the stride is the band and the remainder is the parameter within it.
    const std::uint32_t offset = id - kDriveFirstId;
    DriveBandSettings& s = settings_[offset / kDriveStride];
    const double v = unit(normalized);
    switch (offset % kDriveStride) {
        case kDriveOn: s.on = v >= 0.5; break;
        // The normalized value rounds to the nearest of three entries: 0.2 gives 0 (Tape), 0.5
        // gives 1 (Tube) and 1.0 gives 2 (Clip).
        case kDriveType: s.type = std::clamp(static_cast<std::int32_t>(std::lround(2.0 * v)), 0, 2); break;
        case kDriveAmount: s.driveDb = 24.0 * v; break;
        case kDriveMix: s.mix = v; break;
        default: break;
    }
}

std::int32_t DriveProcessorPart::latencySamples() const {
    // Reads the parameter values rather than settings_, so the answer does not wait for
    // parameterChanged. One switched-on band is enough to report the look-ahead.
    if (services_->paramValue(kPhaseModeId) >= 0.5f) return 0;
    for (int b = 0; b < kDriveBands; ++b)
        if (services_->paramValue(driveParamId(b, kDriveOn)) >= 0.5f) return kDriveLookAhead;
    return 0;
}

void DriveProcessorPart::beginBlock(const BlockContext& context) {
    EqBandEngine* engine = services_->bandEngine();
    if (engine == nullptr) return;
    const bool anyOn = std::any_of(settings_.begin(), settings_.end(), [](const auto& s) { return s.on; });
    const bool now = anyOn && !context.linearPhase;

    // The whole insert starts and stops at once: the engine's delay comes
    // and goes with it, so there is nothing to fade against.
    if (now != insertActive_) {
        insertActive_ = now;
        for (int b = 0; b < kDriveBands; ++b) {
            DriveBandState& band = bands_[static_cast<std::size_t>(b)];
            band.fade = 0.0;
            band.clearChannels();
            if (band.active) {
                band.active = false;
                engine->setInsertFlag(b, false);
            }
        }
        engine->setInsertActive(now);
    }

    activeCount_ = 0;
    if (!insertActive_) {
        // No band runs, and every band's flag and fade went to 0 when the
        // insert stopped. What the loop below would keep up to date is
        // set afresh in the block where the insert starts again, before
        // anything reads it; a channel mode that changed meanwhile only
        // clears channels that are cleared again as their band starts.
        primed_ = true;
        return;
    }
    for (int b = 0; b < kDriveBands; ++b) {
        const DriveBandSettings& s = settings_[static_cast<std::size_t>(b)];
        DriveBandState& band = bands_[static_cast<std::size_t>(b)];
        band.wantOn = s.on;
        band.gainTarget = driveGain(s.driveDb);
        band.mixTarget = s.mix;
        // Compared with the shape actually in use, so a type changed and then changed back during
        // the fade-out cancels the switch.
        band.pending = s.type != band.channels[0].shape;

        // Another channel mode feeds the band's channels other signals.
        const float channelMode = services_->paramValue(bandParamId(kBandBase, b, kBandChannel));
        if (channelMode != band.lastChannelMode) {
            band.lastChannelMode = channelMode;
            band.clearChannels();
        }

        // A band switched off keeps running until its fade reaches 0, which is noticed at the
        // start of a block.
        const bool runs = insertActive_ && (band.wantOn || band.fade > 0.0);
        if (runs && !band.active) {
            // Starts from clean histories and a fade of 0, with gain and mix already at their
            // targets, so only the fade moves.
            band.clearChannels();
            band.gain = band.gainTarget;
            band.mix = band.mixTarget;
            band.fade = 0.0;
        }
        if (runs != band.active) {
            band.active = runs;
            engine->setInsertFlag(b, runs);
        }
        if (!runs) continue;
        // First block after a reset: the shaper, gain, mix and fade are set at once, with no ramp.
        if (!primed_) {
            if (band.pending) {
                for (DriveChannelState& c : band.channels) {
                    c.shape = s.type;
                    // F1 must belong to the new shaper, since the next sample subtracts it from
                    // that shaper's antiderivative.
                    c.F1 = driveAntiderivative(s.type, c.x1);
                    c.dcX1 = c.dcY1 = 0.0;
                }
                band.pending = false;
            }
            band.gain = band.gainTarget;
            band.mix = band.mixTarget;
            band.fade = band.wantOn ? 1.0 : 0.0;
        }
        band.type = s.type;
        activeList_[static_cast<std::size_t>(activeCount_++)] = b;
    }
    primed_ = true;
}

void DriveProcessorPart::beginSample() {
    for (std::int32_t i = 0; i < activeCount_; ++i) {
        DriveBandState& band = bands_[static_cast<std::size_t>(activeList_[static_cast<std::size_t>(i)])];
        // One-pole smoothing: after 10 ms about 63 percent of the distance to the target is
        // covered.
        band.gain += (band.gainTarget - band.gain) * smoothingCoefficient_;
        band.mix += (band.mixTarget - band.mix) * smoothingCoefficient_;
        // A pending type change pulls the fade down even while the band is on. Once the shape is
        // swapped at 0 the fade rises again, so a full change takes about 20 ms.
        const double step = band.wantOn && !band.pending ? fadeStep_ : -fadeStep_;
        band.fade = std::clamp(band.fade + step, 0.0, 1.0);
        if (band.pending && band.fade <= 0.0) {
            // F1 follows the new shaper, so its first difference quotient
            // does not jump.
            for (DriveChannelState& c : band.channels) {
                if (c.shape == band.type) continue;
                c.shape = band.type;
                c.F1 = driveAntiderivative(band.type, c.x1);
                c.dcX1 = c.dcY1 = 0.0;
            }
            band.pending = false;
        }
    }
}

void DriveProcessorPart::processBand(std::int32_t b, std::int32_t channel, double input, double output) {
    if (b < 0 || b >= kDriveBands) return;
    DriveBandState& band = bands_[static_cast<std::size_t>(b)];
    const std::size_t c = static_cast<std::size_t>(channel & 1);
    // The shaper is fed only the band's contribution: input 1.0 and output 1.5 drive it with 0.5.
    // The result waits in wet for applyBand.
    band.wet[c] = kernel_(band.channels[c], *tables_, output - input, band.gain, dcCoefficient_);
}

double DriveProcessorPart::applyBand(std::int32_t b, std::int32_t channel, double /*input*/, double output) {
    if (b < 0 || b >= kDriveBands) return output;
    const DriveBandState& band = bands_[static_cast<std::size_t>(b)];
    // With fade 0.5, mix 0.8 and wet 0.1 this adds 0.04; at fade 0 the output passes unchanged.
    return output + band.fade * band.mix * band.wet[static_cast<std::size_t>(channel & 1)];
}

}  // namespace CorvaneEQ
