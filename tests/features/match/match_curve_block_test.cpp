// The curve block: its exact bytes, what it rejects, and resampling from
// another grid.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "features/match/match_curve_block.h"

namespace CorvaneEQ::Match {
namespace {

// The two curves and the two flags differ, so a swap of reference and current shows. The reference
// runs from -12 to 48 in steps of 0.25, exact in float, and the current curve has values although
// its flag is off: the block carries them either way.
MatchCurves sampleCurves() {
    MatchCurves c;
    c.hasRef = true;
    c.hasCur = false;
    for (std::size_t i = 0; i < kGridPoints; ++i) {
        c.ref[i] = 0.25f * static_cast<float>(i) - 12.0f;
        c.cur[i] = -0.5f * static_cast<float>(i % 7);
    }
    return c;
}

// Puts the value together from its lowest byte up, whatever the byte order of the machine. The
// casts come before the shifts because a byte of 128 or more shifted by 24 would not fit an int.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Overwrites four bytes in place, lowest first; the block keeps its length.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes written(const MatchCurves& c) {
    ByteWriter writer;
    writeMatchCurveBlock(c, writer);
    return writer.take();
}

TEST(MatchCurveBlockTest, WrittenBytesRoundTrip) {
    const MatchCurves c = sampleCurves();
    const Bytes bytes = written(c);
    // 12 bytes for count, start and steps, 2 for the flags, then 2 curves of 241 floats: 14 + 1928
    // = 1942. Saved states hold this layout, so a change here breaks reading them.
    ASSERT_EQ(bytes.size(), 1942u);
    EXPECT_EQ(u32At(bytes, 0), 241u);
    EXPECT_EQ(u32At(bytes, 4), std::bit_cast<std::uint32_t>(20.0f));
    EXPECT_EQ(u32At(bytes, 8), std::bit_cast<std::uint32_t>(24.0f));
    EXPECT_EQ(bytes[12], 1);
    EXPECT_EQ(bytes[13], 0);
    // The whole reference comes first, from byte 14, then the current curve from 14 + 4 * 241 =
    // 978. Bits are compared, not values, so the encoding must be exact.
    for (std::size_t i = 0; i < kGridPoints; ++i) {
        ASSERT_EQ(u32At(bytes, 14 + 4 * i), std::bit_cast<std::uint32_t>(c.ref[i]));
        ASSERT_EQ(u32At(bytes, 14 + 4 * (kGridPoints + i)), std::bit_cast<std::uint32_t>(c.cur[i]));
    }
    ByteReader reader(bytes);
    MatchCurves back;
    ASSERT_TRUE(readMatchCurveBlock(reader, back));
    EXPECT_EQ(back, c);
    // The block is consumed to its last byte, so whatever follows it in a state is read from the
    // right place.
    EXPECT_EQ(reader.remaining(), 0u);
    // Any non-zero flag byte counts as present.
    Bytes flags = bytes;
    // Byte 13 is the flag of the current curve, which was 0 in the sample.
    flags[13] = 7;
    ByteReader flagReader(flags);
    ASSERT_TRUE(readMatchCurveBlock(flagReader, back));
    EXPECT_TRUE(back.hasCur);
}

TEST(MatchCurveBlockTest, RejectedBlocksLeaveTheOutputAlone) {
    const Bytes good = written(sampleCurves());
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case overwrites the four bytes at `at` with the bits in `value`. Value 300 counts
    // through both curves, so it is point 300 - 241 = 59 of the current one, and byte 1938 = 14 +
    // 4 * 481 is where its last point starts.
    struct Case {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    } const cases[] = {
        {"point count 1", 0, 1},
        {"point count 4097", 0, 4097},
        {"start 0", 4, std::bit_cast<std::uint32_t>(0.0f)},
        {"start NaN", 4, std::bit_cast<std::uint32_t>(nan)},
        {"start +inf", 4, std::bit_cast<std::uint32_t>(inf)},
        {"start below 0", 4, std::bit_cast<std::uint32_t>(-20.0f)},
        {"steps 0", 8, std::bit_cast<std::uint32_t>(0.0f)},
        {"steps +inf", 8, std::bit_cast<std::uint32_t>(inf)},
        {"steps NaN", 8, std::bit_cast<std::uint32_t>(nan)},
        {"a reference value inf", 14 + 4 * 17, std::bit_cast<std::uint32_t>(inf)},
        {"a current value -inf", 14 + 4 * 300, std::bit_cast<std::uint32_t>(-inf)},
        {"the last value NaN", 1938, std::bit_cast<std::uint32_t>(nan)},
    };
    const MatchCurves untouched = sampleCurves();
    for (const Case& c : cases) {
        // A fresh copy for each case, so that just one field is wrong at a time.
        Bytes bytes = good;
        putU32(bytes, c.at, c.value);
        ByteReader reader(bytes);
        MatchCurves out = untouched;
        EXPECT_FALSE(readMatchCurveBlock(reader, out)) << c.name;
        EXPECT_EQ(out, untouched) << c.name;
    }
    // Cuts at telling places: nothing at all, inside the point count, before the second flag,
    // after the flags with no values, and one byte short of the end.
    for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{13}, std::size_t{14}, std::size_t{1941}}) {
        ByteReader reader(good.data(), size);
        MatchCurves out = untouched;
        EXPECT_FALSE(readMatchCurveBlock(reader, out)) << size;
        EXPECT_EQ(out, untouched) << size;
    }
}

