// Band and k of an id, counted from the block's base, against the
// documented ids of the first and last band.
#include "params/param_ids.h"

#include <gtest/gtest.h>

namespace CorvaneEQ {
namespace {

TEST(ParamIdsTest, BandAndKOfIdsInBothBlocks) {
    struct Case {
        ParamId id;
        ParamId base;
        int band;
        int k;
    };
    const Case cases[] = {
        {2000, kBandBase, 0, 0},     {2002, kBandBase, 0, 2},      {2031, kBandBase, 1, 15},
        {2383, kBandBase, 23, 15},   {3000, kSpectralBase, 0, 0},  {3016, kSpectralBase, 1, 0},
        {3017, kSpectralBase, 1, 1}, {3374, kSpectralBase, 23, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(isInBandBlock(c.id, c.base));
        EXPECT_EQ(bandOfId(c.id, c.base), c.band);
        EXPECT_EQ(kOfId(c.id, c.base), c.k);
        EXPECT_EQ(bandParamId(c.base, c.band, c.k), c.id);
    }
    EXPECT_FALSE(isInBandBlock(2384, kBandBase));
    EXPECT_FALSE(isInBandBlock(2999, kSpectralBase));
    EXPECT_FALSE(isInBandBlock(3384, kSpectralBase));
}

}  // namespace
}  // namespace CorvaneEQ
