// The "GMAB" component chunk: both values in 24 bytes.
#include <gtest/gtest.h>

#include "feature/feature_chunks.h"
#include "features/gainmatch/gain_match_processor_part.h"
#include "host/parameter_changes.h"
#include "tests/support/in_process_plugin.h"

namespace CorvaneEQ {
namespace {

// Switches bypass and gain match on in a zero-sample process call, saves the component state and
// parses what follows the core state as a feature chunk container. The chunk found there has to be
// 24 bytes long and decode to exactly these two parameter pairs, in this order.
TEST(GainMatchChunkTest, BypassAndGainMatchAreSaved) {
    test::InProcessPlugin plugin;
    ASSERT_TRUE(plugin.create());
    host::ParameterChanges changes;
    changes.add(kBypassId, 1.0);
    changes.add(kGainMatchId, 1.0);
    plugin.instance.process(0, &changes);
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(plugin.instance.getComponentState(state));
    // The container is parsed from this offset, so a change in the core state's size makes the
    // parse start at the wrong byte.
    constexpr std::size_t kCoreStateBytes = 2228;
    ASSERT_GT(state.size(), kCoreStateBytes);
    FeatureChunkContainer chunks;
    ASSERT_TRUE(readFeatureChunkContainer(state.data() + kCoreStateBytes, state.size() - kCoreStateBytes, chunks));
    const FeatureChunk* chunk = findFeatureChunk(chunks, fourcc("GMAB"));
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->bytes.size(), 24u);
    ComponentChunkPayload payload;
    ASSERT_TRUE(readComponentChunkPayload(chunk->bytes, payload));
    const std::vector<ParamValuePair> expected = {{kBypassId, 1.0f}, {kGainMatchId, 1.0f}};
    EXPECT_EQ(payload.pairs, expected);
}

}  // namespace
}  // namespace CorvaneEQ
