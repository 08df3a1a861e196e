/*
 * Checks the table of core parameters against hand-written expectations, then the SDK objects
 * built from it, and last the texts those objects show against the processor's own value mapping.
 * Two tables describe a single band, and the first test repeats them for 24 bands while one
 * running index walks the definitions, so the creation order is tested along with the contents.
 * The SDK tests build on that order: they pair container index i with definition i. Each test
 * fills its own container, so none depends on another having run.
 */
#include "plugin/core_parameters.h"
#include "params/value_mapping.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "public.sdk/source/vst/vstparameters.h"
#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

// One row per parameter of a band. Rows that are not lists have 0 entries, toggles included, since
// their two states are not stored as entries.
struct Expected {
    // Offset of the parameter inside its band's block of 16 ids.
    int k;
    const char* title;  // with %d for the band number
    ParamKind kind;
    const char* units;
    int entries;
    double defaultNormalized;  // the published values
};

// These 16 rows use up the whole block: band 1 ends at 2015 and band 2 starts at 2016. A further
// row would collide with the next band's first id.
const Expected kBand[] = {
    {0, "Band %d Enabled", ParamKind::Toggle, "", 0, 0.0},
    {1, "Band %d Shape", ParamKind::List, "", 9, 0.0},
    {2, "Band %d Freq", ParamKind::Plain, "Hz", 0, 0.558615798817058},
    {3, "Band %d Gain", ParamKind::Plain, "dB", 0, 0.5},
    {4, "Band %d Q", ParamKind::Plain, "", 0, 0.4530040738117794},
    {5, "Band %d Slope", ParamKind::List, "", 5, 0.0},
    {6, "Band %d Channel", ParamKind::List, "", 5, 0.0},
    {7, "Band %d Dynamics Enabled", ParamKind::Toggle, "", 0, 0.0},
    {8, "Band %d Threshold", ParamKind::Plain, "dB", 0, 1.0},
    {9, "Band %d Ratio", ParamKind::Plain, ":1", 0, 0.05263157894736842},
    {10, "Band %d Attack", ParamKind::Plain, "ms", 0, 0.3705117131325855},
    {11, "Band %d Release", ParamKind::Plain, "ms", 0, 0.5111151359486344},
    {12, "Band %d Sidechain Source", ParamKind::List, "", 2, 0.0},
    {13, "Band %d Range", ParamKind::Plain, "dB", 0, 0.0},
    {14, "Band %d Dynamics Direction", ParamKind::List, "", 2, 0.0},
    {15, "Band %d Sidechain Bus", ParamKind::List, "", 8, 0.0},
};

// Only 7 of each 16 ids are used here, so 3007 to 3015 belong to no parameter and band 2 starts at
// 3016.
const Expected kSpectral[] = {
    {0, "Band %d Spectral Dynamics Enabled", ParamKind::Toggle, "", 0, 0.0},
    {1, "Band %d Spectral Threshold", ParamKind::Plain, "dB", 0, 0.6666666666666667},
    {2, "Band %d Spectral Ratio", ParamKind::Plain, ":1", 0, 0.15789473684210525},
    {3, "Band %d Spectral Attack", ParamKind::Plain, "ms", 0, 0.3705117131325855},
    {4, "Band %d Spectral Release", ParamKind::Plain, "ms", 0, 0.4345879896760937},
    {5, "Band %d Spectral Range", ParamKind::Plain, "dB", 0, 0.6},
    {6, "Band %d Spectral Direction", ParamKind::List, "", 2, 0.0},
};

