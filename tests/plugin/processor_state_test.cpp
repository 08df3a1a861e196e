// The processor state chunk as bytes: where each value sits in the version
// written, which values each older version holds, and what truncated,
// failing and foreign streams give.
#include "plugin/processor_state.h"

#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "feature/byte_codec.h"
#include "tests/support/faulty_stream.h"

namespace CorvaneEQ {
namespace {

using Values = std::vector<std::pair<ParamId, float>>;

// A distinct value for every core id.
float distinct(ParamId id) { return static_cast<float>(id) / 4096.0f + 0.125f; }

float floatAt(const Bytes& bytes, std::size_t offset) {
    ByteReader reader(bytes.data() + offset, 4);
    float value = 0.0f;
    EXPECT_TRUE(reader.readF32(value));
    return value;
}

Values readAll(const Bytes& bytes, bool* ok = nullptr, LoadedProcessorState* loadedOut = nullptr) {
    test::FaultyStream stream(bytes);
    Values values;
    LoadedProcessorState loaded;
    const bool result = readProcessorState(&stream, [&](ParamId id, float v) { values.emplace_back(id, v); }, loaded);
    if (ok != nullptr) *ok = result;
    if (loadedOut != nullptr) *loadedOut = std::move(loaded);
    return values;
}

// The rows of the documented version table: how many values of each band
// block, whether the spectral block and the output gain follow.
struct VersionRow {
    std::int32_t version;
    int bandValues;
    bool spectral;
    bool outputGain;
};

constexpr VersionRow kVersionRows[] = {
    {-3, 7, false, false}, {0, 7, false, false},  {1, 7, false, false}, {2, 13, false, false},
    {3, 14, false, false}, {4, 15, false, false}, {5, 16, false, false}, {6, 16, true, false},
    {7, 16, true, true},   {8, 16, true, true},   {9, 16, true, true},
};

Values rowValues(const VersionRow& row) {
    Values values{{1002, distinct(1002)}, {1003, distinct(1003)}};
    for (int band = 0; band < 24; ++band)
        for (int k = 0; k < row.bandValues; ++k) {
            const ParamId id = 2000 + 16 * band + k;
            values.emplace_back(id, distinct(id));
        }
    if (row.spectral)
        for (int band = 0; band < 24; ++band)
            for (int k = 0; k < 7; ++k) {
                const ParamId id = 3000 + 16 * band + k;
                values.emplace_back(id, distinct(id));
            }
    if (row.outputGain) values.emplace_back(1004, distinct(1004));
    return values;
}

Bytes streamOf(std::uint32_t magic, std::int32_t version, const Values& values, const Bytes& tail = {}) {
    ByteWriter writer;
    writer.writeU32(magic);
    writer.writeU32(static_cast<std::uint32_t>(version));
    for (const auto& [id, value] : values) writer.writeF32(value);
    writer.writeBytes(tail);
    return writer.take();
}

const FeatureChunkContainer kChunks{{fourcc("DRIV"), 1, {9, 8, 7}}, {fourcc("SURR"), 3, {}}};

TEST(ProcessorStateTest, VersionEightPutsEveryValueAtItsDocumentedOffset) {
    const Bytes bytes = writeProcessorStateCore(distinct);
    ASSERT_EQ(bytes.size(), 2228u);
    const std::uint8_t header[] = {0x31, 0x51, 0x45, 0x43, 8, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof header), 0);

    EXPECT_EQ(floatAt(bytes, 8), distinct(1002));
    EXPECT_EQ(floatAt(bytes, 12), distinct(1003));
    for (int band = 0; band < 24; ++band) {
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(floatAt(bytes, 16 + 4 * (16 * band + k)), distinct(2000 + 16 * band + k)) << band << "/" << k;
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(floatAt(bytes, 1552 + 4 * (7 * band + k)), distinct(3000 + 16 * band + k)) << band << "/" << k;
    }
    EXPECT_EQ(floatAt(bytes, 2224), distinct(1004));

    // The container follows at 2228; one without chunks adds 8 bytes.
    test::FaultyStream empty;
    ASSERT_TRUE(writeProcessorState(&empty, distinct, {}));
    ASSERT_EQ(empty.data.size(), 2236u);
    const std::uint8_t emptyContainer[] = {0x58, 0x51, 0x45, 0x43, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(empty.data.data() + 2228, emptyContainer, 8), 0);

