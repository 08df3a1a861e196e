/*
 * Drives a ControllerFeatureHost over a registry of four fake features, alpha, beta, gamma and
 * delta, of which gamma has no controller part. The fakes write their calls as text lines into one
 * shared Log, and a test compares that log with an expected list to see who was called, in which
 * order and with what arguments. A test starts with the parts created and the log emptied. Beyond
 * forwarding, the tests cover the SDK parameters made from feature definitions and the chunks that
 * carry controller and processor state.
 */
#include "feature/controller_feature_host.h"

#include <map>

#include <gtest/gtest.h>

#include "feature/component_chunks.h"
#include "public.sdk/source/vst/vstparameters.h"
#include "tests/support/fake_features.h"
#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using test::Log;

// A stand-in for a bindings object: only its address matters here.
alignas(8) char betaBindingsStorage[8];
webhost::Bindings* const kBetaBindings = reinterpret_cast<webhost::Bindings*>(betaBindingsStorage);

class ControllerFeatureHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry = test::makeFakeRegistry(log, kBetaBindings);
        host = std::make_unique<ControllerFeatureHost>(*registry);
        host->createControllerParts(services);
        // Drops whatever creation logged, so that a test's expected list begins with its own
        // calls.
        log.clear();
    }

    // Declared first so that it is destroyed last: members go in reverse order, and the parts
    // still write their destroyed lines here when host goes. For the same reason host stands below
    // the registry and services it was given.
    Log log;
    std::unique_ptr<FeatureRegistry> registry;
    test::FakeControllerServices services;
    std::unique_ptr<ControllerFeatureHost> host;
};

TEST_F(ControllerFeatureHostTest, ForwardsToEveryPartInSlotOrder) {
    ASSERT_EQ(host->slotCount(), 4u);
    EXPECT_EQ(host->part(2), nullptr);  // gamma has no controller part
    host->initializeControllerParts();
    host->controllerPartsParameterChanged(7000, 0.25);
    host->setPartsInstanceId(42);
    host->setPartsChannelName("Drums");
    host->terminateControllerParts();
    EXPECT_EQ(log, (Log{"alpha.initialize", "beta.initialize", "delta.initialize", "alpha.parameterChanged(7000,0.25)",
                        "beta.parameterChanged(7000,0.25)", "delta.parameterChanged(7000,0.25)",
                        "alpha.setInstanceId(42)", "beta.setInstanceId(42)", "delta.setInstanceId(42)",
                        "alpha.setChannelName(Drums)", "beta.setChannelName(Drums)", "delta.setChannelName(Drums)",
                        "alpha.terminate", "beta.terminate", "delta.terminate"}));
    log.clear();
    host.reset();
    EXPECT_EQ(log, (Log{"alpha.destroyed", "beta.destroyed", "delta.destroyed"}));
}

// Messages, MIDI assignments and live MIDI stop at the first part that
// answers; later parts are not asked.
TEST_F(ControllerFeatureHostTest, FirstPartThatAnswersWins) {
    EXPECT_TRUE(host->notifyControllerParts(nullptr));
    EXPECT_EQ(log, (Log{"alpha.notify", "beta.notify"}));

    log.clear();
    std::uint32_t id = 0;
    EXPECT_TRUE(host->partsMidiControllerAssignment(0, 0, 7, id));
    EXPECT_EQ(id, 7100u);  // beta's, not delta's 9999
    EXPECT_EQ(log, (Log{"alpha.getMidiControllerAssignment(7)", "beta.getMidiControllerAssignment(7)"}));

    log.clear();
    // Preset to a recognisable value, to show that the id is left alone when all three parts
    // decline.
    id = 123;
    EXPECT_FALSE(host->partsMidiControllerAssignment(0, 0, 8, id));
    EXPECT_EQ(id, 123u);
    EXPECT_EQ(log, (Log{"alpha.getMidiControllerAssignment(8)", "beta.getMidiControllerAssignment(8)",
                        "delta.getMidiControllerAssignment(8)"}));

    log.clear();
    EXPECT_TRUE(host->partsLiveMidiControllerInput(0, 1, 64));
    EXPECT_EQ(log, (Log{"alpha.onLiveMIDIControllerInput(64)", "beta.onLiveMIDIControllerInput(64)"}));

    EXPECT_EQ(host->collectPartBindings(), (std::vector<webhost::Bindings*>{kBetaBindings}));
}