// The format must hold exactly one %d. The longest title, "Band 24 Spectral Dynamics Enabled", has
// 33 characters and fits; snprintf would cut a longer one at 63 without an error.
std::string withNumber(const char* format, int number) {
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

TEST(CoreParametersTest, IdsTitlesKindsAndDefaultsInCreationOrder) {
    const std::vector<ParamDef>& defs = coreParameters();
    // 3 global parameters and 24 bands of 16 + 7 make 3 + 24 * 23 = 555.
    ASSERT_EQ(defs.size(), 555u);
    ASSERT_EQ(kCoreParamCount, 555);

    struct Global {
        std::uint32_t id;
        const char* title;
        ParamKind kind;
        const char* units;
        int entries;
        double defaultNormalized;
    };
    const Global globals[] = {{1002, "Phase Mode", ParamKind::List, "", 2, 0.0},
                              {1003, "Linear Latency", ParamKind::List, "", 4, 0.0},
                              {1004, "Output Gain", ParamKind::Range, "dB", 0, 0.5}};
    // Runs on through the globals and all bands without a reset, so one missing, extra or swapped
    // definition shifts every comparison after it.
    std::size_t at = 0;
    for (const Global& g : globals) {
        const ParamDef& def = defs[at++];
        EXPECT_EQ(def.id, g.id);
        EXPECT_EQ(def.title, g.title);
        EXPECT_EQ(def.kind, g.kind);
        EXPECT_EQ(def.units, g.units);
        EXPECT_EQ(def.entries.size(), static_cast<std::size_t>(g.entries));
        // Exact comparison works because 0.0 and 0.5 have exact binary forms; the band defaults
        // below need a tolerance.
        EXPECT_EQ(def.defaultNormalized, g.defaultNormalized);
    }
    for (int band = 0; band < 24; ++band) {
        // Each band's spectral parameters follow directly after its own band parameters, before
        // the next band begins. The arrays become pointers inside the tuple, which is why their
        // sizes travel with them.
        for (const auto& [base, table, count] :
             {std::tuple{2000u, kBand, std::size(kBand)}, std::tuple{3000u, kSpectral, std::size(kSpectral)}}) {
            for (std::size_t i = 0; i < count; ++i) {
                const Expected& e = table[i];
                const ParamDef& def = defs[at++];
                SCOPED_TRACE(withNumber(e.title, band + 1));
                // Bands count from 0 in ids but from 1 in titles: the frequency of "Band 2" is
                // 2000 + 16 * 1 + 2 = 2018.
                EXPECT_EQ(def.id, base + 16u * static_cast<std::uint32_t>(band) + static_cast<std::uint32_t>(e.k));
                EXPECT_EQ(def.title, withNumber(e.title, band + 1));
                EXPECT_EQ(def.kind, e.kind);
                EXPECT_EQ(def.units, e.units);
                EXPECT_EQ(def.entries.size(), static_cast<std::size_t>(e.entries));
                EXPECT_NEAR(def.defaultNormalized, e.defaultNormalized, 1e-15);
                EXPECT_TRUE(def.canAutomate);
                EXPECT_FALSE(def.hidden || def.bypass);
            }
        }
    }
    // Spot checks with literal ids and titles, independent of the formula above. Index 3 + 2 skips
    // the three globals and lands on offset 2 of the first band; the last id is 3000 + 16 * 23 + 6
    // = 3374.
    EXPECT_EQ(defs[3 + 2].id, 2002u);
    EXPECT_EQ(defs[3 + 2].title, "Band 1 Freq");
    EXPECT_EQ(defs.back().id, 3374u);
    EXPECT_EQ(defs.back().title, "Band 24 Spectral Direction");
}

TEST(CoreParametersTest, ListEntriesInOrder) {
    const auto find = [](std::uint32_t id) -> const ParamDef& {
        for (const ParamDef& def : coreParameters())
            if (def.id == id) return def;
        // An unknown id ends the test with an exception, as there is no definition to return a
        // reference to.
        throw std::out_of_range("no parameter");
    };
    using Entries = std::vector<std::string>;
    // Order matters as much as wording, because a normalised value selects an entry by its
    // position.
    EXPECT_EQ(find(1002).entries, (Entries{"Natural", "Linear"}));
    EXPECT_EQ(find(1003).entries, (Entries{"Low", "Medium", "High", "Max"}));
    EXPECT_EQ(find(2001).entries, (Entries{"Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch",
                                           "Band Pass", "Tilt Shelf", "Allpass"}));
    EXPECT_EQ(find(2005).entries, (Entries{"6 dB/oct", "12 dB/oct", "24 dB/oct", "48 dB/oct", "96 dB/oct"}));
    EXPECT_EQ(find(2006).entries, (Entries{"Stereo", "Left", "Right", "Mid", "Side"}));
    EXPECT_EQ(find(2012).entries, (Entries{"Internal", "External"}));
    EXPECT_EQ(find(2014).entries, (Entries{"Compress", "Expand"}));
    // 2000 + 16 * 23 + 15 = 2383, the last band's bus list, so one list is also checked at the far
    // end of the id range.
    EXPECT_EQ(find(2383).entries, (Entries{"Sidechain 1", "Sidechain 2", "Sidechain 3", "Sidechain 4", "Sidechain 5",
                                           "Sidechain 6", "Sidechain 7", "Sidechain 8"}));
    EXPECT_EQ(find(3006).entries, (Entries{"Compress", "Expand"}));
}

// The SDK objects a host sees: class, flags, steps, default, precision and
// value texts.
TEST(CoreParametersTest, SdkParameterObjects) {
    ParameterContainer container;
    ASSERT_TRUE(createCoreParameters(container));
    ASSERT_EQ(container.getParameterCount(), 555);
    for (int32 i = 0; i < container.getParameterCount(); ++i) {
        const ParamDef& def = coreParameters()[static_cast<std::size_t>(i)];
        Parameter* p = container.getParameterByIndex(i);
        const ParameterInfo& info = p->getInfo();
        SCOPED_TRACE(def.title);
        EXPECT_EQ(info.id, def.id);
        EXPECT_EQ(vst3::utf16BufferToUtf8(info.title, 128), def.title);
        EXPECT_EQ(vst3::utf16BufferToUtf8(info.units, 128), def.units);
        EXPECT_EQ(info.shortTitle[0], 0);
        EXPECT_EQ(info.unitId, kRootUnitId);
        // Compared exactly, since the default is handed over unchanged and not calculated again.
        EXPECT_EQ(info.defaultNormalizedValue, def.defaultNormalized);
        EXPECT_EQ(p->getNormalized(), def.defaultNormalized);
        const bool isList = def.kind == ParamKind::List;
        // The whole flag word is compared, so an additional flag such as hidden or bypass fails
        // too. Toggles do not carry the list flag.
        EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | (isList ? ParameterInfo::kIsList : 0));
        // Steps are the gaps between entries: the 9 shapes give 8 steps, a toggle has 1, and 0
        // marks a continuous parameter.
        const int steps = isList ? static_cast<int>(def.entries.size()) - 1 : def.kind == ParamKind::Toggle ? 1 : 0;
        EXPECT_EQ(info.stepCount, steps);
        EXPECT_EQ(p->isA(StringListParameter::getFClassID()), isList);
        EXPECT_EQ(p->isA(RangeParameter::getFClassID()), def.kind == ParamKind::Range);
        if (isList) {
            String128 text{};
            // The top of the range must reach the last entry; a step count that is off by one
            // would show here.
            p->toString(1.0, text);
            EXPECT_EQ(vst3::utf16BufferToUtf8(text, 128), def.entries.back());
        }
        if (def.kind != ParamKind::Range) {
            EXPECT_EQ(p->getPrecision(), 4);  // the SDK's default
        }
    }
    // The output gain is the one Range parameter, left out of the precision check above because it
    // shows a single decimal. Its scale is linear: 0.5 gives -24 + 0.5 * 48 = 0 dB.
    Parameter* output = container.getParameter(1004);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->getPrecision(), 1);
    EXPECT_DOUBLE_EQ(output->toPlain(0.5), 0.0);
    EXPECT_DOUBLE_EQ(output->toPlain(0.0), -24.0);
    EXPECT_DOUBLE_EQ(output->toPlain(1.0), 24.0);
}

