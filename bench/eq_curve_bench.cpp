// The EQ curve functions as the page calls them, from the call's message
// text to the answer script, on a controller with 24 enabled bands (bells,
// shelves, cuts at 24 and 96 dB/oct), HF accuracy off and on. In the same
// iteration as each call:
// - the same curve without JSON: the bands configured from the controller's
//   values and the response product per point, as levels;
// - the baseline: bandMagnitudeMatrix of the same bands, configured once
//   beforehand, at the same frequencies, as the linear-phase builder reads
//   them.
// Counters: call_ratio and math_ratio against the baseline, and json_share,
// the part of the call that is neither math nor design. Read the ratios of
// one run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "editor/curve_bands.h"
#include "editor/curve_points.h"
#include "engine/band_response.h"
#include "engine/limits.h"
#include "features/naturalhf/hf_message.h"
#include "host/host_context.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/controller.h"
#include "webview/bindings.h"
#include "webview/webview.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000.0;  // an unconnected controller's curve rate

// A web view that answers at once and keeps only the answer's size.
class AnswerSink final : public webhost::Webview {
public:
    void SetTitle(const std::string&) override {}
    void SetSize(int, int, webhost::SizeHint) override {}
    std::string GetContentRoot() override { return {}; }
    void Navigate(const std::string&) override {}
    void EvalJS(const std::string& script, ScriptCallback) override { answerBytes = script.size(); }
    void Init(const std::string&) override {}
    platform::window::WindowId GetWindowHandle() override { return platform::window::kNoWindow; }
    void Terminate() override {}
    void Dispatch(std::function<void()> closure) override { closure(); }

    std::size_t answerBytes = 0;
};

struct Editor {
    host::HostContext context;
    IPtr<CorvaneEQController> controller = owned(new CorvaneEQController());
    AnswerSink page;

    bool start(bool hfAccuracy) {
        if (controller->initialize(&context) != kResultOk || !controller->makeEditorBindings()) return false;
        for (webhost::Bindings* bindings : controller->editorBindings()) bindings->Bind(&page);
        // Bells, low and high shelves, low and high cuts at 24 and 96
        // dB/oct, spread from 30 Hz to 16 kHz.
        constexpr int kShapes[] = {kShapeBell,      kShapeLowShelf, kShapeBell,
                                   kShapeHighShelf, kShapeLowCut,   kShapeHighCut};
        for (int b = 0; b < kBandCount; ++b) {
            const int shape = kShapes[b % 6];
            const bool cut = shape == kShapeLowCut || shape == kShapeHighCut;
            set(bandParamId(kBandBase, b, kBandEnabled), 1.0);
            set(bandParamId(kBandBase, b, kBandShape), shape / 8.0);
            set(bandParamId(kBandBase, b, kBandFreq),
                mapping::normFrequency(30.0 * std::pow(16000.0 / 30.0, b / double(kBandCount - 1))));
            set(bandParamId(kBandBase, b, kBandGain), mapping::normGain(b % 2 ? 6.0 : -4.5));
            set(bandParamId(kBandBase, b, kBandQ), mapping::normQ(0.5 + 0.4 * (b % 7)));
            set(bandParamId(kBandBase, b, kBandSlope), cut ? ((b / 6) % 2 ? 4.0 : 2.0) / 4.0 : 0.0);
        }
        set(kHfAccuracyId, hfAccuracy ? 1.0 : 0.0);
        return true;
    }
    ~Editor() { controller->terminate(); }

    void set(ParamID id, double value) { controller->setParamNormalized(id, value); }
    CurveSource ownValues() {
        CurveSource source;
        source.getter = [c = controller.get()](std::uint32_t id) { return c->getParamNormalized(id); };
        return source;
    }
};

struct Timings {
    double call = 0, math = 0, baseline = 0;
    std::size_t answerBytes = 0;