// The SDK parameter made from each kind of definition.
TEST_F(ControllerFeatureHostTest, FeatureParametersBecomeSdkParameters) {
    ParameterContainer container;
    ASSERT_TRUE(host->registerFeatureParameters(container));
    // Stops here on a mismatch, because the loop below indexes the seven expected rows by the
    // container's count.
    ASSERT_EQ(container.getParameterCount(), 7);

    struct Expected {
        std::uint32_t id;
        const char* title;
        const char* units;
        int32 flags;
        int32 steps;
        double defaultNormalized;
        FClassID classId;
    };
    const int32 automate = ParameterInfo::kCanAutomate;
    // Row order is container order. A list of three entries has 2 steps, so its default 0.5 is the
    // middle entry; 7004 is hidden and cannot be automated; 7200 is registered although its
    // feature, gamma, has no controller part.
    const Expected expected[] = {
        {7000, "Plain", "", automate, 0, 0.25, Parameter::getFClassID()},
        {7001, "Toggle", "", automate, 1, 1.0, Parameter::getFClassID()},  // the default, not the legacy one
        {7002, "List", "", automate | ParameterInfo::kIsList, 2, 0.5, StringListParameter::getFClassID()},
        {7003, "Range", "ms", automate, 0, 0.75, RangeParameter::getFClassID()},
        {7004, "Transient", "", ParameterInfo::kIsHidden, 0, 0.5, Parameter::getFClassID()},
        {7100, "Bypass", "", automate | ParameterInfo::kIsBypass, 1, 0.0, Parameter::getFClassID()},
        {7200, "Partless", "", automate, 0, 0.75, Parameter::getFClassID()},
    };
    for (int32 i = 0; i < container.getParameterCount(); ++i) {
        const Expected& e = expected[i];
        Parameter* p = container.getParameterByIndex(i);
        const ParameterInfo& info = p->getInfo();
        SCOPED_TRACE(e.title);
        EXPECT_EQ(info.id, e.id);
        EXPECT_EQ(vst3::utf16BufferToUtf8(info.title, 128), e.title);
        EXPECT_EQ(vst3::utf16BufferToUtf8(info.units, 128), e.units);
        EXPECT_EQ(info.flags, e.flags);
        EXPECT_EQ(info.stepCount, e.steps);
        EXPECT_EQ(info.defaultNormalizedValue, e.defaultNormalized);
        EXPECT_EQ(p->getNormalized(), e.defaultNormalized);
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_EQ(info.shortTitle[0], 0);
        EXPECT_STREQ(p->isA(), e.classId);  // the exact class
    }
    Parameter* range = container.getParameter(7003);
    EXPECT_EQ(range->getPrecision(), 2);
    EXPECT_DOUBLE_EQ(range->toPlain(range->getInfo().defaultNormalizedValue), 5.0);
    String128 text{};
    container.getParameter(7002)->toString(1.0, text);
    EXPECT_EQ(vst3::utf16BufferToUtf8(text, 128), "c");
}

TEST_F(ControllerFeatureHostTest, ControllerChunksRoundTrip) {
    FeatureChunkContainer chunks;
    host->writeControllerChunks(chunks);
    // Beta has a part but writes no chunk, so two entries come out, in slot order.
    EXPECT_EQ(chunks, (FeatureChunkContainer{{fourcc("ALPC"), 3, {0xC1}}, {fourcc("DELT"), 1, {0xD1, 0xD2}}}));

    // The fakes log payload bytes in decimal: 0xC1 is 193, 0xD1 and 0xD2 are 209 and 210.
    host->readControllerChunks(chunks);
    EXPECT_EQ(log, (Log{"alpha.readControllerState(v3:193;)", "delta.readControllerState(v1:209;210;)"}));

    // Parts whose chunk is absent hear that it is missing.
    log.clear();
    // ALPH is the id of alpha's component chunk, not of its controller chunk ALPC, so alpha counts
    // as having none. Beta, which has no controller chunk, is told nothing.
    host->readControllerChunks({chunks[1], {fourcc("ALPH"), 1, {}}});
    EXPECT_EQ(log, (Log{"alpha.controllerStateMissing", "delta.readControllerState(v1:209;210;)"}));
}

// The controller mirrors a processor state: values through its setter,
// the processor parts' bytes to its own parts.
TEST_F(ControllerFeatureHostTest, MirrorsTheProcessorsComponentChunks) {
    // 2.0 lies above the normalized range and must arrive as 1.0. The values 0.5 and 0.125 are
    // exact in binary, so the comparison with doubles below can be exact too.
    const FeatureChunkContainer chunks = {
        {fourcc("ALPH"), 3, writeComponentChunkPayload({{7000, 0.5f}, {7002, 2.0f}}, {0x0F})},
        {fourcc("GAMA"), 1, writeComponentChunkPayload({{7200, 0.125f}}, {})},
    };
    std::map<std::uint32_t, double> values;
    host->readComponentChunks(chunks, 8, [&](std::uint32_t id, double v) { values[id] = v; });
    // 7001 is absent from alpha's chunk and gets 0.0 instead of its default 1.0, while the
    // transient 7004 is not set at all. Beta's chunk is missing as a whole, so 7100 is set to 0.0;
    // 7200 reaches the setter though gamma has no controller part. The map does not record the
    // order of the calls.
    EXPECT_EQ(values, (std::map<std::uint32_t, double>{
                          {7000, 0.5}, {7001, 0.0}, {7002, 1.0}, {7003, 0.75}, {7100, 0.0}, {7200, 0.125}}));
    EXPECT_EQ(log, (Log{"alpha.readComponentState(v3:15;)", "beta.componentStateMissing(8)",
                        "delta.componentStateMissing(8)"}));
}

}  // namespace
}  // namespace CorvaneEQ