// 481 points from 10 Hz at 48 per octave reach 10240 Hz: our points up to
// 216 fall on every second source point, the rest take the last value.
TEST(MatchCurveBlockTest, OtherGridsAreResampledInLogFrequency) {
    constexpr std::uint32_t kPoints = 481;
    // Written field by field, since writeMatchCurveBlock is only for curves on our own grid.
    ByteWriter writer;
    writer.writeU32(kPoints);
    writer.writeF32(10.0f);
    writer.writeF32(48.0f);
    writer.writeU8(1);
    writer.writeU8(1);
    // Straight lines over the point index, so interpolating between two points gives the line's
    // own value and the expected result can be computed directly.
    const auto refAt = [](double p) { return -6.0 + 0.05 * p; };
    const auto curAt = [](double p) { return 3.0 - 0.0125 * p; };
    for (std::uint32_t p = 0; p < kPoints; ++p) writer.writeF32(static_cast<float>(refAt(p)));
    for (std::uint32_t p = 0; p < kPoints; ++p) writer.writeF32(static_cast<float>(curAt(p)));
    ByteReader reader(writer.bytes());
    MatchCurves out;
    ASSERT_TRUE(readMatchCurveBlock(reader, out));
    EXPECT_TRUE(out.hasRef && out.hasCur);
    for (std::size_t i = 0; i < kGridPoints; ++i) {
        // Our grid starts at 20 Hz, one octave or 48 points above the source's start, and each of
        // our steps is two of theirs. Point 216 lands on 48 + 432 = 480, the last one; from there
        // on min holds it.
        const double p = std::min(48.0 + 2.0 * static_cast<double>(i), 480.0);
        ASSERT_FLOAT_EQ(out.ref[i], static_cast<float>(refAt(p))) << i;
        ASSERT_FLOAT_EQ(out.cur[i], static_cast<float>(curAt(p))) << i;
    }

    // Two points, 1 Hz and 2 Hz: everything of ours lies beyond the last.
    ByteWriter two;
    two.writeU32(2);
    two.writeF32(1.0f);
    two.writeF32(1.0f);
    two.writeU8(0);
    two.writeU8(1);
    // The first two values are the reference and the last two the current curve, whose end value
    // -5 must fill the grid.
    for (float v : {1.0f, 5.0f, -1.0f, -5.0f}) two.writeF32(v);
    ByteReader twoReader(two.bytes());
    ASSERT_TRUE(readMatchCurveBlock(twoReader, out));
    // The read before left this flag true, so a successful read replaces both flags.
    EXPECT_FALSE(out.hasRef);
    for (std::size_t i = 0; i < kGridPoints; ++i) ASSERT_EQ(out.cur[i], -5.0f);
}

}  // namespace
}  // namespace CorvaneEQ::Match
