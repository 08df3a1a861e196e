// The page's raw reads while the plug-in built into the test program
// processes on an audio thread of its own: ThreadSanitizer watches the
// accesses, and every answer must be a frame of the ring as it was, never
// a slot's older sample.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "editor/eq_bindings.h"
#include "engine/tap_ring.h"
#include "features/core/core_bindings.h"
#include "plugin/controller.h"
#include "tests/support/in_process_plugin.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using Json = webhost::Json;

constexpr int kBlock = 256;
constexpr int kBlocks = 1500;
// Values are (index + 1) / 2^24: exact in a float, never denormal, and the
// index reads back from the value for the whole run.
constexpr double kScale = 16777216.0;

float rampValue(std::int64_t n) { return static_cast<float>(static_cast<double>(n + 1) / kScale); }

::testing::AssertionResult isFrame(const Json& samples, std::int64_t producedBefore, std::int64_t producedAfter,
                                   std::int64_t sign) {
    const auto count = static_cast<std::int64_t>(samples.size());
    std::int64_t slot = -1;
    for (std::int64_t i = 0; i < count; ++i) {
        const Json& v = samples[static_cast<std::size_t>(i)];
        if (!v.is_number()) return ::testing::AssertionFailure() << "element " << i << " is " << v.dump();
        const double index = sign * v.get<double>() * kScale - 1.0;
        const auto n = static_cast<std::int64_t>(index);
        if (static_cast<double>(n) != index || n < 0)
            return ::testing::AssertionFailure() << "element " << i << " is no sample: " << v.dump();
        // Element i of the frame stands for position end - count + i: the
        // sample written there or one written there later.
        const std::int64_t s = (n - i) & (EqTapRing::kSize - 1);
        if (slot < 0) slot = s;
        if (s != slot)
            return ::testing::AssertionFailure() << "element " << i << " is sample " << n << ", off the frame";
        if (n < producedBefore - count + i)
            return ::testing::AssertionFailure()
                   << "element " << i << " is sample " << n << ", older than its position";
        if (n >= producedAfter)
            return ::testing::AssertionFailure() << "element " << i << " is sample " << n << ", never processed";
    }
    return ::testing::AssertionSuccess();
}

TEST(LivePluginConcurrencyTest, RawReadsWhileTheAudioThreadProcessesSeeWholeFrames) {
    test::InProcessPlugin plugin;
    ASSERT_TRUE(plugin.create());
    auto* controller = dynamic_cast<CorvaneEQController*>(plugin.instance.controller());
    ASSERT_NE(controller, nullptr);
    // The page functions, without a view: this test is their page.
    ASSERT_TRUE(controller->makeEditorBindings());
    EqBindings* eq = nullptr;
    CoreBindings* core = nullptr;
    for (webhost::Bindings* b : controller->editorBindings()) {
        if (auto* found = dynamic_cast<EqBindings*>(b)) eq = found;
        if (auto* found = dynamic_cast<CoreBindings*>(b)) core = found;
    }
    ASSERT_NE(eq, nullptr);
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(plugin.instance.setupProcessing(48000.0, kBlock), kResultOk);
    ASSERT_TRUE(plugin.instance.start());

    std::atomic<std::int64_t> produced{0};
    const auto processBlock = [&](std::int64_t start) {
        for (int i = 0; i < kBlock; ++i) {
            plugin.instance.input(0, 0)[i] = rampValue(start + i);
            plugin.instance.input(0, 1)[i] = -rampValue(start + i);
        }
        plugin.instance.process(kBlock);
        produced.store(start + kBlock, std::memory_order_release);
    };
    // The output tap records once read; both rings are full before the
    // threads start, so that no slot reads as never written.
    core->getEqTapRaw(Json::array({1, 64}));
    const int warmBlocks = 2 * EqTapRing::kSize / kBlock;
    for (int b = 0; b < warmBlocks; ++b) processBlock(static_cast<std::int64_t>(b) * kBlock);

    std::thread audio([&] {
        for (int b = warmBlocks; b < warmBlocks + kBlocks; ++b) processBlock(static_cast<std::int64_t>(b) * kBlock);
    });

    const auto finalCount = static_cast<std::int64_t>(warmBlocks + kBlocks) * kBlock;
    // In a function of its own, so that a failed check still joins the
    // audio thread.
    [&] {
        int reads = 0;
        while (produced.load(std::memory_order_acquire) < finalCount || reads < 10) {
            const int count = 64 + (reads * 997) % (EqTapRing::kSize - 64);
            const std::int64_t before = produced.load(std::memory_order_acquire);
            const Json wave = eq->getEqWaveformRaw(Json::array({count}));
            const Json tap = core->getEqTapRaw(Json::array({1, count}));
            const std::int64_t after = produced.load(std::memory_order_acquire) + kBlock;  // the block in progress
            for (const Json* answer : {&wave, &tap}) {
                const Json parsed = Json::parse(answer->dump());
                ASSERT_EQ(parsed["sampleRate"], 48000.0);
                ASSERT_EQ(parsed["left"].size(), static_cast<std::size_t>(count));
                ASSERT_TRUE(isFrame(parsed["left"], before, after, 1)) << "read " << reads;
                ASSERT_TRUE(isFrame(parsed["right"], before, after, -1)) << "read " << reads;
            }
            ++reads;
        }
    }();
    audio.join();
}

}  // namespace
}  // namespace CorvaneEQ
