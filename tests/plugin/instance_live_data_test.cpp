// Several instances in one process: each controller's live-data functions
// answer its own processor's rings, meters and gain reductions, the no-data
// answers before the instance id arrived and after the processor is gone,
// and no race between the instances' audio threads and an editor reading.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "editor/eq_bindings.h"
#include "editor/live_data_source.h"
#include "engine/live_data.h"
#include "host/parameter_changes.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/controller.h"
#include "plugin/message_ids.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/processor_test_view.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using Json = webhost::Json;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kWindow = 2048;
constexpr double kBinHz = kRate / kWindow;

// One instance in the test host playing a sine on both channels.
struct PlayingInstance {
    ::testing::AssertionResult create() {
        if (auto made = plugin.create(); !made) return made;
        if (plugin.instance.setupProcessing(kRate, kBlock) != kResultOk)
            return ::testing::AssertionFailure() << "setupProcessing";
        if (!plugin.instance.start()) return ::testing::AssertionFailure() << "start";
        return ::testing::AssertionSuccess();
    }
    CorvaneEQController& controller() { return *dynamic_cast<CorvaneEQController*>(plugin.instance.controller()); }
    EqBindings& eq() {
        controller().makeEditorBindings();
        for (webhost::Bindings* b : controller().editorBindings())
            if (auto* found = dynamic_cast<EqBindings*>(b)) return *found;
        throw std::runtime_error("no EqBindings");
    }
    // A compressing band over the sine's frequency, so that it reduces.
    void compress(double hz) {
        host::ParameterChanges changes;
        changes.add(bandParamId(kBandBase, 0, kBandEnabled), 1.0);
        changes.add(bandParamId(kBandBase, 0, kBandFreq), mapping::normFrequency(hz));
        changes.add(bandParamId(kBandBase, 0, kBandGain), mapping::normGain(6.0));
        changes.add(bandParamId(kBandBase, 0, kBandDynamicsEnabled), 1.0);
        changes.add(bandParamId(kBandBase, 0, kBandThreshold), mapping::normThreshold(-40.0));
        changes.add(bandParamId(kBandBase, 0, kBandRatio), mapping::normRatio(20.0));
        changes.add(bandParamId(kBandBase, 0, kBandRange), mapping::normRange(12.0));
        plugin.instance.process(0, &changes);
    }
    void play(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (int n = 0; n < kBlock; ++n) {
                const float x =
                    static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(sample++) / kRate));
                plugin.instance.input(0, 0)[n] = plugin.instance.input(0, 1)[n] = x;
            }
            plugin.instance.process(kBlock);
        }
    }
    // After terminate and initialize the processor has a new id; the
    // controller learns it as from a new connection.
    void restartUnderNewId() {
        plugin.instance.stop();
        plugin.instance.component()->terminate();
        ASSERT_EQ(plugin.instance.component()->initialize(&plugin.instance.hostContext()), kResultOk);
        IPtr<IMessage> m = owned(allocateMessage(&plugin.instance.hostContext()));
        m->setMessageID(kInstanceIdMessage);
        m->getAttributes()->setInt("id", static_cast<int64>(ProcessorTestView::instanceId(*plugin.processor)));
        ASSERT_EQ(controller().notify(m), kResultOk);
        ASSERT_EQ(plugin.instance.setupProcessing(kRate, kBlock), kResultOk);
        ASSERT_TRUE(plugin.instance.start());
    }

    test::InProcessPlugin plugin;
    double hz = 1000.0;
    double amplitude = 0.5;
    long sample = 0;
};

// The strongest bin of the answered ring's spectrum, in Hz.
double strongestHz(const Json& samples) {
    const std::size_t n = samples.size();
    double best = 0.0, bestHz = 0.0;
    for (std::size_t k = 1; k < n / 2; ++k) {
        std::complex<double> sum;
        for (std::size_t i = 0; i < n; ++i)
            sum += samples[i].get<double>() *
                   std::polar(1.0, -2.0 * M_PI * static_cast<double>(k * i) / static_cast<double>(n));
        if (std::abs(sum) > best) {
            best = std::abs(sum);
            bestHz = static_cast<double>(k) * kBinHz;
        }
    }
    return bestHz;
}

