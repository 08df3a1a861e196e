// The processor part on a path of fake services: which slots its values
// configure, when it counts as active, and how its meter and contributor
// entry follow the path's life.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "features/resonance/reduction_meter.h"
#include "features/resonance/reso_params.h"
#include "features/resonance/reso_processor_part.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "tests/support/fake_path_services.h"

namespace CorvaneEQ::Reso {
namespace {

class ResoProcessorPartTest : public ::testing::Test {
protected:
    // The path's value table and the part's copy of the values agree, as
    // the processor keeps them.
    void set(std::uint32_t id, float value) {
        services.values[id] = value;
        part->parameterChanged(id, value);
    }
    void begin() { part->beginBlock(BlockContext{}); }

    test::FakePathServices services;
    std::unique_ptr<ProcessorPart> part = std::make_unique<ProcessorPart>(services);
};

TEST_F(ResoProcessorPartTest, TheGlobalSlotTakesItsValuesAndUsesCrossedLimitsSwapped) {
    set(kFullRangeId, 1.0f);
    set(kDepthId, 0.5f);
    set(kSelectivityId, 0.25f);
    set(kAttackId, 1.0f);
    set(kReleaseId, 0.0f);
    set(kSharpnessId, 1.7f);  // stored as given; the detector limits it
    set(kLowLimitId, 1.0f);   // 20 kHz
    set(kHighLimitId, 0.0f);  // 20 Hz
    begin();
    const ResoSlot& slot = part->detector().slot(0);
    EXPECT_TRUE(slot.active);
    EXPECT_FALSE(slot.bandMode);
    EXPECT_DOUBLE_EQ(slot.depthDb, 12.0);
    EXPECT_DOUBLE_EQ(slot.selectivityDb, 3.0);
    EXPECT_DOUBLE_EQ(slot.attackMs, 200.0);
    EXPECT_DOUBLE_EQ(slot.releaseMs, 10.0);
    EXPECT_FLOAT_EQ(static_cast<float>(slot.sharpness), 1.7f);
    EXPECT_DOUBLE_EQ(slot.lowHz, 20.0);
    EXPECT_NEAR(slot.highHz, 20000.0, 1e-9);
    EXPECT_TRUE(part->meter()->active.load());
}

TEST_F(ResoProcessorPartTest, ABandSlotNeedsItsToggleAndItsBandEnabled) {
    constexpr int band = 6;
    set(bandId(band, kResoOn), 1.0f);
    set(bandId(band, kResoDepth), 0.25f);
    services.values[bandParamId(CorvaneEQ::kBandBase, band, kBandFreq)] =
        static_cast<float>(mapping::normFrequency(1000.0));
    services.values[bandParamId(CorvaneEQ::kBandBase, band, kBandQ)] = static_cast<float>(mapping::normQ(2.0));
    // Disabled band: the stage runs (the part is active) but no slot acts.
    begin();
    EXPECT_TRUE(part->isActive());
    EXPECT_FALSE(part->detector().slot(band + 1).active);

    services.values[bandParamId(CorvaneEQ::kBandBase, band, kBandEnabled)] = 1.0f;
    begin();
    const ResoSlot& slot = part->detector().slot(band + 1);
    EXPECT_TRUE(slot.active);
    EXPECT_TRUE(slot.bandMode);
    EXPECT_NEAR(slot.centreHz, 1000.0, 0.05);
    EXPECT_NEAR(slot.q, 2.0, 1e-4);
    EXPECT_DOUBLE_EQ(slot.depthDb, 6.0);
    EXPECT_FALSE(part->detector().slot(0).active);
    // Family 6 and up are reserved, ids past band 24 are not the part's.
    part->parameterChanged(bandId(band, 6), 1.0f);
    part->parameterChanged(4384, 1.0f);
    begin();
    EXPECT_DOUBLE_EQ(part->detector().slot(band + 1).depthDb, 6.0);
}

TEST_F(ResoProcessorPartTest, ActivityReadsThePathsValuesAtOnce) {
    EXPECT_FALSE(part->isActive());
    // Stored in the path's values but not yet handed to the part, as a
    // state loaded while processing is before the next block: the stage
    // already counts (and so does the latency).
    services.values[bandId(23, kResoOn)] = 1.0f;
    EXPECT_TRUE(part->isActive());
    services.values[bandId(23, kResoOn)] = 0.0f;
    services.values[kFullRangeId] = 0.5f;
    EXPECT_TRUE(part->isActive());
}

TEST_F(ResoProcessorPartTest, OnAnLfeLaneTheGlobalSlotStaysOff) {
    services.lfe = true;
    set(kFullRangeId, 1.0f);
    begin();
    EXPECT_TRUE(part->isActive());
    EXPECT_FALSE(part->detector().slot(0).active);
}

TEST_F(ResoProcessorPartTest, SetActiveReseedsAndAnInactiveBlockClearsTheMeter) {
    set(kFullRangeId, 1.0f);
    begin();
    part->meter()->reductionDb[10].store(5.0f);
    part->setActive(true);
    EXPECT_EQ(part->meter()->reductionDb[10].load(), 0.0f);
    EXPECT_TRUE(part->meter()->active.load());

    part->meter()->reductionDb[10].store(5.0f);
    set(kFullRangeId, 0.0f);
    begin();
    EXPECT_FALSE(part->meter()->active.load());
    EXPECT_EQ(part->meter()->reductionDb[10].load(), 0.0f);
}

TEST_F(ResoProcessorPartTest, ThePartJoinsItsStageOnceAndLeavesItWhenDestroyed) {
    set(kFullRangeId, 1.0f);
    services.stage.updateContributorsActive();
    EXPECT_TRUE(services.stage.contributorsActive());
    // Parts made again on a living stage (a processor's parts re-created)
    // leave no pointer to a destroyed part behind.
    part.reset();
    services.stage.updateContributorsActive();
    EXPECT_FALSE(services.stage.contributorsActive());
    part = std::make_unique<ProcessorPart>(services);
    EXPECT_TRUE(services.stage.anyContributorActive());
}

TEST_F(ResoProcessorPartTest, TheMeterIsRegisteredUnderTheCurrentInstanceIdOnly) {
    ReductionMeterRegistry& registry = ReductionMeterRegistry::instance();
    // A lane (id 0) registers nothing.
    EXPECT_FALSE(registry.find(0));

    test::FakePathServices own;
    own.id = 900001;
    auto mainPart = std::make_unique<ProcessorPart>(own);
    EXPECT_EQ(registry.find(900001), mainPart->meter());
    // Initialised again: a new id, which the part follows at its next
    // set-up, leaving nothing under the old one.
    own.id = 900002;
    mainPart->prepare(44100.0, 512);
    EXPECT_FALSE(registry.find(900001));
    EXPECT_EQ(registry.find(900002), mainPart->meter());
    mainPart.reset();
    EXPECT_FALSE(registry.find(900002));
}

}  // namespace
}  // namespace CorvaneEQ::Reso
