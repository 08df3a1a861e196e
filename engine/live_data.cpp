/*
 * Writers and the reader meet here through relaxed atomics alone, with no lock, so each value is
 * whole but a group of them need not belong together.
 */
#include "engine/live_data.h"

#include "engine/decibels.h"

namespace CorvaneEQ {

void EqSpectralGainCurve::publish(const float* values, double rate) noexcept {
    for (int k = 0; k < kPoints; ++k) db[static_cast<std::size_t>(k)].store(values[k], std::memory_order_relaxed);
    sampleRate.store(rate, std::memory_order_relaxed);
    // The relaxed flag orders nothing: a reader that sees it true may still get some points of the
    // previous curve.
    valid.store(true, std::memory_order_relaxed);
}

EqLiveData& EqLiveData::instance() {
    static EqLiveData data;
    return data;
}

// The reference levels and meters have no initialisers, so this call is what starts them at the
// silence floor instead of 0 dB.
EqLiveData::EqLiveData() { reset(); }

void EqLiveData::reset() noexcept {
    for (EqTapRing& ring : outputRings_) ring.clear();
    curve_.invalidate();
    for (auto& v : gainReductions_) v.store(0.0f, std::memory_order_relaxed);
    for (auto& v : referenceLevels_) v.store(static_cast<float>(kSilenceDb), std::memory_order_relaxed);
    for (auto& v : meters_) v.store(static_cast<float>(kSilenceDb), std::memory_order_relaxed);
}

void EqLiveData::setSidechainActive(int k, bool active) noexcept {
    if (k < 0 || k > 7) return;
    // For k = 2 the bit is 0x04: activation ORs it in, deactivation ANDs with 0xFB, so
    // simultaneous changes to other busses survive.
    const auto bit = static_cast<std::uint8_t>(1u << k);
    if (active) {
        sidechainMask_.fetch_or(bit, std::memory_order_relaxed);
    } else {
        sidechainMask_.fetch_and(static_cast<std::uint8_t>(~bit), std::memory_order_relaxed);
    }
}

}  // namespace CorvaneEQ