void expectNoData(EqBindings& eq) {
    const Json levels = eq.getEqLevels(Json::array());
    for (const char* key : {"mainInL", "mainInR", "mainOutL", "mainOutR"}) EXPECT_EQ(levels[key], -120.0) << key;
    for (const Json& s : levels["sidechain"]) EXPECT_EQ(s["active"], false);
    EXPECT_EQ(eq.getEqAutoThresholdRef(Json::array()), Json(std::vector<double>(24, -120.0)));
    EXPECT_EQ(eq.getEqGainReduction(Json::array()), Json(std::vector<double>(24, 0.0)));
    const Json wave = eq.getEqWaveformRaw(Json::array());
    EXPECT_EQ(wave["sampleRate"], 48000.0);
    EXPECT_EQ(wave["left"], Json(std::vector<double>(2048, 0.0)));
    EXPECT_EQ(wave["right"], Json(std::vector<double>(2048, 0.0)));
    EXPECT_EQ(eq.getEqLiveCurve(Json::array()), Json());
}

class InstanceLiveDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Frequencies on bins of the page's window, far apart.
        a.hz = 43 * kBinHz;
        a.amplitude = 0.5;
        b.hz = 107 * kBinHz;
        b.amplitude = 0.125;
        ASSERT_TRUE(a.create());
        ASSERT_TRUE(b.create());
        ASSERT_NE(a.controller().instanceId(), 0u);
        ASSERT_NE(a.controller().instanceId(), b.controller().instanceId());
    }

    // Each editor sees its own sine, level and gain reduction, whatever the
    // other instance played after it.
    void expectOwn(PlayingInstance& p, bool reducing) {
        EqBindings& eq = p.eq();
        const Json wave = eq.getEqWaveformRaw(Json::array());
        EXPECT_DOUBLE_EQ(strongestHz(wave["left"]), p.hz);
        EXPECT_DOUBLE_EQ(strongestHz(wave["right"]), p.hz);
        const Json levels = eq.getEqLevels(Json::array());
        EXPECT_NEAR(levels["mainInL"].get<double>(), 20.0 * std::log10(p.amplitude), 0.5);
        const double reduction = eq.getEqGainReduction(Json::array())[0].get<double>();
        if (reducing)
            EXPECT_GT(reduction, 1.0);
        else
            EXPECT_EQ(reduction, 0.0);
    }

    PlayingInstance a, b;
};

TEST_F(InstanceLiveDataTest, EachEditorReadsItsOwnInstanceAlsoAfterARestartUnderANewId) {
    a.compress(a.hz);
    a.play(20);
    b.play(20);
    {
        SCOPED_TRACE("both playing");
        expectOwn(a, true);
        expectOwn(b, false);
    }

    // Gone: the editor that still knows the old id finds no block.
    a.plugin.instance.stop();
    a.plugin.instance.component()->terminate();
    {
        SCOPED_TRACE("a terminated");
        expectNoData(a.eq());
        b.play(2);
        expectOwn(b, false);
    }

    ASSERT_NO_FATAL_FAILURE(a.restartUnderNewId());
    a.hz = 61 * kBinHz;
    a.play(20);
    b.play(20);
    SCOPED_TRACE("a under a new id");
    expectOwn(a, false);  // the new run starts from the defaults: no band
    expectOwn(b, false);
}

TEST_F(InstanceLiveDataTest, BeforeTheInstanceIdArrivesTheAnswersAreNoData) {
    a.play(4);
    test::InProcessPlugin unconnected;
    ASSERT_TRUE(unconnected.create(false));
    auto& controller = *dynamic_cast<CorvaneEQController*>(unconnected.instance.controller());
    ASSERT_EQ(controller.instanceId(), 0u);
    controller.makeEditorBindings();
    for (webhost::Bindings* found : controller.editorBindings())
        if (auto* eq = dynamic_cast<EqBindings*>(found)) expectNoData(*eq);
}

