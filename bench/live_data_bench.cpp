// What the processing chain publishes per block (level meters, the
// process-wide output rings, an instance's input and output taps while
// watched) per stereo frame, next to a bare cascade of 24 TDF-II biquads
// per channel on the same data in the same run: the ratio is the share of
// the filtering that metering costs. A second figure gives the same
// publishing written sample by sample (a library log and a fetch-and-add per
// sample) against the block form. The time column is that of all three
// forms together, so that the runs it takes stay few once publishing is
// cheap; the counters carry the figures.

#include "engine/instance_taps.h"
#include "engine/level_meters.h"
#include "engine/live_data.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace CorvaneEQ {
namespace {

struct Biquad {
    double b0, b1, b2, a1, a2;
};

// RBJ peaking filters, +3 dB, spread over the audio band.
std::array<Biquad, 24> bells(double rate) {
    std::array<Biquad, 24> out{};
    for (int i = 0; i < 24; ++i) {
        const double f = 40.0 * std::pow(2.0, i * 0.4);
        const double w = 2.0 * M_PI * f / rate;
        const double a = std::pow(10.0, 3.0 / 40.0);
        const double alpha = std::sin(w) / (2.0 * 1.2);
        const double a0 = 1.0 + alpha / a;
        out[static_cast<std::size_t>(i)] = {(1.0 + alpha * a) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * a) / a0,
                                            -2.0 * std::cos(w) / a0, (1.0 - alpha / a) / a0};
    }
    return out;
}

void cascade(const std::array<Biquad, 24>& f, double (*z)[2][2], const float* inL, const float* inR, float* outL,
             float* outR, int n) {
    for (int i = 0; i < n; ++i) {
        double l = inL[i], r = inR[i];
        for (int s = 0; s < 24; ++s) {
            const Biquad& q = f[static_cast<std::size_t>(s)];
            const double yl = q.b0 * l + z[s][0][0];
            z[s][0][0] = q.b1 * l - q.a1 * yl + z[s][0][1];
            z[s][0][1] = q.b2 * l - q.a2 * yl;
            const double yr = q.b0 * r + z[s][1][0];
            z[s][1][0] = q.b1 * r - q.a1 * yr + z[s][1][1];
            z[s][1][1] = q.b2 * r - q.a2 * yr;
            l = yl;
            r = yr;
        }
        outL[i] = static_cast<float>(l);
        outR[i] = static_cast<float>(r);
    }
}

// Argument: block size.
void BM_LiveDataPublishing(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    constexpr double kRate = 48000.0;
    auto live = std::make_unique<EqLiveData>();
    auto taps = std::make_unique<EqInstanceTaps>();
    taps->setDeadlineMs(EqTap::Input, 1);
    taps->setDeadlineMs(EqTap::Output, 1);
    EqLevelMeters meters(*live);
    meters.setSampleRate(kRate);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> inL(static_cast<std::size_t>(n)), inR(inL.size()), outL(inL.size()), outR(inL.size());
    for (std::size_t i = 0; i < inL.size(); ++i) inL[i] = uniform(rng), inR[i] = uniform(rng);
    const auto filters = bells(kRate);
    double z[24][2][2] = {};

    // The sample-by-sample form of the same work, for the second figure.
    std::array<double, 4> literal{-120.0, -120.0, -120.0, -120.0};
    const double fall = meters.fallCoefficient();
    auto literalMeter = [&](int m, double x) {
        const double level = 20.0 * std::log10(std::max(std::fabs(x), 1e-6));
        double& v = literal[static_cast<std::size_t>(m)];
        v = level > v ? level : level + (v - level) * fall;
        live->levelMeters()[static_cast<std::size_t>(m)].store(static_cast<float>(v), std::memory_order_relaxed);
    };

    constexpr int kRepeats = 16;
    double published = 0.0, filtering = 0.0, sampleBySample = 0.0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            const EqTapBlock plan = taps->planBlock(0, 0);
            if (plan.input) taps->write(EqTap::Input, inL.data(), inR.data(), n);
            EqMeterInput inputs[EqLevelMeters::kCount];
            inputs[0] = {0, inL.data()};
            inputs[1] = {1, inR.data()};
            inputs[2] = {2, outL.data()};
            inputs[3] = {3, outR.data()};
            for (int k = 0; k < 8; ++k) {
                inputs[4 + 2 * k] = {EqLiveData::sidechainMeterLeft(k), nullptr};
                inputs[5 + 2 * k] = {EqLiveData::sidechainMeterRight(k), nullptr};
            }
            meters.updateMeters(inputs, EqLevelMeters::kCount, n);
            live->outputRingLeft().write(outL.data(), n);
            live->outputRingRight().write(outR.data(), n);
            if (plan.output) taps->write(EqTap::Output, outL.data(), outR.data(), n);
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            cascade(filters, z, inL.data(), inR.data(), outL.data(), outR.data(), n);
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            for (int i = 0; i < n; ++i) {
                literalMeter(0, inL[static_cast<std::size_t>(i)]);
                literalMeter(1, inR[static_cast<std::size_t>(i)]);
                taps->write(EqTap::Input, inL[static_cast<std::size_t>(i)], inR[static_cast<std::size_t>(i)]);
                literalMeter(2, outL[static_cast<std::size_t>(i)]);
                literalMeter(3, outR[static_cast<std::size_t>(i)]);
                live->outputRingLeft().write(outL[static_cast<std::size_t>(i)]);
                live->outputRingRight().write(outR[static_cast<std::size_t>(i)]);
                taps->write(EqTap::Output, outL[static_cast<std::size_t>(i)], outR[static_cast<std::size_t>(i)]);
            }
            benchmark::ClobberMemory();
        }
        const auto t3 = Clock::now();
        published += std::chrono::duration<double>(t1 - t0).count();
        filtering += std::chrono::duration<double>(t2 - t1).count();
        sampleBySample += std::chrono::duration<double>(t3 - t2).count();
    }
    const double frames = static_cast<double>(state.iterations()) * kRepeats * n;
    state.counters["ns_per_frame"] = published / frames * 1e9;
    state.counters["cascade_ns_per_frame"] = filtering / frames * 1e9;
    state.counters["ratio"] = published / filtering;
    state.counters["sample_by_sample_ratio"] = sampleBySample / published;
}
BENCHMARK(BM_LiveDataPublishing)->ArgName("block")->Arg(32)->Arg(128)->Arg(512);

}  // namespace
}  // namespace CorvaneEQ
