// The live-data and solo functions of the page on a real controller whose
// processor side is a recording connection.
#include <gtest/gtest.h>

#include "editor/eq_bindings.h"
#include "engine/live_data.h"
#include "host/host_context.h"
#include "plugin/controller.h"
#include "plugin/message_ids.h"
#include "tests/support/recording_connection.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using Json = webhost::Json;

// Members are destroyed in reverse order of declaration, so the controller's reference is released
// while the context and the peer it was given still exist. eq is a plain pointer to one of the
// controller's bindings; the fixture never deletes it.
class EqLiveFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = owned(new CorvaneEQController());
        ASSERT_EQ(controller->initialize(&context), kResultOk);
        ASSERT_EQ(controller->connect(&peer), kResultOk);
        ASSERT_TRUE(controller->makeEditorBindings());
        // The bindings come as base pointers, so the cast picks out the one of type EqBindings. If
        // none matches, eq stays null and the assertion below stops the test before its body runs.
        for (webhost::Bindings* b : controller->editorBindings())
            if (auto* found = dynamic_cast<EqBindings*>(b)) eq = found;
        ASSERT_NE(eq, nullptr);
    }
    void TearDown() override {
        controller->disconnect(&peer);
        controller->terminate();
    }

    host::HostContext context;
    test::RecordingConnection peer;
    IPtr<CorvaneEQController> controller;
    EqBindings* eq = nullptr;
};

// Nothing in this test program processes audio: the process's block holds
// its first values.
TEST_F(EqLiveFunctionsTest, BeforeAnyAudioEveryReadingIsItsDefault) {
    const Json levels = eq->getEqLevels(Json::array());
    for (const char* key : {"mainInL", "mainInR", "mainOutL", "mainOutR"}) EXPECT_EQ(levels[key], -120.0) << key;
    ASSERT_EQ(levels["sidechain"].size(), 8u);
    for (const Json& s : levels["sidechain"]) {
        EXPECT_EQ(s["active"], false);
        EXPECT_EQ(s["l"], -120.0);
        EXPECT_EQ(s["r"], -120.0);
    }
    // Comparing whole arrays also checks the length: 24 values, no more and no fewer.
    EXPECT_EQ(eq->getEqAutoThresholdRef(Json::array()), Json(std::vector<double>(24, -120.0)));
    EXPECT_EQ(eq->getEqGainReduction(Json::array()), Json(std::vector<double>(24, 0.0)));
    const Json wave = eq->getEqWaveformRaw(Json::array());
    EXPECT_EQ(wave["sampleRate"], 48000.0);
    EXPECT_EQ(wave["left"], Json(std::vector<double>(2048, 0.0)));
    EXPECT_EQ(wave["right"], Json(std::vector<double>(2048, 0.0)));
}

TEST_F(EqLiveFunctionsTest, WaveformCountsAreClamped) {
    struct Case {
        const char* params;
        // A number is cut to its whole part, then held within 64 to 8192: 512.9 gives 512 and -1.5
        // gives 64. A missing or non-number argument gives 2048. 1e300 fits no integer type, so
        // the limit has to act before the conversion.
        std::size_t count;
    } const cases[] = {{"[10]", 64},      {"[100000]", 8192}, {"[512.9]", 512}, {"[]", 2048},
                       {"[\"9\"]", 2048}, {"[1e300]", 8192},  {"[-1.5]", 64}};
    for (const Case& c : cases) {
        const Json wave = eq->getEqWaveformRaw(Json::parse(c.params));
        EXPECT_EQ(wave["left"].size(), c.count) << c.params;
        EXPECT_EQ(wave["right"].size(), c.count) << c.params;
    }
}

TEST_F(EqLiveFunctionsTest, SoloSendsJsonIntegersWhole) {
    struct Case {
        const char* params;
        bool answer;
        // 4294967299 is 2^32 + 3 and would arrive as 3 if cut to 32 bits. 18446744073709551615 is
        // 2^64 - 1, whose 64 bits read as signed are -1. The value 3.0 is refused because JSON
        // parses it as a floating-point number.
        std::int64_t sent;  // -999: nothing sent
    } const cases[] = {
        {"[3]", true, 3},
        {"[-1]", true, -1},
        {"[24]", true, 24},
        {"[4294967299]", true, 4294967299},
        {"[18446744073709551615]", true, -1},
        {"[3.0]", false, -999},
        {"[\"3\"]", false, -999},
        {"[]", false, -999},
        {"[true]", false, -999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // The peer lives through the whole loop and its messages add up, so each case compares
        // against the count taken just before its own call.
        const std::size_t before = peer.received(kSoloBandMessage).size();
        EXPECT_EQ(eq->setEqSoloBand(Json::parse(c.params)), c.answer);
        const auto sent = peer.received(kSoloBandMessage);
        if (c.sent == -999) {
            EXPECT_EQ(sent.size(), before);
            continue;
        }
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(peer.lastInt(kSoloBandMessage, "band"), c.sent);
    }
}

}  // namespace
}  // namespace CorvaneEQ
