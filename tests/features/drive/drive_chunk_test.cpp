// The "DRIV" component chunk: the 96 values in 776 bytes, and a saved
// state that gives a fresh processor's part the same settings.
#include <gtest/gtest.h>

#include "feature/feature_chunks.h"
#include "features/drive/drive_processor_part.h"
#include "host/parameter_changes.h"
#include "tests/support/in_process_plugin.h"

namespace CorvaneEQ {
namespace {

// The feature chunks follow the core state directly, so this many bytes are skipped before the
// container is read.
constexpr std::size_t kCoreStateBytes = 2228;

// Null stands for a state that is too short, an unreadable container or an absent chunk. The size
// is checked first because the unsigned subtraction would wrap on a short state. The container
// belongs to the caller so that the chunk found in it outlives this call.
const FeatureChunk* driveChunk(const std::vector<std::uint8_t>& state, FeatureChunkContainer& chunks) {
    if (state.size() < kCoreStateBytes ||
        !readFeatureChunkContainer(state.data() + kCoreStateBytes, state.size() - kCoreStateBytes, chunks))
        return nullptr;
    return findFeatureChunk(chunks, fourcc("DRIV"));
}

TEST(DriveChunkTest, NinetySixValuesRoundTrip) {
    test::InProcessPlugin a;
    ASSERT_TRUE(a.create());
    host::ParameterChanges changes;
    changes.add(driveParamId(7, kDriveOn), 1.0);
    changes.add(driveParamId(7, kDriveType), 1.0);
    changes.add(driveParamId(7, kDriveAmount), 0.5);
    changes.add(driveParamId(23, kDriveMix), 0.25);
    // A block of zero samples delivers the parameter changes without any audio.
    a.instance.process(0, &changes);
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(a.instance.getComponentState(state));
    FeatureChunkContainer chunks;
    const FeatureChunk* chunk = driveChunk(state, chunks);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->version, 1u);
    EXPECT_EQ(chunk->bytes.size(), 776u);
    ComponentChunkPayload payload;
    ASSERT_TRUE(readComponentChunkPayload(chunk->bytes, payload));
    ASSERT_EQ(payload.pairs.size(), 96u);
    // Pairs are grouped by parameter, then by band: index 24 is band 0 of the second parameter,
    // and 95 is 3 * 24 + 23.
    EXPECT_EQ(payload.pairs[0].id, driveParamId(0, kDriveOn));
    EXPECT_EQ(payload.pairs[24].id, driveParamId(0, kDriveType));
    EXPECT_EQ(payload.pairs[95].id, driveParamId(23, kDriveMix));

    test::InProcessPlugin b;
    ASSERT_TRUE(b.create());
    ASSERT_EQ(b.instance.setComponentState(state), Steinberg::kResultOk);
    // The restored settings count at once, before any process call; 36 samples is the delay of the
    // drive chain.
    EXPECT_EQ(b.processor->getLatencySamples(), 36u);
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(b.instance.getComponentState(again));
    EXPECT_EQ(again, state);
}

}  // namespace
}  // namespace CorvaneEQ
