#include "features/resonance/reso_detector.h"

#include <algorithm>
#include <array>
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

// 1 / k for the window lengths k = 1..513, so that a window's mean is a
// product, as exact as the quotient.
const std::array<double, kDetectorBins + 1> kInverse = [] {
    std::array<double, kDetectorBins + 1> inverse{};
    for (int k = 1; k <= kDetectorBins; ++k) inverse[static_cast<std::size_t>(k)] = 1.0 / k;
    return inverse;
}();

// The bins weighed by a slot lie within these frequencies: a band slot's
// raised cosine reaches 0 at e^(1 / (2q)) either side of its centre, the
// global slot's taper a third of an octave outside its limits.
void slotReachHz(const ResoSlot& slot, double& lowHz, double& highHz) {
    if (slot.bandMode) {
        const double span = std::exp(0.5 / slot.q);
        lowHz = slot.centreHz / span;
        highHz = slot.centreHz * span;
    } else {
        lowHz = std::min(slot.lowHz, slot.highHz) / std::exp2(1.0 / 3.0);
        highHz = std::max(slot.lowHz, slot.highHz) * std::exp2(1.0 / 3.0);
    }
}

// f / binWidth as a bin index limited to 0..n, with NaN as `fallback`.
int binAt(double f, double binWidth, int n, int fallback) {
    const double bin = f / binWidth;
    if (!(bin == bin)) return fallback;
    return static_cast<int>(std::clamp(bin, 0.0, static_cast<double>(n)));
}

bool sameReach(const ResoSlot& a, const ResoSlot& b) {
    return a.bandMode == b.bandMode && a.centreHz == b.centreHz && a.q == b.q && a.lowHz == b.lowHz &&
           a.highHz == b.highHz;
}

}  // namespace

void OctaveWindows::build(int bins, double w1, double w2) noexcept {
    n = std::clamp(bins, 0, kDetectorBins);
    const double innerDown = std::exp2(-w1), outerDown = std::exp2(-w2);
    const double innerUp = std::exp2(w1), outerUp = std::exp2(w2);
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const double bin = i;
        const int lowInner = std::min(static_cast<int>(std::floor(bin * innerDown)), i - 1);
        const int highInner = std::max(static_cast<int>(std::ceil(bin * innerUp)), i + 1);
        own[at] = i < 1 || lowInner < 1 || highInner > n - 1;
        if (own[at]) {
            loOuter[at] = loInner[at] = hiInner[at] = hiOuter[at] = static_cast<std::int16_t>(i);
            continue;
        }
        loInner[at] = static_cast<std::int16_t>(lowInner);
        hiInner[at] = static_cast<std::int16_t>(highInner);
        loOuter[at] =
            static_cast<std::int16_t>(std::min(std::max(static_cast<int>(std::ceil(bin * outerDown)), 1), lowInner));
        // Bounded by n - 1 before the conversion: i * 2^w2 may pass it far.
        hiOuter[at] = static_cast<std::int16_t>(
            std::max(static_cast<int>(std::min(std::floor(bin * outerUp), double(n - 1))), highInner));
    }
}

void OctaveWindows::reach(int from, int to, int& first, int& last) const noexcept {
    first = n;
    last = -1;
    for (int i = std::max(from, 0); i <= std::min(to, n - 1); ++i) {
        first = std::min(first, static_cast<int>(loOuter[static_cast<std::size_t>(i)]));
        last = std::max(last, static_cast<int>(hiOuter[static_cast<std::size_t>(i)]));
    }
}

