/*
 * Builds band arrays from short specs and checks three stages of turning them into FIRs: the mode
 * chosen from the bands' channel modes, the slots that buildFirSet fills for that mode, and the
 * sound that results. The sound is measured end to end: a built set is installed in a
 * FirSetPlayer, a 1 kHz sine runs through it sample by sample, and the output amplitude at 1 kHz
 * is compared with the value worked out from 2x2 channel maps. The bells all sit at that same 1
 * kHz, so a band's gain in dB gives the expected amplitude directly.
 */
#include "engine/fir_set_build.h"

#include "engine/band_design.h"
#include "engine/fir_set_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace CorvaneEQ {
namespace {

using Bands = std::array<EqBandDesign, kBandCount>;

// One band to place in the array. Its index matters beyond storage: where bands combine into a
// matrix, the lower index is applied first.
struct BandSpec {
    int index;
    int channelMode;
    double gainDb;
    bool enabled = true;
};

// Bells of Q 1 at 1 kHz, 48 kHz.
Bands bellsAt1k(std::initializer_list<BandSpec> specs) {
    // Value-initialised, so bands that no spec names hold defaults rather than indeterminate
    // values.
    Bands bands{};
    for (const BandSpec& s : specs) {
        // The index is not range-checked and must be below kBandCount; a repeated index overwrites
        // the earlier spec.
        EqBandDesign& band = bands[static_cast<std::size_t>(s.index)];
        designBand(band, kShapeBell, 1000.0, s.gainDb, 1.0, 0, 48000.0);
        band.enabled = s.enabled;
        band.channelMode = s.channelMode;
    }
    return bands;
}

// Needs only the band designs, so no FIR is built here. A band at 0 dB still counts if it is
// enabled: Left at 6 dB with Mid at 0 dB expects the matrix mode, while a disabled Left band
// leaves plain mid/side.
TEST(FirSetBuildTest, ModeFollowsTheChannelModesOfTheEnabledBands) {
    struct Case {
        const char* name;
        Bands bands;
        int mode;
    };
    const Case cases[] = {
        {"no band", bellsAt1k({}), EqLinearFirSet::kStereo},
        {"all stereo", bellsAt1k({{0, kChannelStereo, 3}, {5, kChannelStereo, -2}}), EqLinearFirSet::kStereo},
        {"left", bellsAt1k({{3, kChannelLeft, 6}}), EqLinearFirSet::kLeftRight},
        {"right and stereo", bellsAt1k({{0, kChannelStereo, 1}, {1, kChannelRight, 6}}), EqLinearFirSet::kLeftRight},
        {"mid", bellsAt1k({{2, kChannelMid, 6}}), EqLinearFirSet::kMidSide},
        {"side", bellsAt1k({{23, kChannelSide, 6}}), EqLinearFirSet::kMidSide},
        {"left and mid", bellsAt1k({{0, kChannelLeft, 6}, {1, kChannelMid, 0}}), EqLinearFirSet::kMatrix},
        {"right and side", bellsAt1k({{7, kChannelSide, 6}, {8, kChannelRight, 0}}), EqLinearFirSet::kMatrix},
        {"disabled left ignored", bellsAt1k({{0, kChannelLeft, 6, false}, {1, kChannelMid, 3}}),
         EqLinearFirSet::kMidSide},
        {"unknown channel mode is stereo", bellsAt1k({{0, 9, 6}}), EqLinearFirSet::kStereo},
    };
    for (const Case& c : cases) EXPECT_EQ(firSetModeFor(c.bands), c.mode) << c.name;
}

// Amplitude of the 1 kHz component of y over whole periods.
double amplitudeAt1k(const std::vector<double>& y, std::size_t from, std::size_t count) {
    // Correlates y with a complex 1 kHz tone. A period is 48 samples, so count should be a
    // multiple of 48 for the mirror term at -1 kHz to cancel.
    std::complex<double> sum = 0.0;
    for (std::size_t n = from; n < from + count; ++n)
        sum += y[n] * std::polar(1.0, -2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 48000.0);
    // A real sine of amplitude A sums to magnitude A * count / 2, hence the factor 2. The
    // magnitude drops phase, so the FIR's delay does not matter, but neither would a flipped sign
    // show.
    return 2.0 * std::abs(sum) / static_cast<double>(count);
}

TEST(FirSetBuildTest, EachModeFiltersTheSignalsItsBandsSelect) {
    // A bell's gain at its own frequency is its gain: 10^(dB / 20). The
    // channel modes' maps follow from that m: Left and Right scale one
    // channel, Mid and Side the sum or difference; a matrix set multiplies
    // the bands' maps, band 0 first.
    const double m = std::pow(10.0, 6.0 / 20.0);
    // From mid = (L + R) / 2 scaled by m and side = (L - R) / 2 left alone: the left output is L
    // (m + 1) / 2 + R (m - 1) / 2. At 6 dB m is about 1.995, giving 1.498 and 0.498.
    const double mid[2][2] = {{(m + 1) / 2, (m - 1) / 2}, {(m - 1) / 2, (m + 1) / 2}};
    const double left[2][2] = {{m, 0}, {0, 1}};
    // Entry (r, c) of a times b, where b acts on the signal first, so product(mid, left) means
    // left, then mid. With only the left input driven, the right output tells the orders apart:
    // about 0.993 for left then mid, 0.498 for mid then left.
    auto product = [](const double a[2][2], const double b[2][2], int r, int c) {
        return a[r][0] * b[0][c] + a[r][1] * b[1][c];
    };
    struct Case {
        const char* name;
        Bands bands;
        double inLeft, inRight;
        double outLeft, outRight;
    };
    const Case cases[] = {
        {"stereo", bellsAt1k({{0, kChannelStereo, 6}}), 1.0, 0.5, m, 0.5 * m},
        {"left", bellsAt1k({{0, kChannelLeft, 6}}), 1.0, 1.0, m, 1.0},
        {"right", bellsAt1k({{0, kChannelRight, 6}}), 1.0, 1.0, 1.0, m},
        {"mid on a mid signal", bellsAt1k({{0, kChannelMid, 6}}), 1.0, 1.0, m, m},
        {"mid on a side signal", bellsAt1k({{0, kChannelMid, 6}}), 1.0, -1.0, 1.0, 1.0},
        {"side on a mid signal", bellsAt1k({{0, kChannelSide, 6}}), 1.0, 1.0, 1.0, 1.0},
        {"side on a side signal", bellsAt1k({{0, kChannelSide, 6}}), 1.0, -1.0, m, m},
        {"left +6 with a flat mid band, left in", bellsAt1k({{0, kChannelLeft, 6}, {1, kChannelMid, 0}}), 1.0, 0.0, m,
         0.0},
        {"left +6 with a flat mid band, right in", bellsAt1k({{0, kChannelLeft, 6}, {1, kChannelMid, 0}}), 0.0, 1.0,
         0.0, 1.0},
        {"left then mid, left in", bellsAt1k({{0, kChannelLeft, 6}, {1, kChannelMid, 6}}), 1.0, 0.0,
         product(mid, left, 0, 0), product(mid, left, 1, 0)},
        {"left then mid, right in", bellsAt1k({{0, kChannelLeft, 6}, {1, kChannelMid, 6}}), 0.0, 1.0,
         product(mid, left, 0, 1), product(mid, left, 1, 1)},
        {"mid then left, left in", bellsAt1k({{0, kChannelMid, 6}, {1, kChannelLeft, 6}}), 1.0, 0.0,
         product(left, mid, 0, 0), product(left, mid, 1, 0)},
    };
    const int length = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = buildFirSet(c.bands, 48000.0, length);
        ASSERT_NE(set, nullptr);
        // Checked before install, which takes the set and leaves this pointer null when it
        // succeeds.
        EXPECT_EQ(set->firLength, length);
        FirSetPlayer player(length);
        ASSERT_TRUE(player.install(set, 48000.0));
        const std::size_t total = 3 * length;
        std::vector<double> yl(total), yr(total);
        for (std::size_t n = 0; n < total; ++n) {
            const double s = std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 48000.0);
            double l = c.inLeft * s, r = c.inRight * s;
            player.process(l, r);
            yl[n] = l, yr[n] = r;
        }
        // The player delays by one 128-sample block, so the 4096 taps are first all fed with
        // signal at sample 4223. Measuring starts at 4352 and ends before 9152, inside the 12288
        // samples rendered.
        const std::size_t from = length + 2 * kFirBlockSize, count = 4800;  // steady state, 100 periods
        // One percent of the expected amplitude, but no tighter than 0.01, so that an expected
        // output of 0 still has a usable tolerance.
        EXPECT_NEAR(amplitudeAt1k(yl, from, count), c.outLeft, 0.01 * std::max(1.0, c.outLeft));
        EXPECT_NEAR(amplitudeAt1k(yr, from, count), c.outRight, 0.01 * std::max(1.0, c.outRight));
    }
}

