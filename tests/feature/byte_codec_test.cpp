/*
 * Pins the byte layout ByteWriter produces and checks how ByteReader decodes it and how it fails.
 * The values go into one flat buffer without type tags, so a reader has to ask for them in the
 * order they were written. Lengths and limits are checked before an output is touched, and the
 * first failure makes the reader refuse everything after it. The failure cases run from a table,
 * each with a fresh reader over a few hand-written bytes.
 */
#include "feature/byte_codec.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace CorvaneEQ {
namespace {

TEST(ByteWriterTest, WritesLittleEndianGoldenBytes) {
    ByteWriter w;
    w.writeU8(0xAB);
    w.writeU32(0x01020304u);
    w.writeF32(1.0f);  // IEEE 754: 0x3F800000
    w.writeF64(-2.0);  // IEEE 754: 0xC000000000000000
    w.writeString("ab");
    w.writeString("");
    const std::uint8_t extra[] = {9, 8};
    w.writeBytes(extra, 2);
    // 29 bytes: the u8, then 4 for the u32, 4 for the float and 8 for the double, each with its
    // lowest byte first. A string is a 4-byte length followed by its characters with no
    // terminator, so the empty one is just four zeros. writeBytes adds no length, so the last two
    // bytes stand alone.
    const Bytes expected = {0xAB, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F, 0,    0,    0,    0, 0, 0,
                            0x00, 0xC0, 0x02, 0x00, 0x00, 0x00, 'a',  'b',  0x00, 0x00, 0x00, 0x00, 9, 8};
    EXPECT_EQ(w.bytes(), expected);
}

TEST(ByteReaderTest, ReadsWhatTheWriterWrote) {
    ByteWriter w;
    w.writeU8(7);
    // Read back as a signed value below: the same 32 bits in two's complement are -2.
    w.writeU32(0xFFFFFFFEu);
    w.writeF32(-0.375f);
    // A non-ASCII string has to come back byte for byte.
    w.writeString("Ümlaut");
    // Read back as a u64 below, which compares the exact bits and shows that a denormal is not
    // flushed to zero.
    w.writeF64(std::numeric_limits<double>::denorm_min());
    const Bytes bytes = w.take();

    ByteReader r(bytes);
    std::uint8_t u8 = 0;
    std::int32_t i32 = 0;
    float f32 = 0;
    std::string text;
    std::uint64_t u64 = 0;
    EXPECT_TRUE(r.readU8(u8));
    EXPECT_TRUE(r.readI32(i32));
    EXPECT_TRUE(r.readF32(f32));
    EXPECT_TRUE(r.readString(text, 64));
    EXPECT_TRUE(r.readU64(u64));
    EXPECT_TRUE(r.ok());
    // Nothing is left over, so each read consumed exactly what its write produced.
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(f32, -0.375f);
    EXPECT_EQ(text, "Ümlaut");
    EXPECT_EQ(u64, 1u);  // the smallest denormal's bit pattern
}

// Each case makes one read that cannot be satisfied: it fails, leaves its
// output alone, and every later read fails too although bytes remain.
TEST(ByteReaderTest, AFailedReadPoisonsEveryLaterRead) {
    struct Case {
        const char* name;
        Bytes bytes;
        // Makes the failing read; returns whether it succeeded and sets
        // `untouched` when its output kept its old value.
        bool (*read)(ByteReader&, bool& untouched);
    };
    // Outputs start from a marker, 77 or "keep", that the bytes given could not produce, so a
    // partly assembled result would be noticed.
    const Case cases[] = {
        {"u32 on 3 bytes",
         {1, 2, 3},
         [](ByteReader& r, bool& untouched) {
             std::uint32_t v = 77;
             const bool ok = r.readU32(v);
             untouched = v == 77;
             return ok;
         }},
        {"i32 on 2 bytes",
         {1, 2},
         [](ByteReader& r, bool& untouched) {
             std::int32_t v = 77;
             const bool ok = r.readI32(v);
             untouched = v == 77;
             return ok;
         }},
        {"f32 on 1 byte",
         {1},
         [](ByteReader& r, bool& untouched) {
             float v = 77;
             const bool ok = r.readF32(v);
             untouched = v == 77;
             return ok;
         }},
        {"u64 on 7 bytes",
         {1, 2, 3, 4, 5, 6, 7},
         [](ByteReader& r, bool& untouched) {
             std::uint64_t v = 77;
             const bool ok = r.readU64(v);
             untouched = v == 77;
             return ok;
         }},
        {"string longer than its bytes",
         {5, 0, 0, 0, 'a', 'b'},
         [](ByteReader& r, bool& untouched) {
             // The length says 5 but only 2 characters follow.
             std::string v = "keep";
             const bool ok = r.readString(v, 100);
             untouched = v == "keep";
             return ok;
         }},
        {"string above maxLength",
         {3, 0, 0, 0, 'a', 'b', 'c'},
         [](ByteReader& r, bool& untouched) {
             // All three characters are present, so only the limit of 2 can refuse this one.
             std::string v = "keep";
             const bool ok = r.readString(v, 2);
             untouched = v == "keep";
             return ok;
         }},
        {"string length near 2^32 does not wrap",
         {0xFF, 0xFF, 0xFF, 0xFF, 'a'},
         [](ByteReader& r, bool& untouched) {
             // The limit equals the length, so only the bytes left can refuse it. In 32 bits,
             // position 4 plus 0xFFFFFFFF would wrap to 3 and seem to fit in the 5 bytes.
             std::string v = "keep";
             const bool ok = r.readString(v, 0xFFFFFFFFu);
             untouched = v == "keep";
             return ok;
         }},
        {"skip past the end",
         {1, 2},
         [](ByteReader& r, bool& untouched) {
             // A skip has no output to protect, so the flag is set by hand to satisfy the shared
             // check.
             untouched = true;
             return r.skipBytes(3);
         }},
        {"skip of 2^64 - 1 does not wrap",
         {1, 2},
         [](ByteReader& r, bool& untouched) {
             // As a signed 64-bit number this count would be -1 and compare as less than the 2
             // bytes available.
             untouched = true;
             return r.skipBytes(std::numeric_limits<std::uint64_t>::max());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader per case, since a failed one stays failed.
        ByteReader r(c.bytes);
        bool untouched = false;
        EXPECT_FALSE(c.read(r, untouched));
        EXPECT_TRUE(untouched);
        EXPECT_FALSE(r.ok());
        std::uint8_t byte = 0x55;
        EXPECT_FALSE(r.readU8(byte));
        EXPECT_EQ(byte, 0x55);
        // Skipping nothing needs no bytes and succeeds on an empty reader, so a refusal here can
        // only come from the earlier failure.
        EXPECT_FALSE(r.skipBytes(0));
    }
}

TEST(ByteReaderTest, StringAtExactlyMaxLengthAndEmptyViews) {
    const Bytes bytes = {2, 0, 0, 0, 'h', 'i'};
    ByteReader exact(bytes);
    std::string s;
    // The limit is inclusive: length 2 passes with maxLength 2.
    EXPECT_TRUE(exact.readString(s, 2));
    EXPECT_EQ(s, "hi");

    ByteReader null(nullptr, 16);  // a null view holds nothing, whatever its size says
    std::uint8_t b = 0;
    EXPECT_FALSE(null.readU8(b));
    ByteReader empty(Bytes{});
    // Has to come before the failing read, after which even this skip would be refused.
    EXPECT_TRUE(empty.skipBytes(0));
    EXPECT_FALSE(empty.readU8(b));
}

}  // namespace
}  // namespace CorvaneEQ
