/*
 * Pins the arithmetic that turns a wanted editor size, a display scale and a work area into a
 * window size. Two tables give exact results, one for computeLayout and one for
 * constrainPhysicalSize, which corrects the sizes a host proposes. A sweep then feeds the first
 * function's output into the second, because a layout the editor asks for must not be moved again
 * by the editor's own limits. The tests share no state.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "editor/editor_layout.h"
#include "editor/editor_state.h"

namespace CorvaneEQ::editor {
namespace {

TEST(EditorLayoutTest, WorkAreasAndScalesGiveTheseLayouts) {
    struct Case {
        std::int32_t workWidth, workHeight;
        double scale;
        bool autoMode;
        std::int32_t width, height;
        EditorLayout layout;
    };
    // availableExtent holds back 120 pixels, so 1280 x 720 offers 1160 x 600. The largest scale at
    // which the minimum of 1000 x 640 fits there is min(1.16, 0.9375), cut down to 0.93 because
    // rounding up would overflow the area; 1160 / 0.93 then gives 1247 logical pixels. A fixed
    // scale is not lowered: 2.0 on 1920 x 1080 gives the minimum size at 2000 x 1280, larger than
    // the area. A work extent of 0 sets no limit.
    const Case cases[] = {
        {1920, 1080, 2.0, true, 1400, 900, {1.5, 1200, 640, 1800, 960}},
        {1920, 1080, 2.0, false, 1400, 900, {2.0, 1000, 640, 2000, 1280}},
        {1280, 720, 1.25, true, 1400, 900, {0.93, 1247, 645, 1160, 600}},
        {3840, 2160, 2.0, true, 1400, 900, {2.0, 1400, 900, 2800, 1800}},
        {0, 0, 1.0, true, 1400, 900, {1.0, 1400, 900, 1400, 900}},
        // A tiny work area: the scale stops at 0.75 and the minimum size
        // wins over the area.
        {400, 300, 1.0, true, 1400, 900, {0.75, 1000, 640, 750, 480}},
        // Wanted sizes outside the limits are held to them.
        {0, 0, 1.0, true, 200, 99999, {1.0, 1000, 2400, 1000, 2400}},
        // The physical cap: 3840 x 2400 at most.
        {0, 0, 3.75, true, 3840, 2400, {3.75, 1024, 640, 3840, 2400}},
    };
    for (const Case& c : cases) {
        const EditorLayout got = computeLayout(c.width, c.height, c.scale, availableExtent(c.workWidth),
                                               availableExtent(c.workHeight), c.autoMode);
        EXPECT_NEAR(got.scale, c.layout.scale, 1e-12) << c.workWidth << "x" << c.workHeight << " " << c.scale;
        EXPECT_EQ(got.logicalWidth, c.layout.logicalWidth) << c.workWidth << " " << c.scale;
        EXPECT_EQ(got.logicalHeight, c.layout.logicalHeight) << c.workWidth << " " << c.scale;
        EXPECT_EQ(got.physicalWidth, c.layout.physicalWidth) << c.workWidth << " " << c.scale;
        EXPECT_EQ(got.physicalHeight, c.layout.physicalHeight) << c.workWidth << " " << c.scale;
    }
}

TEST(EditorLayoutTest, HostSizesAreHeldToTheScaledLimits) {
    struct Case {
        double scale;
        std::int32_t width, height;
        std::int32_t wantWidth, wantHeight;
    };
    // The lower limit grows with the scale while the cap stays put. At 1.5 the floor is 1500 x
    // 960; at 3.75 the minimum height, 640 * 3.75, already equals the cap of 2400, so only the
    // width has room, from 3750 to 3840.
    const Case cases[] = {
        {1.5, 1000, 500, 1500, 960},    {1.5, 5000, 3000, 3840, 2400},  {3.75, 100, 100, 3750, 2400},
        {3.75, 9000, 9000, 3840, 2400}, {3.75, 3800, 2400, 3800, 2400}, {1.0, 1400, 900, 1400, 900},
        {0.75, 100, 100, 750, 480},
    };
    for (const Case& c : cases) {
        std::int32_t width = c.width;
        std::int32_t height = c.height;
        constrainPhysicalSize(width, height, c.scale);
        EXPECT_EQ(width, c.wantWidth) << c.scale << " " << c.width;
        EXPECT_EQ(height, c.wantHeight) << c.scale << " " << c.height;
    }
}

// Over every scale in hundredths and a spread of work areas, the layout
// keeps the model's promises, whatever the arithmetic rounds to.
TEST(EditorLayoutTest, EveryLayoutKeepsTheLimits) {
    const std::int32_t areas[][2] = {{0, 0},       {1, 1},       {800, 600},   {1024, 768},  {1280, 720},
                                     {1366, 768},  {1920, 1080}, {2560, 1440}, {3000, 2000}, {3840, 2160},
                                     {5120, 2880}, {7680, 4320}, {1080, 1920}};
    for (int percent = 75; percent <= 375; ++percent) {
        const double scale = clampAutoScale(percent / 100.0);
        for (const auto& area : areas) {
            for (const bool autoMode : {true, false}) {
                // Fixed mode ends at 2.0, so above 200 percent it repeats that scale while auto
                // mode goes on to 3.75.
                const double used = autoMode ? scale : clampFixedScale(scale);
                const std::int32_t aw = availableExtent(area[0]);
                const std::int32_t ah = availableExtent(area[1]);
                const EditorLayout layout = computeLayout(1400, 900, used, aw, ah, autoMode);
                SCOPED_TRACE(::testing::Message()
                             << percent << "% " << area[0] << "x" << area[1] << " auto " << autoMode);
                EXPECT_LE(layout.physicalWidth, kMaxPhysicalWidth);
                EXPECT_LE(layout.physicalHeight, kMaxPhysicalHeight);
                EXPECT_GE(layout.logicalWidth, kMinLogicalWidth);
                EXPECT_GE(layout.logicalHeight, kMinLogicalHeight);
                if (autoMode) {
                    const double fit = fitScale(aw, ah);
                    // On a small area the fit drops below the lowest scale, and the lowest scale
                    // wins even though the window then overflows the area.
                    EXPECT_TRUE(layout.scale <= std::max(fit, kMinScale) + 1e-9) << layout.scale;
                    EXPECT_TRUE(layout.scale <= used + 1e-12);
                } else {
                    // Compared exactly, since a fixed scale must pass through without being fitted
                    // or rounded again.
                    EXPECT_EQ(layout.scale, used);
                }
                // The host's constraint may differ from the request by the
                // rounding of the minimum size (ceiling against nearest).
                std::int32_t width = layout.physicalWidth;
                std::int32_t height = layout.physicalHeight;
                // At 0.93 the minimum height is 595.2 pixels: the layout rounds it to 595 and the
                // constraint lifts it to 596, which is the one pixel allowed below.
                constrainPhysicalSize(width, height, layout.scale);
                EXPECT_LE(std::abs(width - layout.physicalWidth), 1);
                EXPECT_LE(std::abs(height - layout.physicalHeight), 1);
                // The constraint is idempotent on any size.
                for (const std::int32_t w : {1, 999, 1777, 2999, 4000}) {
                    std::int32_t once = w;
                    // For a width of 1 this is 0, so a zero height is covered too.
                    std::int32_t onceH = w / 2;
                    constrainPhysicalSize(once, onceH, layout.scale);
                    std::int32_t twice = once;
                    std::int32_t twiceH = onceH;
                    constrainPhysicalSize(twice, twiceH, layout.scale);
                    EXPECT_EQ(twice, once);
                    EXPECT_EQ(twiceH, onceH);
                }
            }
        }
    }
}

}  // namespace
}  // namespace CorvaneEQ::editor
