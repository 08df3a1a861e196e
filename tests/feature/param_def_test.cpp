/*
 * Checks how ParamList turns the arguments of its add operations into parameter definitions. Each
 * operation yields a kind, a default normalized to 0 to 1 and a step count, while the remaining
 * flags keep common starting values. Callers may go on editing a definition through the returned
 * reference, so the tests also hold such references while the list grows.
 */
#include "feature/param_def.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace CorvaneEQ {
namespace {

TEST(ParamListTest, AddOperationsSetKindDefaultAndSteps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ParamList list;
    struct Case {
        const char* name;
        const ParamDef& def;
        ParamKind kind;
        double defaultNormalized;
        int steps;
    };
    // Braced initializers run from left to right, so the definitions enter the list in the order
    // of the rows. List defaults are the index over the step count: 3 of 4 steps gives 0.75, and 9
    // of 2 is clamped to 1. Range defaults are the distance from the minimum over the span: (6 +
    // 24) / 48 gives 0.625, and the reversed range (2.5 - 10) / (0 - 10) gives 0.75. An empty
    // range has no span to divide by and yields 0.
    const Case cases[] = {
        {"plain", list.add(1, "a", 0.25), ParamKind::Plain, 0.25, 0},
        {"plain above 1", list.add(2, "b", 1.5), ParamKind::Plain, 1.0, 0},
        {"plain below 0", list.add(3, "c", -0.5), ParamKind::Plain, 0.0, 0},
        {"plain NaN", list.add(4, "d", nan), ParamKind::Plain, 0.0, 0},
        {"toggle on", list.addToggle(5, "e", true), ParamKind::Toggle, 1.0, 1},
        {"toggle off", list.addToggle(6, "f", false), ParamKind::Toggle, 0.0, 1},
        {"list of 5, index 3", list.addList(7, "g", {"1", "2", "3", "4", "5"}, 3), ParamKind::List, 0.75, 4},
        {"list index clamped high", list.addList(8, "h", {"x", "y", "z"}, 9), ParamKind::List, 1.0, 2},
        {"list index clamped low", list.addList(9, "i", {"x", "y", "z"}, -2), ParamKind::List, 0.0, 2},
        // One entry still divides by one step.
        {"list of one", list.addList(10, "j", {"only"}, 1), ParamKind::List, 1.0, 0},
        {"list without entries", list.addList(11, "k", {}, 0), ParamKind::List, 0.0, 0},
        {"range", list.addRange(12, "l", "dB", -24, 24, 6, 1), ParamKind::Range, 0.625, 0},
        {"range default outside", list.addRange(13, "m", "", 0, 10, 20, 2), ParamKind::Range, 1.0, 0},
        {"empty range", list.addRange(14, "n", "", 5, 5, 5, 0), ParamKind::Range, 0.0, 0},
        {"reversed range", list.addRange(15, "o", "", 10, 0, 2.5, 0), ParamKind::Range, 0.75, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.def.kind, c.kind);
        EXPECT_DOUBLE_EQ(c.def.defaultNormalized, c.defaultNormalized);
        EXPECT_EQ(paramStepCount(c.def), c.steps);
        // Without a legacy default, the effective default is the normalized one.
        EXPECT_EQ(effectiveDefault(c.def), c.def.defaultNormalized);
        EXPECT_TRUE(c.def.canAutomate && c.def.presetSaved);
        EXPECT_FALSE(c.def.hidden || c.def.bypass || c.def.latencyRelevant || c.def.notSaved || c.def.hasLegacyDefault);
    }
    // The references above were taken while the list kept growing.
    EXPECT_EQ(list.size(), std::size(cases));
    // Indexes count from 0, so 11 is the row named "range".
    const ParamDef& range = list[11];
    EXPECT_EQ(range.units, "dB");
    EXPECT_EQ(range.minimum, -24);
    EXPECT_EQ(range.maximum, 24);
    EXPECT_EQ(range.precision, 1);
}

TEST(ParamListTest, ReferenceStaysValidForFurtherEdits) {
    ParamList list;
    ParamDef& first = list.addToggle(100, "first", false);
    // A thousand further entries would leave the first reference dangling if growth moved the
    // elements.
    for (std::uint32_t id = 101; id < 1101; ++id) list.add(id, "filler", 0);
    first.hasLegacyDefault = true;
    first.legacyDefault = 1.0;
    first.bypass = true;
    EXPECT_TRUE(list[0].bypass);
    // The legacy default takes precedence here but must not overwrite the normalized default,
    // which stays 0.
    EXPECT_EQ(effectiveDefault(list[0]), 1.0);
    EXPECT_EQ(list[0].defaultNormalized, 0.0);
}

}  // namespace
}  // namespace CorvaneEQ
