#include "feature/processor_feature_host.h"

#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "feature/component_chunks.h"
#include "params/value_table.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/support/fake_features.h"

namespace CorvaneEQ {
namespace {

using test::Log;

class ProcessorFeatureHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        registry = test::makeFakeRegistry(log);
        host = std::make_unique<ProcessorFeatureHost>(*registry);
        host->createProcessorParts(services);
        log.clear();
    }

    // Writes the component chunks with `values` as the value source.
    FeatureChunkContainer written(const std::map<std::uint32_t, float>& values) {
        FeatureChunkContainer chunks;
        host->writeComponentChunks(chunks, [&](std::uint32_t id) { return values.at(id); });
        return chunks;
    }

    // Loads chunks and returns what setValue received.
    std::map<std::uint32_t, float> loaded(const FeatureChunkContainer& chunks, std::uint32_t version) {
        std::map<std::uint32_t, float> values;
        host->readComponentChunks(chunks, version, [&](std::uint32_t id, float v) {
            EXPECT_TRUE(values.emplace(id, v).second) << "set twice: " << id;
        });
        return values;
    }

    Log log;
    std::unique_ptr<FeatureRegistry> registry;
    test::FakeProcessorServices services;
    std::unique_ptr<ProcessorFeatureHost> host;
};

TEST_F(ProcessorFeatureHostTest, OneSlotPerFeatureInRegistryOrder) {
    ASSERT_EQ(host->slotCount(), 4u);
    EXPECT_NE(host->part(0), nullptr);  // alpha
    EXPECT_NE(host->part(1), nullptr);  // beta
    EXPECT_EQ(host->part(2), nullptr);  // gamma has no processor part
    EXPECT_NE(host->part(3), nullptr);  // delta
    EXPECT_EQ(host->part(4), nullptr);
    EXPECT_EQ(&static_cast<test::FakeProcessorPart*>(host->part(0))->services(), &services);

    EXPECT_EQ(host->findProcessorPart("beta"), host->part(1));
    EXPECT_EQ(host->findProcessorPart("gamma"), nullptr);
    EXPECT_EQ(host->findProcessorPart("Beta"), nullptr);
    EXPECT_EQ(host->findProcessorPart("bet"), nullptr);
    EXPECT_EQ(host->findProcessorPart(nullptr), nullptr);

    // Re-creation destroys the old parts first, in slot order.
    host->createProcessorParts(services);
    EXPECT_EQ(log, (Log{"alpha.destroyed", "beta.destroyed", "delta.destroyed", "alpha.created", "beta.created",
                        "delta.created"}));
    log.clear();
    host.reset();
    EXPECT_EQ(log, (Log{"alpha.destroyed", "beta.destroyed", "delta.destroyed"}));
}

// alpha's stage mask 9 puts it in the lists of stages 1 and 8; beta (2)
// sits in the list of stage 2. Each adds its offset to the left sample.
TEST_F(ProcessorFeatureHostTest, StageHooksCallTheirListsInSlotOrder) {
    double left = 0.0, right = 0.0;
    for (std::uint32_t stage : {1u, 2u, 4u, 8u, 16u}) host->runStageHooks(stage, left, right, 7);
    EXPECT_EQ(log, (Log{"alpha.processSample(1,7)", "beta.processSample(2,7)", "alpha.processSample(8,7)"}));
    EXPECT_EQ(left, 12.0);

    log.clear();
    host->runStageHooks(3, left, right, 0);  // not a stage bit: the list of stage 16, which is empty
    host->runStageHooks(0, left, right, 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(ProcessorFeatureHostTest, ForwardsLifeCycleBlocksParametersAndMessages) {
    host->prepareProcessorParts(44100, 256);
    host->setProcessorPartsActive(true);
    BlockContext context;
    context.numSamples = 64;
    host->beginBlock(context);
    host->endBlock(context);
    EXPECT_EQ(host->totalPartLatency(), 8);
    EXPECT_EQ(log, (Log{"alpha.prepare(44100,256)", "beta.prepare(44100,256)", "delta.prepare(44100,256)",
                        "alpha.setActive(1)", "beta.setActive(1)", "delta.setActive(1)", "alpha.beginBlock(64)",
                        "beta.beginBlock(64)", "delta.beginBlock(64)", "alpha.endBlock(64)", "beta.endBlock(64)",
                        "delta.endBlock(64)"}));

    // Only the owner hears its parameters; a feature without a part and a
    // core id reach nobody.
    log.clear();
    for (std::uint32_t id : {7003u, 7100u, 7200u, 1002u, 7099u}) host->processorPartsParameterChanged(id, 0.5f);
    EXPECT_EQ(log, (Log{"alpha.parameterChanged(7003,0.5)", "beta.parameterChanged(7100,0.5)"}));
    EXPECT_TRUE(host->isFeatureParam(7200));
    EXPECT_FALSE(host->isFeatureParam(7099));

    // The first part that takes a message ends the round.
    log.clear();
    Steinberg::IPtr<Steinberg::Vst::HostMessage> message(new Steinberg::Vst::HostMessage, false);
    EXPECT_TRUE(host->notifyProcessorParts(message));
    EXPECT_EQ(log, (Log{"alpha.notify(message)", "beta.notify(message)"}));
}

TEST_F(ProcessorFeatureHostTest, ComponentChunksCarryValuesAndPartBytes) {
    const std::map<std::uint32_t, float> values = {{7000, 0.1f}, {7001, 0.0f}, {7002, 1.0f}, {7003, 0.3f},
                                                   {7004, 0.9f}, {7100, 1.0f}, {7200, 0.6f}};
    const FeatureChunkContainer chunks = written(values);
    ASSERT_EQ(chunks.size(), 3u);  // delta declares no component chunk

    struct Expected {
        FourCC id;
        std::uint32_t version;
        std::vector<ParamValuePair> pairs;  // notSaved 7004 left out
        Bytes partBytes;
    };
    const Expected expected[] = {
        {fourcc("ALPH"), 3, {{7000, 0.1f}, {7001, 0.0f}, {7002, 1.0f}, {7003, 0.3f}}, {0xA1, 0xA2}},
        {fourcc("BETA"), 1, {{7100, 1.0f}}, {}},
        {fourcc("GAMA"), 1, {{7200, 0.6f}}, {}},
    };
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].id, expected[i].id);
        EXPECT_EQ(chunks[i].version, expected[i].version);
        ComponentChunkPayload payload;
        ASSERT_TRUE(readComponentChunkPayload(chunks[i].bytes, payload));
        EXPECT_EQ(payload.pairs, expected[i].pairs);
        EXPECT_EQ(payload.partBytes, expected[i].partBytes);
    }

    // Round trip into a fresh host.
    log.clear();
    std::map<std::uint32_t, float> saved = values;
    saved.erase(7004);
    EXPECT_EQ(loaded(chunks, 8), saved);
    EXPECT_EQ(log, (Log{"alpha.readComponentState(v3:161;162;)", "beta.readComponentState(v1:)",
                        "delta.componentStateMissing(8)"}));
}