// Stereo and left/right share the same two slots, so the slots alone cannot tell these modes
// apart.
TEST(FirSetBuildTest, EachModeFillsExactlyItsSlots) {
    using Set = EqLinearFirSet;
    struct Case {
        Bands bands;
        std::vector<int> slots;
    };
    const Case cases[] = {
        {bellsAt1k({{0, kChannelStereo, 6}}), {Set::kSlotLeft, Set::kSlotRight}},
        {bellsAt1k({{0, kChannelLeft, 6}}), {Set::kSlotLeft, Set::kSlotRight}},
        {bellsAt1k({{0, kChannelSide, 6}}), {Set::kSlotMid, Set::kSlotSide}},
        {bellsAt1k({{0, kChannelLeft, 6}, {1, kChannelSide, 6}}),
         {Set::kSlotLeftToLeft, Set::kSlotRightToLeft, Set::kSlotLeftToRight, Set::kSlotRightToRight}},
    };
    for (const Case& c : cases) {
        auto set = buildFirSet(c.bands, 48000.0, 2048);
        for (int slot = 0; slot < Set::kSlotCount; ++slot) {
            // Checked in both directions: a slot outside the mode's list must stay null.
            const bool used = std::find(c.slots.begin(), c.slots.end(), slot) != c.slots.end();
            EXPECT_EQ(set->slots[slot] != nullptr, used) << "mode " << set->mode << " slot " << slot;
            if (used) {
                // 2048 is a multiple of the 128-sample block, so the division is exact: 16
                // partitions.
                EXPECT_EQ(set->slots[slot]->partitionCount(), 2048 / kFirBlockSize);
            }
        }
    }
}

}  // namespace
}  // namespace CorvaneEQ
