// The analyzer's phase curve at 256 and 1024 points, with every band off
// and with all 24 at the steepest slope: the math alone (the band snapshot
// and the three responses per point), the whole page answer with its JSON,
// a bare loop of the three band responses per point and band over bands
// designed beforehand (the baseline of the math), and the whole-EQ
// magnitude curve at the same points. Read the ratios of one run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <vector>

#include "editor/curve_bands.h"
#include "editor/curve_points.h"
#include "engine/band_response.h"
#include "engine/limits.h"
#include "features/analyzer/phase_curve.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"

namespace CorvaneEQ {
namespace {

constexpr double kRate = 48000.0;

ParamGetter settings(bool bandsOn) {
    std::map<std::uint32_t, double> values;
    for (int b = 0; b < kBandCount && bandsOn; ++b) {
        values[bandParamId(kBandBase, b, kBandEnabled)] = 1.0;
        values[bandParamId(kBandBase, b, kBandShape)] = (b % kShapeCount) / 8.0;
        values[bandParamId(kBandBase, b, kBandFreq)] = mapping::normFrequency(30.0 * std::pow(1.3, b));
        values[bandParamId(kBandBase, b, kBandGain)] = mapping::normGain(b % 2 ? 6.0 : -6.0);
        values[bandParamId(kBandBase, b, kBandQ)] = mapping::normQ(1.5);
        values[bandParamId(kBandBase, b, kBandSlope)] = 1.0;
        values[bandParamId(kBandBase, b, kBandChannel)] = (b % kChannelModeCount) / 4.0;
    }
    return [values](std::uint32_t id) {
        const auto it = values.find(id);
        return it != values.end() ? it->second : 0.0;
    };
}

void phaseMath(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const ParamGetter getter = settings(state.range(1) != 0);
    for (auto _ : state) {
        const std::vector<EqBand> bands = bandSnapshotFromParams(getter, kRate);
        double sum = 0.0;
        for (int i = 0; i < points; ++i)
            sum += responseWithGroupDelay(bands, curveFrequency(i, points), kRate).delayLeft;
        benchmark::DoNotOptimize(sum);
    }
}

void phaseCurveWithJson(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const ParamGetter getter = settings(state.range(1) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(phaseCurveJson(getter, kRate, points));
}

void bareThreeResponses(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const std::vector<EqBand> bands = bandSnapshotFromParams(settings(state.range(1) != 0), kRate);
    for (auto _ : state) {
        std::complex<double> sum{};
        for (int i = 0; i < points; ++i) {
            const double f = curveFrequency(i, points), d = std::max(f * 1e-4, 0.001);
            for (const EqBand& band : bands) {
                if (!band.enabled) continue;
                sum += bandResponse(band, f, kRate) + bandResponse(band, f + d, kRate) +
                       bandResponse(band, std::max(f - d, 0.001), kRate);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

void eqCurve(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    CurveSource source;
    source.getter = settings(state.range(1) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(wholeCurvePoints(buildCurveBands(source, kRate, nullptr), kRate, points));
}

void grid(benchmark::internal::Benchmark* b) {
    for (int points : {256, 1024})
        for (int on : {0, 1}) b->Args({points, on});
    b->ArgNames({"points", "bands"});
}

BENCHMARK(phaseMath)->Apply(grid);
BENCHMARK(phaseCurveWithJson)->Apply(grid);
BENCHMARK(bareThreeResponses)->Apply(grid);
BENCHMARK(eqCurve)->Apply(grid);

}  // namespace
}  // namespace CorvaneEQ