TEST_F(ProcessorFeatureHostTest, AStateWithoutChunksGivesEffectiveDefaults) {
    const std::map<std::uint32_t, float> defaults = {{7000, 0.25f}, {7001, 0.0f},  // legacy default
                                                     {7002, 0.5f},  {7003, 0.75f}, {7100, 0.0f}, {7200, 0.75f}};
    EXPECT_EQ(loaded({}, 7), defaults);
    EXPECT_EQ(log, (Log{"alpha.componentStateMissing(7)", "beta.componentStateMissing(7)",
                        "delta.componentStateMissing(7)"}));

    // A host whose parts are not made yet still hands out the values.
    ProcessorFeatureHost partless(*registry);
    std::map<std::uint32_t, float> values;
    partless.readComponentChunks({}, 7, [&](std::uint32_t id, float v) { values[id] = v; });
    EXPECT_EQ(values, defaults);
}

// Saved values of a loaded chunk: the first finite pair wins, values are
// clamped, a missing pair gives the effective default, and a payload that
// parses only partly still gives the pairs before the damage while the
// part hears that its state is missing.
TEST_F(ProcessorFeatureHostTest, LoadedValuesFollowTheSavedValueRules) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto chunkOf = [](FourCC id, std::vector<ParamValuePair> pairs, Bytes partBytes = {}) {
        return FeatureChunk{id, 2, writeComponentChunkPayload(pairs, partBytes)};
    };
    FeatureChunk cut = chunkOf(fourcc("ALPH"), {{7000, 0.9f}, {7003, 0.2f}}, {1, 2, 3});
    cut.bytes.pop_back();

    struct Case {
        const char* name;
        FeatureChunkContainer chunks;
        std::map<std::uint32_t, float> alpha;  // what 7000..7003 receive
        std::string alphaPart;
    };
    const Case cases[] = {
        {"NaN then 0.3 gives 0.3; 1.7 gives 1; -1 gives 0; unlisted ids their effective default",
         {chunkOf(fourcc("ALPH"), {{7000, nan}, {7000, 0.3f}, {7002, 1.7f}, {7003, -1.0f}, {7000, 0.8f}})},
         {{7000, 0.3f}, {7001, 0.0f}, {7002, 1.0f}, {7003, 0.0f}},
         "alpha.readComponentState(v2:)"},
        {"only non-finite values give the effective default",
         {chunkOf(fourcc("ALPH"), {{7000, inf}, {7001, nan}, {7003, -inf}})},
         {{7000, 0.25f}, {7001, 0.0f}, {7002, 0.5f}, {7003, 0.75f}},
         "alpha.readComponentState(v2:)"},
        {"a cut payload applies its pairs but counts as missing for the part",
         {cut},
         {{7000, 0.9f}, {7001, 0.0f}, {7002, 0.5f}, {7003, 0.2f}},
         "alpha.componentStateMissing(9)"},
        {"the first of two chunks with one id is used",
         {chunkOf(fourcc("ALPH"), {{7000, 0.4f}}, {5}), chunkOf(fourcc("ALPH"), {{7000, 0.6f}}, {6})},
         {{7000, 0.4f}, {7001, 0.0f}, {7002, 0.5f}, {7003, 0.75f}},
         "alpha.readComponentState(v2:5;)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        std::map<std::uint32_t, float> values = loaded(c.chunks, 9);
        for (std::uint32_t id : {7100u, 7200u, 7004u}) values.erase(id);
        EXPECT_EQ(values, c.alpha);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), c.alphaPart);
    }
}

// A lane's host starts from the main path's state: written by one host,
// read by another with a setter that does nothing.
TEST_F(ProcessorFeatureHostTest, ALaneHostReadsTheMainPathsState) {
    ProcessorFeatureHost lane(*registry);
    test::FakeProcessorServices laneServices;
    lane.createProcessorParts(laneServices);
    FeatureChunkContainer chunks;
    host->writeComponentChunks(chunks, [](std::uint32_t) { return 0.5f; });
    log.clear();
    lane.readComponentChunks(chunks, 8, [](std::uint32_t, float) {});
    EXPECT_EQ(log, (Log{"alpha.readComponentState(v3:161;162;)", "beta.readComponentState(v1:)",
                        "delta.componentStateMissing(8)"}));
}

}  // namespace
}  // namespace CorvaneEQ
