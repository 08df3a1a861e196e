#pragma once

#include "engine/tap_ring.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace CorvaneEQ {

// The spectral stage's per-bin gain in dB, as the page draws it.
struct EqSpectralGainCurve {
    static constexpr int kPoints = 513;

    EqSpectralGainCurve() = default;
    EqSpectralGainCurve(const EqSpectralGainCurve&) = delete;
    EqSpectralGainCurve& operator=(const EqSpectralGainCurve&) = delete;

    // Audio thread: a new curve of kPoints values, then the flag.
    void publish(const float* db, double rate) noexcept;
    void invalidate() noexcept { valid.store(false, std::memory_order_relaxed); }

    std::array<std::atomic<float>, kPoints> db{};
    std::atomic<double> sampleRate{48000.0};
    std::atomic<bool> valid{false};  // only while some band's spectral dynamics is on
};

// One block of measurement data per processor instance (and one per
// process, which still carries the sidechain mask that the process shares):
// the instance's audio thread writes it as it processes, the page reads it
// on the UI thread. Every value is a relaxed atomic (the ring counters take
// fetch-and-add, the sidechain mask or / and); readers accept values of
// different moments across fields. The block starts on a cache line pair
// of its own, so that instances on different threads never write into each
// other's lines.
class alignas(128) EqLiveData {
public:
    static constexpr int kBandCount = 24;
    static constexpr int kMeterCount = 20;

    // Meter indices: main input, main output, then sidechain k (0..7).
    static constexpr int kMeterInputLeft = 0;
    static constexpr int kMeterInputRight = 1;
    static constexpr int kMeterOutputLeft = 2;
    static constexpr int kMeterOutputRight = 3;
    static constexpr int sidechainMeterLeft(int k) { return 4 + 2 * k; }
    static constexpr int sidechainMeterRight(int k) { return 5 + 2 * k; }

    // The process's block, created on first use (thread-safe); its
    // sidechain mask is the one every instance sets.
    static EqLiveData& instance();

    // A block of its own, as each processor owns one.
    EqLiveData();
    EqLiveData(const EqLiveData&) = delete;
    EqLiveData& operator=(const EqLiveData&) = delete;

    // Everything but the sidechain mask back to its first values, while no
    // writer runs (an instance that starts over under a new id).
    void reset() noexcept;

    EqTapRing& outputRingLeft() noexcept { return outputRings_[0]; }
    EqTapRing& outputRingRight() noexcept { return outputRings_[1]; }
    EqSpectralGainCurve& spectralGainCurve() noexcept { return curve_; }
    std::array<std::atomic<float>, kBandCount>& bandGainReductions() noexcept { return gainReductions_; }
    std::array<std::atomic<float>, kBandCount>& bandReferenceLevels() noexcept { return referenceLevels_; }
    std::array<std::atomic<float>, kMeterCount>& levelMeters() noexcept { return meters_; }
    std::atomic<std::uint8_t>& sidechainActiveMask() noexcept { return sidechainMask_; }

    // Bus activation: sidechain k (0..7, "Sidechain k+1") sets or clears
    // its bit only, with one atomic or / and.
    void setSidechainActive(int k, bool active) noexcept;

private:
    std::array<EqTapRing, 2> outputRings_;
    EqSpectralGainCurve curve_;
    std::array<std::atomic<float>, kBandCount> gainReductions_{};
    std::array<std::atomic<float>, kBandCount> referenceLevels_;
    std::array<std::atomic<float>, kMeterCount> meters_;
    std::atomic<std::uint8_t> sidechainMask_{0};
};

}  // namespace CorvaneEQ
