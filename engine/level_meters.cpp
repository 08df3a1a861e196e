#include "engine/level_meters.h"

#include "engine/cpu_dispatch.h"
#include "engine/decibels.h"

#include <algorithm>
#include <cmath>

namespace CorvaneEQ {

namespace {

constexpr int kChunk = 256;  // samples whose levels are taken in one pass

// The meter recurrence, instant rise or else a fall toward the level:
//   m <- max(l, l + (m - l) c) = max(l, c m + (1 - c) l).
// The max is the two-way rule exactly (the falling value is below the level
// precisely when the level is above the meter) and keeps the loop free of
// branches. Each step depends on the previous one, so a meter costs the
// latency of a multiply-add and a max per sample; kLanes meters run side by
// side in one loop and share that latency.
constexpr int kLanes = 4;

[[gnu::always_inline]] inline void runMetersLoop(double* meters, const float (*levels)[kChunk], int length, double fall) {
    const double rest = 1.0 - fall;
    double m[kLanes];
    for (int q = 0; q < kLanes; ++q) m[q] = meters[q];
    for (int i = 0; i < length; ++i) {
        for (int q = 0; q < kLanes; ++q) {
            const double l = levels[q][i];
            m[q] = std::max(l, fall * m[q] + rest * l);
        }
    }
    for (int q = 0; q < kLanes; ++q) meters[q] = m[q];
}

[[gnu::target("arch=x86-64-v3")]] void runMetersV3(double* m, const float (*l)[kChunk], int n, double c) {
    runMetersLoop(m, l, n, c);
}
void runMetersBase(double* m, const float (*l)[kChunk], int n, double c) { runMetersLoop(m, l, n, c); }

void runMeters(double* m, const float (*l)[kChunk], int n, double c) {
    cpuHasX86_64V3() ? runMetersV3(m, l, n, c) : runMetersBase(m, l, n, c);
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
    const float sample = static_cast<float>(x);
    const EqMeterInput input{index, &sample};
    updateMeters(&input, 1, 1);
}

void EqLevelMeters::updateMeters(const EqMeterInput* inputs, int inputCount, int sampleCount) noexcept {
    if (inputs == nullptr || sampleCount <= 0) return;
    double fallOfBlock = -1.0;
    int lanes[kLanes];  // inputs waiting for a full set of lanes
    int laneCount = 0;

    auto run = [&]() {
        double m[kLanes];
        float levels[kLanes][kChunk];
        for (int q = 0; q < kLanes; ++q) m[q] = q < laneCount ? meters_[static_cast<std::size_t>(inputs[lanes[q]].index)] : kSilenceDb;
        for (int start = 0; start < sampleCount; start += kChunk) {
            const int length = std::min(kChunk, sampleCount - start);
            for (int q = 0; q < kLanes; ++q) {
                if (q < laneCount) {
                    samplesToDb(inputs[lanes[q]].samples + start, levels[q], length);
                } else {
                    std::fill_n(levels[q], length, static_cast<float>(kSilenceDb));
                }
            }
            runMeters(m, levels, length, fall_);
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
        if (inputs[j].samples == nullptr) {
            // Silence: every level is the floor, so the meter falls in
            // closed form, floor + (meter - floor) c^n.
            if (fallOfBlock < 0.0) fallOfBlock = std::pow(fall_, sampleCount);
            double& m = meters_[static_cast<std::size_t>(index)];
            m = kSilenceDb + (m - kSilenceDb) * fallOfBlock;
            publish(index);
            continue;
        }
        lanes[laneCount++] = j;
        if (laneCount == kLanes) run();
    }
    if (laneCount > 0) run();
}

}  // namespace CorvaneEQ