ResoDetector::ResoDetector()
    : states_(kSlotCount),
      smoothed_(kBins, -120.0),
      powers_(kBins, 0.0),
      prefix_(kBins + 1, 0.0),
      baseline1_(kBins, 0.0),
      baseline2_(kBins, 0.0),
      clipped_(kBins, 0.0),
      excess_(kBins, 0.0),
      reductionDb_(kBins, 0.0),
      gains_(kBins, 1.0) {
    for (SlotState& state : states_) {
        state.envelope.assign(kBins, -120.0);
        state.weights.assign(kBins, 0.0);
    }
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
    // A three-bin smoothing with the edges mirrored; its logarithm, taken
    // once here, serves every slot.
    for (int j = 0; j < n; ++j) {
        const int below = j > 0 ? j - 1 : std::min(1, n - 1);
        const int above = j < n - 1 ? j + 1 : std::max(n - 2, 0);
        const double p = 0.25 * powers_[static_cast<std::size_t>(below)] + 0.5 * powers_[static_cast<std::size_t>(j)] +
                         0.25 * powers_[static_cast<std::size_t>(above)];
        smoothed_[static_cast<std::size_t>(j)] = 10.0 * std::log10(std::max(p, 1e-16));
    }

    double* reduction = reductionDb_.data();
    std::fill(reduction, reduction + n, 0.0);
    for (int s = 0; s < kSlotCount; ++s) {
        const auto i = static_cast<std::size_t>(s);
        if (slots_[i].active) updateSlot(slots_[i], states_[i], n, binWidth, frame.frameRate);
    }
    double* g = gains_.data();
    for (int j = 0; j < n; ++j) g[j] = reduction[j] > 0.0 ? std::exp(-reduction[j] * kLn10Over20) : 1.0;

    if (gains != nullptr) {
        if (delta_)
            for (int j = 0; j < n; ++j) gains[j] *= 1.0 - g[j];
        else
            for (int j = 0; j < n; ++j) gains[j] *= g[j];
    }

    // The meter shows the suppression itself, also in delta, down to a G
    // of 1e-6.
    if (meter_ != nullptr) {
        meter_->sampleRate.store(frame.sampleRate, std::memory_order_relaxed);
        for (int j = 0; j < n; ++j)
            meter_->reductionDb[static_cast<std::size_t>(j)].store(static_cast<float>(std::min(reduction[j], 120.0)),
                                                                   std::memory_order_relaxed);
    }
}

void ResoDetector::updateWindows(const ResoSlot& slot, SlotState& state, int n) noexcept {
    // Sharpness 0: a gap of 1/3 octave either side and windows reaching
    // 1.5 octaves; sharpness 1: 1/24 octave and 1/4 octave.
    const double sharp = slot.sharpness < 0.0 ? 0.0 : std::min(slot.sharpness, 1.0);
    if (sharp == state.sharpness && n == state.windows.n) return;
    state.sharpness = sharp;
    state.windows.build(n, std::exp2(-1.585 - 3.0 * sharp), std::exp2(0.585 - 2.585 * sharp));
}

void ResoDetector::updateWeights(const ResoSlot& slot, SlotState& state, int n, double binWidth) noexcept {
    if (n == state.bins && binWidth == state.binWidth && sameReach(slot, state.reach)) return;
    state.bins = n;
    state.binWidth = binWidth;
    state.reach = slot;
    double* w = state.weights.data();
    std::fill(w, w + kBins, 0.0);
    state.firstBin = 1;
    state.lastBin = 0;
    // A frame at rate 0 puts every bin at 0 Hz, where no slot weighs; so
    // does a band slot without a centre or a Q.
    if (!(binWidth > 0.0) || (slot.bandMode && (!(slot.centreHz > 0.0) || !(slot.q > 0.0)))) return;
    double lowHz = 0.0, highHz = 0.0;
    slotReachHz(slot, lowHz, highHz);
    // A bin of margin either side of the reach; the weight itself decides.
    const int first = std::max(binAt(lowHz, binWidth, n, 0) - 1, 1);
    const int last = std::min(binAt(highHz, binWidth, n, n) + 1, n - 1);
    int firstWeighed = n, lastWeighed = 0;
    for (int j = first; j <= last; ++j) {
        const double weight = slotWeight(slot, j * binWidth);
        if (!(weight > 0.0)) continue;
        w[j] = weight;
        firstWeighed = std::min(firstWeighed, j);
        lastWeighed = j;
    }
    state.firstBin = firstWeighed;
    state.lastBin = lastWeighed;
}

