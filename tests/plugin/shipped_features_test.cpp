// The registry the plug-in ships: every feature folder's registrar, linked
// into the plug-in, has added its feature.
#include "feature/feature_registry.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace CorvaneEQ {
namespace {

using Lines = std::vector<std::string>;

// getline drops the newline and reports no extra line after a final one: "a\nb\n" gives {"a",
// "b"}, and an empty text gives an empty list.
Lines splitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(FeatureRegistryTest, TheShippedFeatures) {
    FeatureRegistry& registry = FeatureRegistry::instance();
    // Everything after "chunkVersion=N" (params and parts) grows with each
    // feature's own work.
    const Lines expected = {
        "feature core branch=foundation order=0 component=- controller=GSTO chunkVersion=1",
        "feature resonance branch=A order=200 component=RESO controller=- chunkVersion=1",
        "feature match branch=A order=210 component=MTCH controller=- chunkVersion=1",
        "feature naturalHf branch=D order=300 component=NHFA controller=- chunkVersion=1",
        "feature drive branch=D order=310 component=DRIV controller=- chunkVersion=1",
        "feature instances branch=C order=400 component=- controller=INST chunkVersion=1",
        "feature gainMatch branch=B order=900 component=GMAB controller=- chunkVersion=1",
        "feature analyzer branch=B order=950 component=- controller=- chunkVersion=1",
        "feature ui branch=B order=960 component=- controller=UIST chunkVersion=2",
        "feature update branch=release order=990 component=- controller=- chunkVersion=1",
        "feature midiLearn branch=E order=1000 component=- controller=MIDI chunkVersion=1",
        "feature surround branch=P7 order=1100 component=SURR controller=- chunkVersion=1",
    };
    // The trailing space in "feature " keeps the summary line, which starts with "features 12, ",
    // out of the list. Each line is cut at " params="; if a line lacks that text, find returns
    // npos and substr keeps the whole line.
    Lines featureLines;
    for (const std::string& line : splitLines(registry.report()))
        if (line.rfind("feature ", 0) == 0) featureLines.push_back(line.substr(0, line.find(" params=")));
    EXPECT_EQ(featureLines, expected);
    // rfind with position 0 tests only the start of the text, so this is a prefix check.
    EXPECT_EQ(registry.report().rfind("features 12, ", 0), 0u);
    EXPECT_TRUE(registry.errors().empty());

    struct Reserved {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;
    };
    // Rows are matched to registry.features() by index, so they must stand in the registry's
    // order, the same one the report lines above follow. An empty list means the feature must
    // reserve no ids at all.
    const Reserved reserved[] = {
        {"core", {}},
        {"resonance", {{1100, 1149}, {4000, 4383}}},
        {"match", {{1150, 1199}}},
        {"naturalHf", {{1750, 1799}}},
        {"drive", {{5000, 5383}}},
        {"instances", {}},
        {"gainMatch", {{1500, 1549}}},
        {"analyzer", {}},
        {"ui", {}},
        {"update", {}},
        {"midiLearn", {{1700, 1749}}},
        {"surround", {{1400, 1449}, {6000, 6383}}},
    };
    // Fatal on purpose: the loop below indexes both lists with the same i, and a shorter registry
    // would be read past its end.
    ASSERT_EQ(registry.features().size(), std::size(reserved));
    for (std::size_t i = 0; i < std::size(reserved); ++i) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;
        // The ranges are copied into plain pairs so the two vectors can be compared with ==, which
        // also makes the order of a feature's blocks count.
        for (const ParamIdRange& r : registry.features()[i].reservedIds) blocks.emplace_back(r.first, r.last);
        EXPECT_EQ(registry.features()[i].name, reserved[i].name);
        EXPECT_EQ(blocks, reserved[i].blocks) << reserved[i].name;
    }
}

}  // namespace
}  // namespace CorvaneEQ
