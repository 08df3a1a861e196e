#include "features/resonance/reso_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "features/resonance/reduction_meter.h"

namespace CorvaneEQ::Reso {

namespace {

// The soft knee of the excess: 0 up to -1 dB, a parabola to +1 dB, then
// the excess itself, so the attenuation sets in without a corner.
inline double knee(double v) {
    if (v <= -1.0) return 0.0;
    if (v < 1.0) return (v + 1.0) * (v + 1.0) * 0.25;
    return v;
}

constexpr double kLn10Over20 = std::numbers::ln10 / 20.0;

}  // namespace

ResoDetector::ResoDetector()
    : smoothed_(kBins, -120.0),
      powers_(kBins, 0.0),
      prefix_(kBins + 1, 0.0),
      baseline1_(kBins, 0.0),
      baseline2_(kBins, 0.0),
      clipped_(kBins, 0.0),
      excess_(kBins, 0.0),
      gains_(kBins, 1.0) {
    for (SlotState& state : states_) state.envelope.assign(kBins, -120.0);
}

void ResoDetector::setSlot(int index, const ResoSlot& slot) noexcept {
    if (index < 0 || index >= kSlotCount) return;
    const auto i = static_cast<std::size_t>(index);
    if (slot.active && !slots_[i].active) states_[i].reset = true;
    slots_[i] = slot;
}

void ResoDetector::reset() noexcept {
    for (SlotState& state : states_) state.reset = true;
    std::fill(gains_.begin(), gains_.end(), 1.0);
    if (meter_ != nullptr) meter_->clearValues();
}

void ResoDetector::processFrame(const EqSpectralFrame& frame, double* gains) noexcept {
    const int n = std::min(frame.binCount, kBins);
    if (n <= 0) return;
    const double binWidth = frame.fftSize > 0 ? frame.sampleRate / frame.fftSize : 0.0;

    // A frame without spectra reads as silence.
    const bool spectra = frame.left != nullptr && frame.right != nullptr;
    auto magnitude = frame.binMagnitude != nullptr ? frame.binMagnitude : &spectralBinMagnitude;
    for (int j = 0; j < n; ++j) {
        const double m = spectra ? magnitude(frame, j) : 0.0;
        powers_[static_cast<std::size_t>(j)] = m * m;
    }
    // A three-bin smoothing with the edges mirrored.
    for (int j = 0; j < n; ++j) {
        const int below = j > 0 ? j - 1 : std::min(1, n - 1);
        const int above = j < n - 1 ? j + 1 : std::max(n - 2, 0);
        const double p = 0.25 * powers_[static_cast<std::size_t>(below)] + 0.5 * powers_[static_cast<std::size_t>(j)] +
                         0.25 * powers_[static_cast<std::size_t>(above)];
        smoothed_[static_cast<std::size_t>(j)] = 10.0 * std::log10(std::max(p, 1e-16));
    }

    std::fill(gains_.begin(), gains_.begin() + n, 1.0);
    for (int s = 0; s < kSlotCount; ++s) {
        const auto i = static_cast<std::size_t>(s);
        if (slots_[i].active) updateSlot(slots_[i], states_[i], n, binWidth, frame.frameRate);
    }

    if (gains != nullptr) {
        if (delta_)
            for (int j = 0; j < n; ++j) gains[j] *= 1.0 - gains_[static_cast<std::size_t>(j)];
        else
            for (int j = 0; j < n; ++j) gains[j] *= gains_[static_cast<std::size_t>(j)];
    }

    // The meter shows the suppression itself, also in delta.
    if (meter_ != nullptr) {
        meter_->sampleRate.store(frame.sampleRate, std::memory_order_relaxed);
        for (int j = 0; j < n; ++j) {
            const double db = -20.0 * std::log10(std::max(gains_[static_cast<std::size_t>(j)], 1e-6));
            meter_->reductionDb[static_cast<std::size_t>(j)].store(static_cast<float>(db), std::memory_order_relaxed);
        }
    }
}

void ResoDetector::updateSlot(const ResoSlot& slot, SlotState& state, int n, double binWidth,
                              double frameRate) noexcept {
    const double rate = std::max(frameRate, 1.0);
    const double ca = std::exp(-1.0 / (std::max(slot.attackMs, 0.1) * 0.001 * rate));
    const double cr = std::exp(-1.0 / (std::max(slot.releaseMs, 0.1) * 0.001 * rate));

    double* e = state.envelope.data();
    const double* s = smoothed_.data();
    if (state.reset) {
        std::copy(s, s + n, e);
        state.reset = false;
    } else {
        for (int j = 0; j < n; ++j) e[j] = s[j] + (e[j] - s[j]) * (s[j] > e[j] ? ca : cr);
    }

    // Sharpness 0: a gap of 1/3 octave either side and windows reaching
    // 1.5 octaves; sharpness 1: 1/24 octave and 1/4 octave.
    const double sharp = slot.sharpness < 0.0 ? 0.0 : std::min(slot.sharpness, 1.0);
    const double w1 = std::exp2(-1.585 - 3.0 * sharp);
    const double w2 = std::exp2(0.585 - 2.585 * sharp);
    const double sel = std::max(slot.selectivityDb, 0.0);

    // The clipped envelope keeps the peaks from raising the baseline that
    // measures them.
    octaveBaseline(e, n, w1, w2, prefix_.data(), baseline1_.data());
    for (int j = 0; j < n; ++j) clipped_[static_cast<std::size_t>(j)] = std::min(e[j], baseline1_[static_cast<std::size_t>(j)] + sel);
    octaveBaseline(clipped_.data(), n, w1, w2, prefix_.data(), baseline2_.data());

    const double depth = std::max(slot.depthDb, 0.0);
    if (depth <= 0.0) return;
    double* x = excess_.data();
    for (int j = 0; j < n; ++j) x[j] = std::min(knee(e[j] - baseline2_[static_cast<std::size_t>(j)] - sel), depth);

    // A bin is attenuated by at least half of what its neighbours are, so a
    // peak between two bins goes down whole. Bin 0 never is.
    double* g = gains_.data();
    for (int j = 1; j < n; ++j) {
        const double below = x[j - 1];
        const double above = j < n - 1 ? x[j + 1] : x[j];
        const double r = std::max(x[j], 0.5 * std::max(below, above));
        if (r <= 0.0) continue;
        const double f = j * binWidth;
        if (!(f > 0.0)) continue;
        const double w = slotWeight(slot, f);
        if (w <= 0.0) continue;
        g[j] *= std::exp(-r * w * kLn10Over20);
    }
}

void octaveBaseline(const double* a, int n, double w1, double w2, double* prefix, double* out) noexcept {
    prefix[0] = 0.0;
    for (int k = 0; k < n; ++k) prefix[k + 1] = prefix[k] + a[k];
    const double innerDown = std::exp2(-w1), outerDown = std::exp2(-w2);
    const double innerUp = std::exp2(w1), outerUp = std::exp2(w2);
    for (int i = 0; i < n; ++i) {
        const double bin = i;
        const int loInner = std::min(static_cast<int>(std::floor(bin * innerDown)), i - 1);
        const int hiInner = std::max(static_cast<int>(std::ceil(bin * innerUp)), i + 1);
        if (i < 1 || loInner < 1 || hiInner > n - 1) {
            out[i] = a[i];
            continue;
        }
        const int loOuter = std::min(std::max(static_cast<int>(std::ceil(bin * outerDown)), 1), loInner);
        // Bounded by n - 1 before the conversion: i * 2^w2 may pass it far.
        const int hiOuter = std::max(static_cast<int>(std::min(std::floor(bin * outerUp), double(n - 1))), hiInner);
        const double upper = (prefix[hiOuter + 1] - prefix[hiInner]) / (hiOuter - hiInner + 1);
        const double lower = (prefix[loInner + 1] - prefix[loOuter]) / (loInner - loOuter + 1);
        out[i] = 0.5 * (upper + lower);
    }
}

double slotWeight(const ResoSlot& slot, double f) noexcept {
    if (slot.bandMode) {
        if (!(slot.centreHz > 0.0) || !(slot.q > 0.0)) return 0.0;
        const double d = std::abs(std::log(f / slot.centreHz));
        if (2.0 * slot.q * d >= 1.0) return 0.0;
        return 0.5 * (1.0 + std::cos(2.0 * std::numbers::pi * slot.q * d));
    }
    if (f >= slot.lowHz && f <= slot.highHz) return 1.0;
    const double ratio = f < slot.lowHz ? slot.lowHz / f : f / slot.highHz;
    const double h = std::log2(ratio);
    if (h <= 0.0) return 1.0;
    if (h >= 1.0 / 3.0) return 0.0;
    return 0.5 * (1.0 + std::cos(3.0 * std::numbers::pi * h));
}

}  // namespace CorvaneEQ::Reso
