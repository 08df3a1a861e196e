/*
 * Checks the binary format of the feature chunk container and of the component payload stored
 * inside its chunks, together with what the readers do with damaged input. Golden byte tests fix
 * the layout, tables list the reading rules, and the prefix and mutation tests feed cut and
 * altered bytes through helpers that copy them to the heap first. The two readers differ: the
 * container reader succeeds once the magic is right and keeps the complete entries, while the
 * payload reader reports failure when bytes are missing but keeps the pairs read so far.
 */
#include "feature/feature_chunks.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include <gtest/gtest.h>

namespace CorvaneEQ {
namespace {

// A few chunks of different shapes, one of them empty.
FeatureChunkContainer sampleChunks() {
    // Serialised this is 8 + (12 + 3) + (12 + 0) + (12 + 40) = 87 bytes: a header of 8 bytes, then
    // 12 bytes of id, version and length before each chunk's own bytes.
    return {
        {fourcc("DRIV"), 1, {1, 2, 3}},
        {fourcc("GMAB"), 7, {}},
        {fourcc("RESO"), 2, Bytes(40, 0xA5)},
    };
}

Bytes sampleContainer() { return writeFeatureChunkContainer(sampleChunks()); }

// Parses from a heap block of exactly `size` bytes, so that the sanitizers
// catch any read past the end.
bool parseContainerExactly(const Bytes& bytes, std::size_t size, FeatureChunkContainer& chunks) {
    auto copy = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
    std::memcpy(copy.get(), bytes.data(), size);
    return readFeatureChunkContainer(copy.get(), size, chunks);
}

bool parsePayloadExactly(const Bytes& bytes, std::size_t size, ComponentChunkPayload& payload) {
    auto copy = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
    std::memcpy(copy.get(), bytes.data(), size);
    return readComponentChunkPayload(copy.get(), size, payload);
}

// Fixed bytes catch a layout change made to writer and reader alike, which a round trip would
// pass. Numbers are little-endian, so the letters of an id come out reversed.
TEST(FeatureChunksTest, ContainerGoldenBytes) {
    EXPECT_EQ(writeFeatureChunkContainer({}), (Bytes{0x58, 0x51, 0x45, 0x43, 0, 0, 0, 0}));
    const Bytes one = writeFeatureChunkContainer({{fourcc("DRIV"), 1, {0xAA, 0xBB}}});
    const Bytes expected = {0x58, 0x51, 0x45, 0x43, 1,    0,   0, 0,  // magic, count
                            'V',  'I',  'R',  'D',  1,    0,   0, 0,  // id "DRIV", version
                            2,    0,    0,    0,    0xAA, 0xBB};      // length, bytes
    EXPECT_EQ(one, expected);
}

// 1100 is 0x044C, stored as 4C 04 00 00, and 0.5f is 0x3F000000, stored as 00 00 00 3F.
TEST(FeatureChunksTest, PayloadGoldenBytes) {
    const Bytes bytes = writeComponentChunkPayload({{1100, 0.5f}, {1101, 1.0f}}, {0x7F});
    const Bytes expected = {2,    0,    0, 0,                      // pairs
                            0x4C, 0x04, 0, 0, 0,   0, 0x00, 0x3F,  // 1100, 0.5
                            0x4D, 0x04, 0, 0, 0,   0, 0x80, 0x3F,  // 1101, 1.0
                            1,    0,    0, 0, 0x7F};               // part bytes
    EXPECT_EQ(bytes, expected);
}

TEST(FeatureChunksTest, ContainerRoundTripAndFind) {
    FeatureChunkContainer chunks;
    ASSERT_TRUE(readFeatureChunkContainer(sampleContainer(), chunks));
    EXPECT_EQ(chunks, sampleChunks());

    // Equal ids may stand in one container; the search returns the first and gives null for an id
    // that is absent.
    FeatureChunkContainer twice = {{fourcc("MIDI"), 1, {1}}, {fourcc("MIDI"), 2, {2}}};
    const FeatureChunk* found = findFeatureChunk(twice, fourcc("MIDI"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->version, 1u);  // the first one
    EXPECT_EQ(findFeatureChunk(twice, fourcc("UIST")), nullptr);
}

TEST(FeatureChunksTest, ContainerReadingRules) {
    // Builds entries of 13 bytes, 12 of header and one of content, with the announced count
    // independent of the number written.
    auto withCount = [](std::uint32_t claimed, std::uint32_t present) {
        ByteWriter w;
        w.writeU32(kFeatureChunkContainerMagic);
        w.writeU32(claimed);
        for (std::uint32_t i = 0; i < present; ++i) {
            w.writeU32(i);
            w.writeU32(1);
            w.writeU32(1);
            w.writeU8(static_cast<std::uint8_t>(i));
        }
        return w.take();
    };
    Bytes truncatedSecond = writeFeatureChunkContainer({{fourcc("DRIV"), 1, {1}}});
    truncatedSecond[4] = 2;  // count 2
    {
        ByteWriter w;
        w.writeU32(fourcc("RESO"));
        w.writeU32(1);
        w.writeU32(100);             // claims 100 bytes ...
        w.writeBytes(Bytes(50, 0));  // ... while 50 remain
        truncatedSecond.insert(truncatedSecond.end(), w.bytes().begin(), w.bytes().end());
    }
    Bytes otherMagic = writeFeatureChunkContainer({});
    otherMagic[0] = 'Y';

    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        std::size_t chunks;
    };
    // Reading fails without the four magic bytes; after them, a shortfall just ends the list. A
    // count of 5000 stops at the cap of 4096 chunks and still succeeds.
    const Case cases[] = {
        {"nothing", {}, false, 0},
        {"three bytes", {0x58, 0x51, 0x45}, false, 0},
        {"another magic", otherMagic, false, 0},
        {"magic only", {0x58, 0x51, 0x45, 0x43}, true, 0},
        {"magic and part of the count", {0x58, 0x51, 0x45, 0x43, 1, 0}, true, 0},
        {"count 5000 with 5000 entries", withCount(5000, 5000), true, 4096},
        {"count above the entries present", withCount(9, 3), true, 3},
        {"second entry claims more than remains", truncatedSecond, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeatureChunkContainer chunks = {{1, 1, {1}}};  // cleared by every read
        EXPECT_EQ(readFeatureChunkContainer(c.bytes, chunks), c.ok);
        EXPECT_EQ(chunks.size(), c.chunks);
    }
}

TEST(FeatureChunksTest, PayloadReadingRules) {
    // Each pair takes 8 bytes, a 32-bit id and a float; withLength adds a part length of 0.
    auto pairsThenLength = [](std::uint32_t claimed, std::uint32_t present, bool withLength) {
        ByteWriter w;
        w.writeU32(claimed);
        for (std::uint32_t i = 0; i < present; ++i) {
            w.writeU32(i);
            w.writeF32(0.25f);
        }
        if (withLength) w.writeU32(0);
        return w.take();
    };
    // The length field still says 3 while two bytes remain, so no part bytes are returned at all,
    // not even the two that are there.
    Bytes partShort = writeComponentChunkPayload({{5, 0.5f}}, {1, 2, 3});
    partShort.pop_back();
    Bytes trailing = writeComponentChunkPayload({}, {9});
    trailing.push_back(0xEE);

    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        std::size_t pairs;
        std::size_t partBytes;
    };
    // Unlike the container's count, a pair count above the cap of 65536 is refused outright and
    // yields no pairs. A count of 4 with two pairs present fails too, but keeps those two.
    const Case cases[] = {
        {"nothing", {}, false, 0, 0},
        {"exactly 8 bytes, both counts 0", {0, 0, 0, 0, 0, 0, 0, 0}, true, 0, 0},
        {"65536 pairs", pairsThenLength(65536, 65536, true), true, 65536, 0},
        {"65537 pairs refused", pairsThenLength(65537, 65537, true), false, 0, 0},
        {"pairs cut short keep the pairs read", pairsThenLength(4, 2, false), false, 2, 0},
        {"length missing keeps every pair", pairsThenLength(3, 3, false), false, 3, 0},
        {"part bytes short", partShort, false, 1, 0},
        {"bytes after the part bytes ignored", trailing, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentChunkPayload payload{{{1, 1.0f}}, {1}};
        EXPECT_EQ(readComponentChunkPayload(c.bytes, payload), c.ok);
        EXPECT_EQ(payload.pairs.size(), c.pairs);
        EXPECT_EQ(payload.partBytes.size(), c.partBytes);
    }
}

TEST(FeatureChunksTest, FourccText) {
    struct Case {
        FourCC code;
        const char* text;
    };
    // 0xFF and 0x80 are negative where char is signed, and still have to come out as question
    // marks.
    const Case cases[] = {
        {0x44524956u, "DRIV"}, {kFeatureChunkContainerMagic, "CEQX"}, {0x410A4243u, "A?BC"},  // line feed
        {0x1F207E7Fu, "? ~?"},  // just outside, at, at, just outside the printable range
        {0xFF000080u, "????"},
    };
    for (const Case& c : cases) EXPECT_EQ(fourccText(c.code), c.text);
}

// Every prefix of a valid container parses without fault and yields a
// prefix of its chunks; every prefix of a payload yields a prefix of its
// pairs and succeeds only when complete.
TEST(FeatureChunksTest, EveryPrefixYieldsAPrefix) {
    const Bytes container = sampleContainer();
    const FeatureChunkContainer all = sampleChunks();
    // With n = 22 the first chunk lacks a byte and nothing is returned; 23 gives one chunk, 35
    // two, and 87 all three.
    for (std::size_t n = 0; n <= container.size(); ++n) {
        SCOPED_TRACE(n);
        FeatureChunkContainer chunks;
        EXPECT_EQ(parseContainerExactly(container, n, chunks), n >= 4);
        ASSERT_LE(chunks.size(), all.size());
        for (std::size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i], all[i]);
        if (n == container.size()) {
            EXPECT_EQ(chunks.size(), all.size());
        }
    }

    // The NaN needs a ParamValuePair comparison that holds NaN equal to itself, which plain float
    // comparison does not.
    const std::vector<ParamValuePair> pairs = {{1, 0.1f}, {2, 0.2f}, {3, std::nanf("")}};
    const Bytes part = {4, 5, 6, 7};
    const Bytes payloadBytes = writeComponentChunkPayload(pairs, part);
    for (std::size_t n = 0; n <= payloadBytes.size(); ++n) {
        SCOPED_TRACE(n);
        ComponentChunkPayload payload;
        EXPECT_EQ(parsePayloadExactly(payloadBytes, n, payload), n == payloadBytes.size());
        ASSERT_LE(payload.pairs.size(), pairs.size());
        for (std::size_t i = 0; i < payload.pairs.size(); ++i) EXPECT_EQ(payload.pairs[i], pairs[i]);
        // Part bytes come complete or not at all: 35 of the 36 bytes give three pairs, no part
        // bytes and false.
        EXPECT_EQ(payload.partBytes.empty(), n != payloadBytes.size());
    }
}

// Damaged input of every kind: the parsers never read outside their bytes
// (the sanitizer build checks) and never claim more than the bytes hold.
TEST(FeatureChunksTest, RandomMutationsNeverReadOutside) {
    // The chunks hold valid payloads, so that edits reach the payload parser as well as the
    // container parser.
    Bytes seed = writeFeatureChunkContainer({
        {fourcc("DRIV"), 1, writeComponentChunkPayload({{5000, 0.5f}, {5001, 0.25f}}, {1, 2, 3})},
        {fourcc("RESO"), 1, writeComponentChunkPayload({}, Bytes(17, 0x11))},
    });
    // A fixed seed and a generator whose sequence the standard defines make a failing iteration
    // repeatable.
    std::mt19937 rng(20240611);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        Bytes bytes = seed;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // An edit can cut the vector to nothing, and the modulo by its size below would then
        // divide by zero, so the loop ends there.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const std::size_t at = rng() % bytes.size();
            switch (rng() % 4) {
                case 0: bytes[at] = static_cast<std::uint8_t>(rng()); break;
                case 1: bytes.resize(at); break;
                case 2:
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
                    break;
                case 3:  // a huge length or count field
                    for (std::size_t i = at; i < std::min(at + 4, bytes.size()); ++i) bytes[i] = 0xFF;
                    break;
            }
        }
        FeatureChunkContainer chunks;
        parseContainerExactly(bytes, bytes.size(), chunks);
        // Adds up what the chunks would occupy: 8 bytes of magic and count, then 12 per header
        // plus the content.
        std::size_t held = 8;
        for (const FeatureChunk& chunk : chunks) {
            held += 12 + chunk.bytes.size();
            ComponentChunkPayload payload;
            parsePayloadExactly(chunk.bytes, chunk.bytes.size(), payload);
            EXPECT_LE(4 + 8 * payload.pairs.size() + payload.partBytes.size(), chunk.bytes.size());
        }
        // An input of 4 to 7 bytes can parse to no chunks, yet held is already 8.
        if (!chunks.empty()) {
            EXPECT_LE(held, bytes.size());
        }
    }
}

}  // namespace
}  // namespace CorvaneEQ
