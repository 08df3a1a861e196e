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

// Four meters as one vector of doubles, their levels as one of floats; a
// lane's samples of a group as one vector.
typedef double Meters4 __attribute__((vector_size(32)));
typedef float Levels4 __attribute__((vector_size(16)));
typedef float Samples8 __attribute__((vector_size(32)));
static_assert(kLanes == 4 && kGroup == 8);

// kLanes meters over samples start .. start + length - 1 (length at most
// kGroup; a whole group is read). The group's samples are interleaved, so
// that the four lanes' samples of a moment lie side by side, their levels
// taken in one vectorised pass (the same code as samplesToDb, so the same
// bits), and the meter rule then runs on all four lanes at once, moment by
// moment.
//
// The rule, level > meter ? level : level + (meter - level) c, is written
// as max(l, l + (m - l) c): when the level is above the meter the falling
// value is at most the level, otherwise at least the level, so the max
// takes the same branch with the same arithmetic, bit for bit, and has no
// branch. Each step depends on the one before, so the chain costs the
// latency of a subtraction, a multiplication, an addition and a max per
// moment, which the lanes share; the processor takes the next group's
// levels while the chain waits.
template <bool kHasFusedMultiplyAdd>
[[gnu::always_inline]] inline void runGroup(Meters4& m, const Meters4& c, const float* const* samples, int start,
                                            int length) {
    Samples8 row[kLanes];
    std::memcpy(&row[0], samples[0] + start, sizeof(Samples8));
    std::memcpy(&row[1], samples[1] + start, sizeof(Samples8));
    std::memcpy(&row[2], samples[2] + start, sizeof(Samples8));
    std::memcpy(&row[3], samples[3] + start, sizeof(Samples8));
    // A 4 x 8 transpose in two rounds of shuffles: interleaved holds, for
    // k = 0..3, the lanes' samples k and then k + 4.
    const Samples8 ab0 = __builtin_shufflevector(row[0], row[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Samples8 ab1 = __builtin_shufflevector(row[0], row[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Samples8 cd0 = __builtin_shufflevector(row[2], row[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Samples8 cd1 = __builtin_shufflevector(row[2], row[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const Samples8 moments[kLanes] = {
        __builtin_shufflevector(ab0, cd0, 0, 1, 8, 9, 4, 5, 12, 13),
        __builtin_shufflevector(ab0, cd0, 2, 3, 10, 11, 6, 7, 14, 15),
        __builtin_shufflevector(ab1, cd1, 0, 1, 8, 9, 4, 5, 12, 13),
        __builtin_shufflevector(ab1, cd1, 2, 3, 10, 11, 6, 7, 14, 15),
    };
    alignas(32) float interleaved[kLanes * kGroup];
    std::memcpy(interleaved, moments, sizeof interleaved);
    alignas(32) float levels[kLanes * kGroup];
    for (int i = 0; i < kLanes * kGroup; ++i) levels[i] = level::sampleDb(interleaved[i]);
    for (int j = 0; j < length; ++j) {
        Levels4 lf;
        std::memcpy(&lf, levels + kGroup * (j % 4) + kLanes * (j / 4), sizeof lf);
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
    if (start < count) {
        // The last samples, followed by silence to fill the group.
        alignas(32) float padded[kLanes][kGroup] = {};
        const float* rows[kLanes];
        for (int q = 0; q < kLanes; ++q) {
            std::copy(samples[q] + start, samples[q] + count, padded[q]);
            rows[q] = padded[q];
        }
        runGroup<kHasFusedMultiplyAdd>(m, c, rows, 0, count - start);
    }
    std::memcpy(meters, &m, sizeof m);
}

[[gnu::target("arch=x86-64-v3")]] void runMetersV3(double* m, const float* const* s, int n, double c) {
    runMetersLoop<true>(m, s, n, c);
}
void runMetersBase(double* m, const float* const* s, int n, double c) { runMetersLoop<false>(m, s, n, c); }

void runMeters(double* m, const float* const* s, int n, double c) {
    cpuHasX86_64V3() ? runMetersV3(m, s, n, c) : runMetersBase(m, s, n, c);
}

// Whether every sample reads as the floor; one vector pass.
bool silent(const float* samples, int count) {
    int anyAudible = 0;
    for (int i = 0; i < count; ++i) anyAudible |= level::audible(samples[i]);
    return anyAudible == 0;
}

}  // namespace

EqLevelMeters::EqLevelMeters(EqLiveData& target) noexcept : target_(&target) {
    meters_.fill(kSilenceDb);
    setSampleRate(0.0);
}

void EqLevelMeters::reset() noexcept {
    meters_.fill(kSilenceDb);
    for (int index = 0; index < kCount; ++index) publish(index);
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
        // floor + 0 c. An active but silent sidechain is common.
        if (meters_[static_cast<std::size_t>(index)] == kSilenceDb &&
            (inputs[j].samples == nullptr || silent(inputs[j].samples, sampleCount))) {
            publish(index);
            continue;
        }
        lanes[laneCount++] = j;
        if (laneCount == kLanes) run();
    }
    if (laneCount > 0) run();
}

}  // namespace CorvaneEQ