    test::FaultyStream full;
    ASSERT_TRUE(writeProcessorState(&full, distinct, kChunks));
    EXPECT_EQ(Bytes(full.data.begin() + 2228, full.data.end()), writeFeatureChunkContainer(kChunks));
}

TEST(ProcessorStateTest, EachVersionHoldsItsDocumentedValuesAndOnlyLaterOnesTheContainer) {
    const Bytes container = writeFeatureChunkContainer(kChunks);
    for (const VersionRow& row : kVersionRows) {
        SCOPED_TRACE(row.version);
        const Values expected = rowValues(row);
        bool ok = false;
        LoadedProcessorState loaded;
        // Every version gets a container behind its values; only versions
        // above 7 may read it.
        EXPECT_EQ(readAll(streamOf(0x43455131, row.version, expected, container), &ok, &loaded), expected);
        EXPECT_TRUE(ok);
        EXPECT_EQ(loaded.version, row.version);
        EXPECT_EQ(loaded.chunks, row.version > 7 ? kChunks : FeatureChunkContainer{});
    }
}

TEST(ProcessorStateTest, TruncationKeepsEveryValueBeforeTheCut) {
    const VersionRow latest{8, 16, true, true};
    const Values all = rowValues(latest);
    const Bytes full = streamOf(0x43455131, 8, all, writeFeatureChunkContainer(kChunks));
    for (std::size_t cut = 0; cut <= 2228 + 8; ++cut) {
        if (cut % 4 != 0 && cut % 97 != 0) continue;  // every 4-byte boundary and some cuts inside values
        SCOPED_TRACE(cut);
        bool ok = true;
        LoadedProcessorState loaded;
        const Values values = readAll(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), &ok, &loaded);
        if (cut < 8) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(values.empty());
            continue;
        }
        EXPECT_TRUE(ok);
        const std::size_t complete = std::min<std::size_t>((cut - 8) / 4, all.size());
        EXPECT_EQ(values, Values(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(complete)));
        EXPECT_TRUE(loaded.chunks.empty());
    }
}

TEST(ProcessorStateTest, AFailedReadSkipsOnlyItsValue) {
    const Values all = rowValues({7, 16, true, true});
    test::FaultyStream stream(streamOf(0x43455131, 7, all));
    // Reads 0 and 1 are the magic and the version; 2 + i is value i.
    stream.failingReads = {2 + 5, 2 + 400};
    Values values;
    LoadedProcessorState loaded;
    ASSERT_TRUE(readProcessorState(&stream, [&](ParamId id, float v) { values.emplace_back(id, v); }, loaded));
    Values expected = all;
    expected.erase(expected.begin() + 400);
    expected.erase(expected.begin() + 5);
    EXPECT_EQ(values, expected);
}

TEST(ProcessorStateTest, ForeignOrHeaderlessStreamsHandOutNothing) {
    const Values some = rowValues({1, 7, false, false});
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"controller magic", streamOf(0x43455147, 8, some)},
        {"byte-swapped magic", streamOf(0x31514543, 8, some)},
        {"magic only", Bytes{0x31, 0x51, 0x45, 0x43}},
        {"magic and half a version", Bytes{0x31, 0x51, 0x45, 0x43, 8, 0}},
        {"nothing", Bytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = true;
        EXPECT_TRUE(readAll(c.bytes, &ok).empty());
        EXPECT_FALSE(ok);
    }
    LoadedProcessorState loaded;
    EXPECT_FALSE(readProcessorState(nullptr, [](ParamId, float) { FAIL(); }, loaded));
}

TEST(ProcessorStateTest, AFailedOrShortWriteIsReported) {
    EXPECT_FALSE(writeProcessorState(nullptr, distinct, {}));
    for (std::size_t capacity : {std::size_t{0}, std::size_t{100}, std::size_t{2228}, std::size_t{2235}}) {
        SCOPED_TRACE(capacity);
        test::FaultyStream stream;
        stream.writeCapacity = capacity;
        EXPECT_FALSE(writeProcessorState(&stream, distinct, {}));
    }
    test::FaultyStream refused;
    refused.writeResult = Steinberg::kResultFalse;
    EXPECT_FALSE(writeProcessorState(&refused, distinct, {}));
}

}  // namespace
}  // namespace CorvaneEQ
