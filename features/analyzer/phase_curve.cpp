/*
 * Computes phase and group delay of the whole equaliser from parameter values alone, without
 * running audio. Parameters become a snapshot of designed bands, the enabled ones are multiplied
 * into a left and a right response, and the delay comes from the phase difference between two
 * nearby frequencies. phaseCurveJson repeats this over a frequency grid and packs the points for
 * the page.
 */
#include "features/analyzer/phase_curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/curve_points.h"
#include "engine/band_design.h"
#include "engine/band_response.h"
#include "engine/limits.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"

namespace CorvaneEQ {

namespace {

constexpr int kMinPoints = 16;
constexpr int kMaxPoints = 1024;

// Only the enabled bands, so that each point walks no more than it must.
std::vector<const EqBand*> enabledBands(const std::vector<EqBand>& bands) {
    // These pointers refer into the caller's vector, which must stay alive and unresized while
    // they are used.
    std::vector<const EqBand*> out;
    for (const EqBand& band : bands)
        if (band.enabled) out.push_back(&band);
    return out;
}

StereoResponse responseOf(const std::vector<const EqBand*>& bands, double f, double sampleRate) {
    StereoResponse r;
    // Bands apply in index order, which matters once left or right bands mix with mid or side
    // ones.
    for (const EqBand* band : bands) {
        const std::complex<double> h = bandResponse(*band, f, sampleRate);
        switch (band->channelMode) {
            case kChannelLeft: r.left *= h; break;
            case kChannelRight: r.right *= h; break;
            case kChannelMid:
            case kChannelSide: {
                // Left and right are turned into mid and side, one is scaled, and both are turned
                // back. With left 2, right 1 and a side band of 3, mid is 1.5 and side goes from
                // 0.5 to 1.5, giving left 3 and right 0.
                std::complex<double> mid = 0.5 * (r.left + r.right);
                std::complex<double> side = 0.5 * (r.left - r.right);
                (band->channelMode == kChannelMid ? mid : side) *= h;
                r.left = mid + side;
                r.right = mid - side;
                break;
            }
            default:
                r.left *= h;
                r.right *= h;
                break;
        }
    }
    return r;
}

ResponseWithDelay withDelay(const std::vector<const EqBand*>& bands, double f, double sampleRate) {
    // The step is a ten-thousandth of the frequency, but at least 0.001 Hz, which takes over below
    // 10 Hz. At 1000 Hz the two probes lie at 999.9 and 1000.1.
    const double d = std::max(f * 1e-4, 0.001);
    const double high = f + d;
    const double low = std::max(f - d, 0.001);
    const StereoResponse h = responseOf(bands, high, sampleRate);
    const StereoResponse l = responseOf(bands, low, sampleRate);
    // Uses the real distance between the probes, because the floor on the lower one can make it
    // less than twice the step.
    const double dw = 2.0 * std::numbers::pi * (high - low);
    ResponseWithDelay out;
    // The argument of the product, so the phase step never wraps across pi.
    out.delayLeft = -std::arg(h.left * std::conj(l.left)) / dw;
    // Delay is the negative slope of phase, in seconds: a fall of 0.01257 rad across 0.2 Hz gives
    // about 0.01 s.
    out.delayRight = -std::arg(h.right * std::conj(l.right)) / dw;
    out.response = responseOf(bands, f, sampleRate);
    return out;
}

// The result stays within -180 to 180 degrees and is not unwrapped, so neighbouring points may
// jump by a full turn.
double degrees(std::complex<double> h) { return std::atan2(h.imag(), h.real()) * 180.0 / std::numbers::pi; }

}  // namespace

std::vector<EqBand> bandSnapshotFromParams(const ParamGetter& getter, double sampleRate) {
    std::vector<EqBand> bands(kBandCount);
    for (int b = 0; b < kBandCount; ++b) {
        EqBand& band = bands[static_cast<std::size_t>(b)];
        auto value = [&](int k) { return getter(bandParamId(kBandBase, b, k)); };
        band.enabled = mapping::toggleOn(value(kBandEnabled));
        // A disabled band is left undesigned; enabledBands drops it before anything reads its
        // filter.
        if (!band.enabled) continue;
        band.channelMode = mapping::listIndex(value(kBandChannel), kChannelModeCount);
        configureBand(band, mapping::listIndex(value(kBandShape), kShapeCount), mapping::frequencyHz(value(kBandFreq)),
                      mapping::gainDb(value(kBandGain)), mapping::q(value(kBandQ)),
                      mapping::listIndex(value(kBandSlope), kSlopeCount), sampleRate);
    }
    return bands;
}

StereoResponse bandSetResponse(const std::vector<EqBand>& bands, double frequency, double sampleRate) {
    return responseOf(enabledBands(bands), frequency, sampleRate);
}

ResponseWithDelay responseWithGroupDelay(const std::vector<EqBand>& bands, double frequency, double sampleRate) {
    return withDelay(enabledBands(bands), frequency, sampleRate);
}

nlohmann::json phaseCurveJson(const ParamGetter& getter, double sampleRate, int points) {
    const int n = std::clamp(points, kMinPoints, kMaxPoints);
    const bool linear = mapping::phaseLinear(getter(kPhaseModeId));
    const std::vector<EqBand> bands = bandSnapshotFromParams(getter, sampleRate);
    // Filtered once for the whole curve; responseWithGroupDelay would build this list again at
    // each point.
    const std::vector<const EqBand*> active = enabledBands(bands);
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < n; ++i) {
        const double f = curveFrequency(i, n);
        double phaseL = 0.0, phaseR = 0.0, gdL = 0.0, gdR = 0.0;
        // In linear mode, or close to half the sample rate, the point keeps its zeros. At 48000 Hz
        // the limit is 23976 Hz, which leaves room for the upper probe below 24000.
        if (!linear && f < 0.4995 * sampleRate) {
            const ResponseWithDelay r = withDelay(active, f, sampleRate);
            phaseL = degrees(r.response.left);
            phaseR = degrees(r.response.right);
            // Seconds become milliseconds.
            gdL = r.delayLeft * 1000.0;
            gdR = r.delayRight * 1000.0;
        }
        list.push_back({{"freqHz", f}, {"phaseL", phaseL}, {"phaseR", phaseR}, {"gdL", gdL}, {"gdR", gdR}});
    }
    return {{"available", true}, {"sampleRate", sampleRate}, {"linear", linear}, {"points", std::move(list)}};
}

}  // namespace CorvaneEQ
