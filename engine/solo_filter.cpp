/*
 * Fades a channel pair between its processed signal and a filtered copy of the dry input. Dry
 * samples go into two float rings whose shared index points at the next slot to write; the
 * per-sample crossfade reads behind that index, so each sample's write has to come first. Set-up
 * calls change only the coefficients and the target mix, and the mix then glides there sample by
 * sample.
 */
#include "engine/solo_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace CorvaneEQ {

void EqSoloFilter::prepare(double sampleRate) noexcept {
    sampleRate_ = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    mixCoefficient_ = 1.0 - std::exp(-100.0 / sampleRate_);  // a 10 ms time constant
    currentMix_ = 0.0;
    targetMix_ = 0.0;
    left_ = {};
    right_ = {};
    dryLeft_.fill(0.0f);
    dryRight_.fill(0.0f);
    ringIndex_ = 0;
}

void EqSoloFilter::writeDry(const double* left, const double* right, int count) noexcept {
    while (count > 0) {
        // Up to the end of the ring, then on from its start.
        const int length = std::min(count, kRingSize - ringIndex_);
        // With ringIndex_ at 16380 and count 10, the first pass copies 4 samples and the second
        // copies 6 from slot 0.
        float* toLeft = dryLeft_.data() + ringIndex_;
        float* toRight = dryRight_.data() + ringIndex_;
        for (int i = 0; i < length; ++i) toLeft[i] = static_cast<float>(left[i]);
        for (int i = 0; i < length; ++i) toRight[i] = static_cast<float>(right[i]);
        ringIndex_ = (ringIndex_ + length) & (kRingSize - 1);
        left += length;
        right += length;
        count -= length;
    }
}

void EqSoloFilter::configure(bool on, int shape, double f, double q) noexcept {
    if (!on) {
        // The coefficients stay as they are, because the fade-out still runs through this filter
        // until the mix reaches 0.
        targetMix_ = 0.0;
        return;
    }
    targetMix_ = 1.0;
    // At 48000 Hz the ceiling is 21600 Hz, which keeps w below pi and sin w above 0.
    const double top = 0.45 * sampleRate_;
    f = f > top ? top : (f >= 10.0 ? f : 10.0);  // NaN to 10 Hz
    const double w = 2.0 * std::numbers::pi * f / sampleRate_;
    const double cosw = std::cos(w);
    const double sinw = std::sin(w);
    // RBJ cookbook biquads; shelves and cuts audition the side they keep
    // with a Butterworth Q.
    double b0, b1, b2, alpha;
    switch (shape) {
        case kShapeLowShelf:
        case kShapeLowCut:
            alpha = sinw / (2.0 * 0.7071);
            b0 = (1.0 - cosw) / 2.0;
            b1 = 1.0 - cosw;
            b2 = b0;
            break;
        case kShapeHighShelf:
        case kShapeHighCut:
            alpha = sinw * 0.7071135624381276;  // sin w / (2 * 0.7071)
            b0 = (1.0 + cosw) / 2.0;
            b1 = -(1.0 + cosw);
            b2 = b0;
            break;
        default: {
            const double qb = q >= 0.3 ? q : 0.3;  // no narrower-than-useful band, NaN too
            alpha = sinw / (2.0 * qb);
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            break;
        }
    }
    const double a0 = 1.0 + alpha;
    b0_ = b0 / a0;
    b1_ = b1 / a0;
    b2_ = b2 / a0;
    a1_ = -2.0 * cosw / a0;
    a2_ = (1.0 - alpha) / a0;
}

void EqSoloFilter::silence() noexcept {
    // What the states still hold drains out within two samples, after which tick returns 0.
    b0_ = b1_ = b2_ = a1_ = a2_ = 0.0;
    targetMix_ = 1.0;
}

double EqSoloFilter::tick(State& s, double x) const noexcept {
    const double y = b0_ * x + s.z1;
    // z1 takes the old z2, so it must be updated before z2.
    s.z1 = b1_ * x - a1_ * y + s.z2;
    s.z2 = b2_ * x - a2_ * y;
    if (!(std::fabs(y) <= 1e30)) {  // also NaN
        s = {};
        return 0.0;
    }
    if (std::fabs(s.z1) < 1e-25) s.z1 = 0.0;
    if (std::fabs(s.z2) < 1e-25) s.z2 = 0.0;
    return y;
}

void EqSoloFilter::crossfadeActive(double& left, double& right, int latency) noexcept {
    currentMix_ += (targetMix_ - currentMix_) * mixCoefficient_;
    // The glide alone only approaches its target; landing on it exactly is what lets active() turn
    // false after a release.
    if (std::fabs(targetMix_ - currentMix_) < 1e-6) currentMix_ = targetMix_;
    const int d = std::clamp(latency, 0, kMaxDelay);
    // ringIndex_ is already past the newest sample, hence the extra 1: with index 0 and latency 0
    // this reads slot 16383.
    const auto i = static_cast<std::size_t>((ringIndex_ - d - 1) & (kRingSize - 1));
    left += (tick(left_, dryLeft_[i]) - left) * currentMix_;
    right += (tick(right_, dryRight_[i]) - right) * currentMix_;
    // A finished release clears the states, so the next audition starts from rest.
    if (currentMix_ == 0.0) {
        left_ = {};
        right_ = {};
    }
}

}  // namespace CorvaneEQ
