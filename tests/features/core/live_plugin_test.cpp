// The live-data and raw-tap functions on the plug-in built into the test
// program: what its processor published is what the page reads.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "editor/eq_bindings.h"
#include "engine/live_data.h"
#include "features/core/core_bindings.h"
#include "plugin/controller.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/processor_test_view.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using Json = webhost::Json;

// The expected sample rate of each raw answer, and the rate the plug-in is set up with.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Exact in a float, distinct for 2^16 samples, and never denormal.
float ramp(std::int64_t n) { return static_cast<float>(n % 65536 + 1) / 65536.0f; }

// Each test gets a plug-in of its own that is already processing. The two binding pointers are not
// owned; they are valid as long as the plug-in member lives.
class LivePluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.create());
        auto* controller = dynamic_cast<CorvaneEQController*>(plugin.instance.controller());
        ASSERT_NE(controller, nullptr);
        // The page functions, without a view: this test is their page.
        ASSERT_TRUE(controller->makeEditorBindings());
        // The controller lists its bindings by base class, so the two wanted here are picked by
        // type. One that is missing stays null and fails the checks below, which keeps the test
        // body from running.
        for (webhost::Bindings* b : controller->editorBindings()) {
            if (auto* found = dynamic_cast<EqBindings*>(b)) eq = found;
            if (auto* found = dynamic_cast<CoreBindings*>(b)) core = found;
        }
        ASSERT_NE(eq, nullptr);
        ASSERT_NE(core, nullptr);
        ASSERT_EQ(plugin.instance.setupProcessing(kRate, kBlock), kResultOk);
        ASSERT_TRUE(plugin.instance.start());
    }

    // Left carries the ramp, right its negative, so that a swapped channel
    // shows.
    void processRamp(int samples) {
        // Only whole blocks are processed, so a sample count that is no multiple of kBlock is
        // rounded up.
        for (int start = 0; start < samples; start += kBlock) {
            for (int i = 0; i < kBlock; ++i) {
                plugin.instance.input(0, 0)[i] = ramp(written + i);
                plugin.instance.input(0, 1)[i] = -ramp(written + i);
            }
            // A failed check leaves only this function, not the test that called it, and the block
            // is then not counted in written.
            ASSERT_EQ(plugin.instance.process(kBlock), kResultOk);
            // Advanced after the block, so that written is the total processed so far and the next
            // block continues the ramp without a jump.
            written += kBlock;
        }
    }

    test::InProcessPlugin plugin;
    EqBindings* eq = nullptr;
    CoreBindings* core = nullptr;
    std::int64_t written = 0;
};

TEST_F(LivePluginTest, BothRawFunctionsAnswerTheNewestSamplesOldestFirst) {
    // A read arms the output tap; the waveform ring records always.
    ASSERT_EQ(core->getEqTapRaw(Json::array({1, 64}))["available"], true);
    // 20 blocks are 10240 samples: more than the longest answer of 8192, so no read reaches back
    // before the ramp, and fewer than 65536, so no value repeats.
    processRamp(20 * kBlock);
    // The cases are a count below the minimum, one above the maximum, a fraction that is cut off,
    // and no count at all, which gives 2048.
    struct Case {
        std::optional<Json> count;
        std::size_t expected;
    } const cases[] = {{Json(10), 64}, {Json(100000), 8192}, {Json(512.9), 512}, {std::nullopt, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count ? c.count->dump() : "none");
        // The waveform function takes the count first, the tap function takes the tap number
        // first. Leaving the count out gives an empty array for one and just the tap number for
        // the other.
        const Json waveArgs = c.count ? Json::array({*c.count}) : Json::array();
        const Json tapArgs = c.count ? Json::array({1, *c.count}) : Json::array();
        const Json wave = eq->getEqWaveformRaw(waveArgs);
        const Json tap = core->getEqTapRaw(tapArgs);
        EXPECT_EQ(wave["sampleRate"], kRate);
        EXPECT_EQ(tap["sampleRate"], kRate);
        for (const Json* answer : {&wave, &tap}) {
            ASSERT_EQ((*answer)["left"].size(), c.expected);
            ASSERT_EQ((*answer)["right"].size(), c.expected);
            for (std::size_t i = 0; i < c.expected; ++i) {
                // The last element is the newest sample. With 10240 written and 64 expected,
                // element 0 is sample 10176 and element 63 is sample 10239.
                const std::int64_t n = written - static_cast<std::int64_t>(c.expected) + static_cast<std::int64_t>(i);
                // Equality can be exact because the ramp fits a float and a freshly created
                // plug-in passes its input through unchanged.
                ASSERT_EQ((*answer)["left"][i].get<double>(), ramp(n)) << i;
                ASSERT_EQ((*answer)["right"][i].get<double>(), -ramp(n)) << i;
            }
        }
    }
}