void ResoDetector::updateSlot(const ResoSlot& slot, SlotState& state, int n, double binWidth,
                              double frameRate) noexcept {
    const double rate = std::max(frameRate, 1.0);
    const double ca = std::exp(-1.0 / (std::max(slot.attackMs, 0.1) * 0.001 * rate));
    const double cr = std::exp(-1.0 / (std::max(slot.releaseMs, 0.1) * 0.001 * rate));

    // Every bin's envelope runs, weighed or not: a slot whose reach moves
    // finds the envelope it would have had.
    double* e = state.envelope.data();
    const double* s = smoothed_.data();
    if (state.reset) {
        std::copy(s, s + n, e);
        state.reset = false;
    } else {
        for (int j = 0; j < n; ++j) e[j] = s[j] + (e[j] - s[j]) * (s[j] > e[j] ? ca : cr);
    }

    const double depth = std::max(slot.depthDb, 0.0);
    if (depth <= 0.0) return;
    updateWeights(slot, state, n, binWidth);
    if (state.lastBin < state.firstBin) return;
    updateWindows(slot, state, n);
    const OctaveWindows& windows = state.windows;
    const double sel = std::max(slot.selectivityDb, 0.0);

    // Backwards from the weighed bins: their excess and their neighbours',
    // the clipped envelope under those bins' windows, and the first
    // baseline under that.
    const int excessFrom = state.firstBin - 1;
    const int excessTo = std::min(state.lastBin + 1, n - 1);
    int clipFrom = 0, clipTo = 0;
    windows.reach(excessFrom, excessTo, clipFrom, clipTo);

    // The clipped envelope keeps the peaks from raising the baseline that
    // measures them.
    double* b1 = baseline1_.data();
    double* c = clipped_.data();
    octaveBaseline(e, windows, clipFrom, clipTo, prefix_.data(), b1);
    for (int j = clipFrom; j <= clipTo; ++j) c[j] = std::min(e[j], b1[j] + sel);
    double* b2 = baseline2_.data();
    octaveBaseline(c, windows, excessFrom, excessTo, prefix_.data(), b2);

    double* x = excess_.data();
    for (int j = excessFrom; j <= excessTo; ++j) x[j] = std::min(knee(e[j] - b2[j] - sel), depth);

    // A bin is attenuated by at least half of what its neighbours are, so a
    // peak between two bins goes down whole. Bin 0 never is (it is never
    // weighed).
    const double* w = state.weights.data();
    double* reduction = reductionDb_.data();
    for (int j = state.firstBin; j <= state.lastBin; ++j) {
        const double below = x[j - 1];
        const double above = j < n - 1 ? x[j + 1] : x[j];
        const double r = std::max(x[j], 0.5 * std::max(below, above));
        reduction[j] += std::max(r, 0.0) * w[j];
    }
}

void octaveBaseline(const double* a, const OctaveWindows& windows, int from, int to, double* prefix,
                    double* out) noexcept {
    from = std::max(from, 0);
    to = std::min(to, windows.n - 1);
    if (to < from) return;
    int first = 0, last = 0;
    windows.reach(from, to, first, last);
    // Sums from the first bin read, not from bin 0: smaller sums, and only
    // as many as the windows need.
    prefix[first] = 0.0;
    for (int k = first; k <= last; ++k) prefix[k + 1] = prefix[k] + a[k];
    for (int i = from; i <= to; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (windows.own[at]) {
            out[i] = a[i];
            continue;
        }
        const int lo = windows.loOuter[at], li = windows.loInner[at], hi = windows.hiInner[at],
                  ho = windows.hiOuter[at];
        const double upper = (prefix[ho + 1] - prefix[hi]) * kInverse[static_cast<std::size_t>(ho - hi + 1)];
        const double lower = (prefix[li + 1] - prefix[lo]) * kInverse[static_cast<std::size_t>(li - lo + 1)];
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
