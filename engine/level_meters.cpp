#include "engine/level_meters.h"

#include "engine/cpu_dispatch.h"
#include "engine/decibels.h"
#include "engine/sample_level.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CorvaneEQ {

namespace {

constexpr int kChunk = 256;  // samples per kernel call
constexpr int kLanes = 4;    // meters run side by side
constexpr int kGroup = 8;    // samples whose levels are taken in one vector step

// What absent inputs and unused lanes read.
alignas(32) constexpr float kSilence[kChunk] = {};

// Four meters as one vector of doubles, their levels as one of floats.
typedef double Meters4 __attribute__((vector_size(32)));
typedef float Levels4 __attribute__((vector_size(16)));

// kLanes meters over count samples (at most kChunk), a group at a time:
// the group's samples interleaved, so that one vector holds the four
// lanes' samples of a moment, their levels in one vectorised pass (the
// same code as samplesToDb, so the same bits), then the meter rule on all
// four lanes at once for each sample of the group.
//
// The rule, level > meter ? level : level + (meter - level) c, is written
// as max(l, l + (m - l) c): when the level is above the meter the falling
// value is at most the level, otherwise at least the level, so the max
// takes the same branch with the same arithmetic, bit for bit, and has no
// branch. Each step depends on the one before, so the chain costs the
// latency of a subtraction, a multiplication, an addition and a max per
// sample, which the lanes share and the next group's levels overlap.
template <bool kHasFusedMultiplyAdd>
[[gnu::always_inline]] inline void runGroup(Meters4& m, const Meters4& c, const float* const* samples, int start,
                                            int length) {
    alignas(32) float interleaved[kLanes * kGroup];
    alignas(32) float levels[kLanes * kGroup];
    for (int j = 0; j < kGroup; ++j)
        for (int q = 0; q < kLanes; ++q) interleaved[kLanes * j + q] = j < length ? samples[q][start + j] : 0.0f;
    for (int i = 0; i < kLanes * kGroup; ++i) levels[i] = level::sampleDb(interleaved[i]);
    for (int j = 0; j < length; ++j) {
        Levels4 lf;
        std::memcpy(&lf, levels + kLanes * j, sizeof lf);
        const Meters4 l = __builtin_convertvector(lf, Meters4);
        Meters4 fallen = (m - l) * c;
        // Where the instruction set has a fused multiply-add, an empty
        // assembly statement holds the product as rounded, so that the
        // compiler cannot fuse it with the addition (that rounds once where
        // the rule rounds twice).
        if constexpr (kHasFusedMultiplyAdd) asm("" : "+x"(fallen));
        fallen = l + fallen;
        m = fallen > l ? fallen : l;
    }
}

template <bool kHasFusedMultiplyAdd>
[[gnu::always_inline]] inline void runMetersLoop(double* meters, const float* const* samples, int count, double fall) {
    Meters4 m;
    std::memcpy(&m, meters, sizeof m);
    const Meters4 c = {fall, fall, fall, fall};
    int start = 0;
    for (; start + kGroup <= count; start += kGroup) runGroup<kHasFusedMultiplyAdd>(m, c, samples, start, kGroup);
    if (start < count) runGroup<kHasFusedMultiplyAdd>(m, c, samples, start, count - start);
    std::memcpy(meters, &m, sizeof m);
}

[[gnu::target("arch=x86-64-v3")]] void runMetersV3(double* m, const float* const* s, int n, double c) {
    runMetersLoop<true>(m, s, n, c);
}
void runMetersBase(double* m, const float* const* s, int n, double c) { runMetersLoop<false>(m, s, n, c); }

void runMeters(double* m, const float* const* s, int n, double c) {
    cpuHasX86_64V3() ? runMetersV3(m, s, n, c) : runMetersBase(m, s, n, c);
}

}  // namespace

EqLevelMeters::EqLevelMeters(EqLiveData& target) noexcept : target_(&target) {
    meters_.fill(kSilenceDb);
    setSampleRate(0.0);
}

void EqLevelMeters::setSampleRate(double rate) noexcept {
    fall_ = rate > 0.0 && std::isfinite(rate) ? std::exp(-1.0 / (kFallSeconds * rate)) : 0.0;
}

void EqLevelMeters::publish(int index) noexcept {
    target_->levelMeters()[static_cast<std::size_t>(index)].store(
        static_cast<float>(meters_[static_cast<std::size_t>(index)]), std::memory_order_relaxed);
}

void EqLevelMeters::updateMeter(int index, double x) noexcept {
    if (index < 0 || index >= kCount) return;
    const float sample = static_cast<float>(x);
    float db;
    samplesToDb(&sample, &db, 1);
    const double level = db;
    double& m = meters_[static_cast<std::size_t>(index)];
    m = level > m ? level : level + (m - level) * fall_;
    publish(index);
}

void EqLevelMeters::updateMeters(const EqMeterInput* inputs, int inputCount, int sampleCount) noexcept {
    if (inputs == nullptr || sampleCount <= 0) return;
    int lanes[kLanes];  // inputs waiting for a full set of lanes
    int laneCount = 0;

    auto run = [&]() {
        // Unused lanes rest at the floor, where silence keeps them.
        double m[kLanes];
        for (int q = 0; q < kLanes; ++q)
            m[q] = q < laneCount ? meters_[static_cast<std::size_t>(inputs[lanes[q]].index)] : kSilenceDb;
        for (int start = 0; start < sampleCount; start += kChunk) {
            const float* samples[kLanes];
            for (int q = 0; q < kLanes; ++q) {
                const float* s = q < laneCount ? inputs[lanes[q]].samples : nullptr;
                samples[q] = s != nullptr ? s + start : kSilence;
            }
            runMeters(m, samples, std::min(kChunk, sampleCount - start), fall_);
        }
        for (int q = 0; q < laneCount; ++q) {
            const int index = inputs[lanes[q]].index;
            meters_[static_cast<std::size_t>(index)] = m[q];
            publish(index);
        }
        laneCount = 0;
    };

    for (int j = 0; j < inputCount; ++j) {
        const int index = inputs[j].index;
        if (index < 0 || index >= kCount) continue;
        // A meter at the floor stays there through silence: the rule gives
        // floor + 0 c.
        if (inputs[j].samples == nullptr && meters_[static_cast<std::size_t>(index)] == kSilenceDb) {
            publish(index);
            continue;
        }
        lanes[laneCount++] = j;
        if (laneCount == kLanes) run();
    }
    if (laneCount > 0) run();
}

}  // namespace CorvaneEQ