// What a host shows for a stepped value is what the processor plays, also
// between the steps, exactly halfway and outside 0..1.
TEST(CoreParametersTest, SteppedTextsNameWhatTheProcessorPlays) {
    ParameterContainer container;
    ASSERT_TRUE(createCoreParameters(container));
    std::vector<double> values{-0.5, 1.5};
    // 1001 points with both ends included, besides the two values outside the range.
    for (int i = 0; i <= 1000; ++i) values.push_back(i / 1000.0);
    for (int32 i = 0; i < container.getParameterCount(); ++i) {
        const ParamDef& def = coreParameters()[static_cast<std::size_t>(i)];
        if (def.kind != ParamKind::List && def.kind != ParamKind::Toggle) continue;
        Parameter* p = container.getParameterByIndex(i);
        SCOPED_TRACE(def.title);
        // Copied for each parameter, because the halfway points added next depend on its number of
        // steps.
        std::vector<double> probes = values;
        const int steps = p->getInfo().stepCount;
        // Halfway is where two rounding rules can disagree. A list of 5 entries has 4 steps and is
        // probed at 0.125, 0.375, 0.625 and 0.875; a toggle only at 0.5.
        for (int k = 0; k < steps; ++k) probes.push_back((k + 0.5) / steps);  // halfway
        for (double v : probes) {
            String128 text{};
            p->toString(v, text);
            const std::string shown = vst3::utf16BufferToUtf8(text, 128);
            // listIndex takes the number of entries, one more than the steps. Its result must stay
            // in range even for -0.5 and 1.5, as the lookup does not check the index.
            const std::string plays = def.kind == ParamKind::List
                                          ? def.entries[static_cast<std::size_t>(mapping::listIndex(v, steps + 1))]
                                          : (mapping::toggleOn(v) ? "On" : "Off");
            // Stops at the first mismatch, since one wrong rounding rule would otherwise fail at a
            // great many probes.
            ASSERT_EQ(shown, plays) << "at " << v;
        }
    }
}

}  // namespace
}  // namespace CorvaneEQ