// However a new run of audio starts, a block of silence then shows what
// an instance that never played shows: the last run's meters, gain
// reductions, reference levels and rings do not carry into it.
TEST(InstanceLiveDataRestartTest, ANewRunStartsItsLiveDataFromRest) {
    struct Restart {
        const char* name;
        std::function<void(PlayingInstance&)> run;
        double rate;
    };
    const Restart restarts[] = {
        {"terminated and initialised again", [](PlayingInstance& p) { p.restartUnderNewId(); }, kRate},
        {"deactivated and activated",
         [](PlayingInstance& p) {
             p.plugin.instance.stop();
             ASSERT_TRUE(p.plugin.instance.start());
         },
         kRate},
        {"set up at a new rate",
         [](PlayingInstance& p) {
             p.plugin.instance.stop();
             ASSERT_EQ(p.plugin.instance.setupProcessing(2 * kRate, kBlock), kResultOk);
             ASSERT_TRUE(p.plugin.instance.start());
         },
         2 * kRate},
    };
    for (const Restart& restart : restarts) {
        SCOPED_TRACE(restart.name);
        PlayingInstance p;
        ASSERT_TRUE(p.create());
        p.compress(p.hz);
        host::ParameterChanges spectral;
        spectral.add(bandParamId(kSpectralBase, 0, kSpectralEnabled), 1.0);
        p.plugin.instance.process(0, &spectral);
        p.play(20);
        ASSERT_GT(p.eq().getEqGainReduction(Json::array())[0].get<double>(), 1.0);

        ASSERT_NO_FATAL_FAILURE(restart.run(p));
        p.amplitude = 0.0;
        p.play(1);

        EqLiveData& data = ProcessorTestView::liveData(*p.plugin.processor);
        for (int m = 0; m < EqLiveData::kMeterCount; ++m) {
            EXPECT_EQ(ProcessorTestView::meters(*p.plugin.processor).meter(m), -120.0) << "meter " << m;
            EXPECT_EQ(data.levelMeters()[static_cast<std::size_t>(m)].load(), -120.0f) << "meter " << m;
        }
        EqBindings& eq = p.eq();
        const Json levels = eq.getEqLevels(Json::array());
        for (const char* key : {"mainInL", "mainInR", "mainOutL", "mainOutR"}) EXPECT_EQ(levels[key], -120.0) << key;
        EXPECT_EQ(eq.getEqGainReduction(Json::array()), Json(std::vector<double>(24, 0.0)));
        EXPECT_EQ(eq.getEqAutoThresholdRef(Json::array()), Json(std::vector<double>(24, -120.0)));
        const Json wave = eq.getEqWaveformRaw(Json::array());
        EXPECT_EQ(wave["sampleRate"], restart.rate);
        EXPECT_EQ(wave["left"], Json(std::vector<double>(2048, 0.0)));
        EXPECT_EQ(data.outputRingLeft().writeCounter(), static_cast<std::uint64_t>(kBlock));
        const EqSpectralGainCurve& curve = data.spectralGainCurve();
        if (curve.valid.load()) {
            for (int k = 0; k < EqSpectralGainCurve::kPoints; ++k)
                ASSERT_EQ(curve.db[static_cast<std::size_t>(k)].load(), 0.0f) << "bin " << k;
        }
    }
}

// Each instance on its own audio thread while the editors read both on the
// host's thread, which also terminates and initialises one instance again
// between its runs, holding a reading across the terminate: readers never
// see a freed block (ASan) and no write races a read (TSan).
TEST(InstanceLiveDataConcurrencyTest, AudioThreadsPerInstanceAndAReaderHoldingABlockThroughATerminate) {
    PlayingInstance instances[2];
    for (PlayingInstance& p : instances) ASSERT_TRUE(p.create());
    EqBindings* editors[2] = {&instances[0].eq(), &instances[1].eq()};
    std::atomic<bool> stop{false};
    std::thread second([&] {
        while (!stop.load()) instances[1].play(1);
    });
    const Json count = Json::parse("[64]");
    for (int round = 0; round < 4; ++round) {
        std::thread first([&] { instances[0].play(8); });
        for (int reads = 0; reads < 8; ++reads) {
            for (EqBindings* eq : editors) {
                eq->getEqWaveformRaw(count);
                eq->getEqLevels(Json::array());
                eq->getEqGainReduction(Json::array());
                eq->getEqAutoThresholdRef(Json::array());
                eq->getEqLiveCurve(Json::array());
            }
        }
        first.join();
        const EditorLiveData held = editorLiveData(instances[0].controller());
        instances[0].restartUnderNewId();
        float newest[16];
        held.data().outputRingLeft().copyNewest(newest, 16);
        EXPECT_EQ(held.data().outputRingLeft().writeCounter(), 0u);  // the new run starts empty
    }
    stop.store(true);
    second.join();

    // The processor released while an editor still holds what it read.
    instances[0].play(8);
    const EditorLiveData held = editorLiveData(instances[0].controller());
    instances[0].plugin.instance.destroy();
    EXPECT_EQ(held.data().outputRingLeft().writeCounter(), static_cast<std::uint64_t>(8 * kBlock));
}

}  // namespace
}  // namespace CorvaneEQ