    void report(benchmark::State& state) const {
        const double n = static_cast<double>(state.iterations());
        state.counters["call_us"] = call / n * 1e6;
        state.counters["math_us"] = math / n * 1e6;
        state.counters["baseline_us"] = baseline / n * 1e6;
        state.counters["call_ratio"] = call / baseline;
        state.counters["math_ratio"] = math / baseline;
        state.counters["json_share"] = (call - math) / call;
        state.counters["answer_bytes"] = static_cast<double>(answerBytes);
    }
};

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string callText(const char* method, int points) {
    return std::string(R"({"id":1,"method":")") + method + R"(","params":[)" + std::to_string(points) + "]}";
}

// The whole-EQ curve: a product of the band responses per point.
void wholeCurve(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    Editor editor;
    if (!editor.start(state.range(1) != 0)) {
        state.SkipWithError("no controller");
        return;
    }
    const std::string call = callText("getEqCurve", points);
    const CurveBands designed = buildCurveBands(editor.ownValues(), kRate, nullptr);
    std::vector<double> levels(static_cast<std::size_t>(points));
    Timings t;
    for (auto _ : state) {
        const auto start = Clock::now();
        editor.page.OnMessage(call);
        const auto called = Clock::now();
        {
            const CurveBands bands = buildCurveBands(editor.ownValues(), kRate, nullptr);
            for (int i = 0; i < points; ++i) {
                const double f = std::min(curveFrequency(i, points), 0.499 * kRate);
                std::complex<double> h = 1.0;
                for (const EqBand& band : bands)
                    if (band.enabled) h *= bandResponse(band, f, kRate);
                levels[static_cast<std::size_t>(i)] = curveLevelDb(std::abs(h));
            }
            benchmark::DoNotOptimize(levels.data());
        }
        const auto computed = Clock::now();
        for (int i = 0; i < points; ++i) {
            const double f = std::min(curveFrequency(i, points), 0.499 * kRate);
            double m = 1.0;
            for (const EqBand& band : designed)
                if (band.enabled) m *= bandMagnitudeMatrix(band, f, kRate).ll;
            levels[static_cast<std::size_t>(i)] = curveLevelDb(m);
        }
        benchmark::DoNotOptimize(levels.data());
        const auto done = Clock::now();
        t.call += seconds(start, called);
        t.math += seconds(called, computed);
        t.baseline += seconds(computed, done);
    }
    t.answerBytes = editor.page.answerBytes;
    t.report(state);
}

// One curve per enabled band, each its own response.
void bandCurves(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    Editor editor;
    if (!editor.start(state.range(1) != 0)) {
        state.SkipWithError("no controller");
        return;
    }
    const std::string call = callText("getEqBandCurves", points);
    const CurveBands designed = buildCurveBands(editor.ownValues(), kRate, nullptr);
    std::vector<double> levels(static_cast<std::size_t>(points) * kBandCount);
    Timings t;
    for (auto _ : state) {
        const auto start = Clock::now();
        editor.page.OnMessage(call);
        const auto called = Clock::now();
        {
            const CurveBands bands = buildCurveBands(editor.ownValues(), kRate, nullptr);
            std::size_t k = 0;
            for (const EqBand& band : bands) {
                if (!band.enabled) continue;
                for (int i = 0; i < points; ++i) {
                    const double f = std::min(curveFrequency(i, points), 0.499 * kRate);
                    levels[k++] = curveLevelDb(std::abs(bandResponse(band, f, kRate)));
                }
            }
            benchmark::DoNotOptimize(levels.data());
        }
        const auto computed = Clock::now();
        std::size_t k = 0;
        for (const EqBand& band : designed) {
            if (!band.enabled) continue;
            for (int i = 0; i < points; ++i) {
                const double f = std::min(curveFrequency(i, points), 0.499 * kRate);
                levels[k++] = curveLevelDb(bandMagnitudeMatrix(band, f, kRate).ll);
            }
        }
        benchmark::DoNotOptimize(levels.data());
        const auto done = Clock::now();
        t.call += seconds(start, called);
        t.math += seconds(called, computed);
        t.baseline += seconds(computed, done);
    }
    t.answerBytes = editor.page.answerBytes;
    t.report(state);
}

BENCHMARK(wholeCurve)
    ->ArgNames({"points", "hf"})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({2048, 0})
    ->Args({2048, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bandCurves)->ArgNames({"points", "hf"})->Args({128, 0})->Args({128, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace CorvaneEQ