TEST_F(LivePluginTest, LevelsAndBandArraysAreWhatTheProcessorPublished) {
    processRamp(8 * kBlock);
    // Processing runs on this thread, so nothing is published between reading the meters here and
    // asking the page function. That allows exact comparison.
    EqLiveData& published = ProcessorTestView::liveData(*plugin.processor);
    const auto& meters = published.levelMeters();
    const auto meter = [&meters](int i) { return static_cast<double>(meters[static_cast<std::size_t>(i)].load()); };
    const Json levels = eq->getEqLevels(Json::array());
    EXPECT_EQ(levels["mainInL"], meter(EqLiveData::kMeterInputLeft));
    EXPECT_EQ(levels["mainInR"], meter(EqLiveData::kMeterInputRight));
    EXPECT_EQ(levels["mainOutL"], meter(EqLiveData::kMeterOutputLeft));
    EXPECT_EQ(levels["mainOutR"], meter(EqLiveData::kMeterOutputRight));
    // The ramp is loud enough that a reading stuck at its floor shows.
    EXPECT_GT(levels["mainOutL"].get<double>(), -60.0);
    // All eight sidechain entries are present although no sidechain bus has been activated.
    ASSERT_EQ(levels["sidechain"].size(), 8u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(levels["sidechain"][k]["l"], meter(EqLiveData::sidechainMeterLeft(k))) << k;
        EXPECT_EQ(levels["sidechain"][k]["r"], meter(EqLiveData::sidechainMeterRight(k))) << k;
    }
    // Both arrays are built in band order and compared whole, so a wrong length fails as well as a
    // wrong value.
    Json reductions = Json::array(), references = Json::array();
    for (const auto& v : published.bandGainReductions()) reductions.push_back(static_cast<double>(v.load()));
    for (const auto& v : published.bandReferenceLevels()) references.push_back(static_cast<double>(v.load()));
    EXPECT_EQ(eq->getEqGainReduction(Json::array()), reductions);
    EXPECT_EQ(eq->getEqAutoThresholdRef(Json::array()), references);
}

TEST_F(LivePluginTest, SidechainBitsFollowTheActivatedBusses) {
    // Packs the active flag of entry k into bit k, so that one number can be compared with the
    // processor's mask.
    const auto activeBits = [this] {
        const Json levels = eq->getEqLevels(Json::array());
        std::uint8_t bits = 0;
        for (int k = 0; k < 8; ++k)
            if (levels["sidechain"][k]["active"].get<bool>()) bits |= static_cast<std::uint8_t>(1u << k);
        return bits;
    };
    EXPECT_EQ(activeBits(), 0);
    // Bus 0 is the main input, so sidechain bus n owns bit n - 1: bus 3 gives 0b100 and bus 8 adds
    // 0b10000000. The steps build on each other, and switching a bus off must clear its own bit
    // only.
    struct Step {
        int bus;
        bool on;
        std::uint8_t bits;
    } const steps[] = {{3, true, 0b100},       {8, true, 0b10000100}, {1, true, 0b10000101},
                       {3, false, 0b10000001}, {8, false, 0b1},       {1, false, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.bus) + (s.on ? " on" : " off"));
        ASSERT_EQ(plugin.instance.activateBus(kAudio, kInput, s.bus, s.on), kResultOk);
        // A block runs after each change, before the flags are read.
        processRamp(kBlock);
        EXPECT_EQ(activeBits(), s.bits);
        // The literal bits fix the mapping; this ties the page's answer to the mask the processor
        // itself holds.
        EXPECT_EQ(activeBits(), ProcessorTestView::sidechainMask(*plugin.processor));
    }
}

}  // namespace
}  // namespace CorvaneEQ
