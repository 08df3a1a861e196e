// The processor state chunk: as bytes (where each value sits in the
// version written, which values each older version holds, what truncated,
// failing and foreign streams give), then through the processor, and
// mirrored by the controller.
#include "plugin/processor_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "feature/byte_codec.h"
#include "feature/component_chunks.h"
#include "feature/feature_registry.h"
#include "host/plugin_instance.h"
#include "plugin/core_parameters.h"
#include "plugin/processor.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/support/faulty_stream.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/processor_test_view.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using Values = std::vector<std::pair<ParamId, float>>;

// A distinct value for every core id.
float distinct(ParamId id) { return static_cast<float>(id) / 4096.0f + 0.125f; }

// Reads four bytes at an absolute offset. The caller makes sure that offset + 4 lies within the
// bytes, since the pointer is advanced before the reader sees a length.
float floatAt(const Bytes& bytes, std::size_t offset) {
    ByteReader reader(bytes.data() + offset, 4);
    float value = 0.0f;
    EXPECT_TRUE(reader.readF32(value));
    return value;
}

// Collects what the reader hands out, in the order it does so, which lets a comparison with
// rowValues check ids, values and order together. The success flag and the loaded version and
// chunks are passed on only to callers that give a pointer.
Values readAll(const Bytes& bytes, bool* ok = nullptr, LoadedProcessorState* loadedOut = nullptr) {
    test::FaultyStream stream(bytes);
    Values values;
    LoadedProcessorState loaded;
    const bool result = readProcessorState(
        &stream, [&](ParamId id, float v) { values.emplace_back(id, v); }, loaded);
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

// Versions below 1 read like version 1, and 9 stands for a version later than the one written,
// which reads like 8.
constexpr VersionRow kVersionRows[] = {
    {-3, 7, false, false}, {0, 7, false, false},  {1, 7, false, false},  {2, 13, false, false},
    {3, 14, false, false}, {4, 15, false, false}, {5, 16, false, false}, {6, 16, true, false},
    {7, 16, true, true},   {8, 16, true, true},   {9, 16, true, true},
};

// Lists the values in stream order. The stream packs them without gaps while ids step by 16 per
// band: in version 2, with 13 values per band, id 2012 is followed directly by 2016. Version 1 has
// 2 + 24 * 7 = 170 values, version 8 has 2 + 384 + 168 + 1 = 555.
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

// Builds a stream independently of the writer under test. Ids are not stored, so only the order of
// the values says what they belong to. A negative version goes in as its two's complement bits, -3
// as 0xFFFFFFFD.
Bytes streamOf(std::uint32_t magic, std::int32_t version, const Values& values, const Bytes& tail = {}) {
    ByteWriter writer;
    writer.writeU32(magic);
    writer.writeU32(static_cast<std::uint32_t>(version));
    for (const auto& [id, value] : values) writer.writeF32(value);
    writer.writeBytes(tail);
    return writer.take();
}

// The second chunk has no bytes, so an empty payload has to survive the round trip with its id and
// version.
const FeatureChunkContainer kChunks{{fourcc("DRIV"), 1, {9, 8, 7}}, {fourcc("SURR"), 3, {}}};

TEST(ProcessorStateTest, VersionEightPutsEveryValueAtItsDocumentedOffset) {
    const Bytes bytes = writeProcessorStateCore(distinct);
    // 8 header bytes and 555 floats of 4 bytes: 8 + 2220 = 2228.
    ASSERT_EQ(bytes.size(), 2228u);
    // The magic 0x43455131 in little-endian order, then version 8 as four bytes.
    const std::uint8_t header[] = {0x31, 0x51, 0x45, 0x43, 8, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof header), 0);

    EXPECT_EQ(floatAt(bytes, 8), distinct(1002));
    EXPECT_EQ(floatAt(bytes, 12), distinct(1003));
    // The band block starts at 16 and takes 24 * 16 * 4 = 1536 bytes, which puts the spectral
    // block at 1552; that one takes 24 * 7 * 4 = 672 and ends at 2224. Exact comparison works
    // because an id below 4096 divided by 4096, plus 0.125, fits a float without rounding.
    for (int band = 0; band < 24; ++band) {
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(floatAt(bytes, 16 + 4 * (16 * band + k)), distinct(2000 + 16 * band + k)) << band << "/" << k;
        // Offsets step by 7 values per band, ids by 16: band 1, value 0 sits at 1552 + 28 = 1580
        // and belongs to id 3016.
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
    // The range runs 8 bytes past the last value, which also cuts inside the container and right
    // behind its first 8 bytes.
    for (std::size_t cut = 0; cut <= 2228 + 8; ++cut) {
        if (cut % 4 != 0 && cut % 97 != 0) continue;  // every 4-byte boundary and some cuts inside values
        SCOPED_TRACE(cut);
        bool ok = true;
        LoadedProcessorState loaded;
        const Values values =
            readAll(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), &ok, &loaded);
        // Without the whole magic and version the stream is refused; from 8 bytes on it counts as
        // a state, even with no value in it.
        if (cut < 8) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(values.empty());
            continue;
        }
        EXPECT_TRUE(ok);
        // Division drops a value that is cut in the middle: a cut at 97 leaves (97 - 8) / 4 = 22
        // whole values. The minimum is needed for cuts in the container, where 2236 would give 557
        // although there are 555 values.
        const std::size_t complete = std::min<std::size_t>((cut - 8) / 4, all.size());
        EXPECT_EQ(values, Values(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(complete)));
        // The chunks announced by the container are missing at these cuts, which gives no chunks
        // rather than a failed load.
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
    ASSERT_TRUE(readProcessorState(
        &stream, [&](ParamId id, float v) { values.emplace_back(id, v); }, loaded));
    Values expected = all;
    // The higher index goes first, because erasing value 5 would shift value 400 down to 399.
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
    // The first two cases have a full header and values and differ only in the magic, so the magic
    // alone must stop them. The others end before the 8 header bytes are complete.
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
    // The null stream must be refused before any value is handed out, hence a callback that fails
    // the test when called.
    EXPECT_FALSE(readProcessorState(
        nullptr, [](ParamId, float) { FAIL(); }, loaded));
}

TEST(ProcessorStateTest, AFailedOrShortWriteIsReported) {
    EXPECT_FALSE(writeProcessorState(nullptr, distinct, {}));
    // A complete state without chunks is 2236 bytes. 2228 has room for the values but none for the
    // container, and 2235 is one byte short, so a failure at the very end must be reported as
    // well.
    for (std::size_t capacity : {std::size_t{0}, std::size_t{100}, std::size_t{2228}, std::size_t{2235}}) {
        SCOPED_TRACE(capacity);
        test::FaultyStream stream;
        stream.writeCapacity = capacity;
        EXPECT_FALSE(writeProcessorState(&stream, distinct, {}));
    }
    // Here the failure comes from the stream's result code instead of a lack of room.
    test::FaultyStream refused;
    refused.writeResult = Steinberg::kResultFalse;
    EXPECT_FALSE(writeProcessorState(&refused, distinct, {}));
}

// --- through the processor ---

// Another distinct value per id, to tell loaded values from kept ones.
float before(ParamId id) { return static_cast<float>(id) / 8192.0f + 0.0078125f; }

// Gives each test a created plugin of its own, with ways to fill the processor's values beforehand
// and to read them back, so that loaded values can be told from kept ones.
class ProcessorStateLoadingTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use the processor
    // without checking the pointer.
    void SetUp() override { ASSERT_TRUE(plugin.create()); }
    // Every core value to before(id), every feature value away from its
    // default.
    void setEverythingAside() {
        for (const ParamDef& def : coreParameters()) ProcessorTestView::applyParam(*processor, def.id, before(def.id));
        // A default of 0 becomes 0.625 and a default of 1 becomes 0.125, so a reset to the default
        // shows and the values stay within 0..1.
        for (const ParamDef& def : registry.params())
            ProcessorTestView::applyParam(*processor, def.id,
                                          static_cast<float>(1.0 - effectiveDefault(def)) * 0.5f + 0.125f);
    }
    float table(ParamId id) const { return ProcessorTestView::valueTable(*processor).get(id); }

    const FeatureRegistry& registry = FeatureRegistry::instance();
    // Must stay above the two references below: members are initialised in order of declaration,
    // and both refer into this one.
    test::InProcessPlugin plugin;
    host::PluginInstance& instance = plugin.instance;
    // A reference to the pointer, not a copy of it: the fixture's members are initialised before
    // SetUp runs create(), and a copy would keep the earlier value.
    CorvaneEQProcessor*& processor = plugin.processor;
};

TEST_F(ProcessorStateLoadingTest, GetStateWritesTheTableAtItsOffsetsAndOneChunkPerFeature) {
    for (const ParamDef& def : coreParameters()) ProcessorTestView::applyParam(*processor, def.id, distinct(def.id));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(instance.getComponentState(bytes));
    ASSERT_GE(bytes.size(), 2228u + 8u);
    const Bytes core(bytes.begin(), bytes.begin() + 2228);
    EXPECT_EQ(core, writeProcessorStateCore(distinct));  // whose offsets the byte test pins
    // The last band value, at 16 + 4 * 383 = 1548, just before the spectral block.
    EXPECT_EQ(floatAt(core, 16 + 4 * (16 * 23 + 15)), distinct(2383));
    EXPECT_EQ(floatAt(core, 1552 + 4 * (7 * 1 + 0)), distinct(3016));

    FeatureChunkContainer chunks;
    ASSERT_TRUE(readFeatureChunkContainer(bytes.data() + 2228, bytes.size() - 2228, chunks));
    // Chunks come in registry order, and a feature with chunk id 0 has none. Comparing whole lists
    // also catches a missing, doubled or additional chunk.
    std::vector<FourCC> expectedIds, ids;
    for (const FeatureDescriptor& d : registry.features())
        if (d.componentChunkId != 0) expectedIds.push_back(d.componentChunkId);
    for (const FeatureChunk& c : chunks) ids.push_back(c.id);
    EXPECT_EQ(ids, expectedIds);
    for (std::size_t i = 0; i < registry.features().size(); ++i) {
        const FeatureDescriptor& d = registry.features()[i];
        const FeatureChunk* chunk = findFeatureChunk(chunks, d.componentChunkId);
        // The comparison of ids above does not end the test when it fails, so a chunk that was not
        // found has to be skipped before it is used.
        if (d.componentChunkId == 0 || chunk == nullptr) continue;
        EXPECT_EQ(chunk->version, d.chunkVersion);
        ComponentChunkPayload payload;
        ASSERT_TRUE(readComponentChunkPayload(chunk->bytes, payload));
        std::vector<ParamValuePair> expectedPairs;
        for (int index : registry.paramIndicesOfFeature(static_cast<int>(i))) {
            const ParamDef& def = registry.params()[static_cast<std::size_t>(index)];
            // Parameters marked notSaved stay out of the chunk; the rest are expected in the
            // registry's order with the value the table holds.
            if (!def.notSaved) expectedPairs.push_back({def.id, table(def.id)});
        }
        EXPECT_EQ(payload.pairs, expectedPairs) << d.name;
    }
}

TEST_F(ProcessorStateLoadingTest, EachVersionSetsItsValuesKeepsTheRestAndResetsTheFeatures) {
    for (const VersionRow& row : kVersionRows) {
        SCOPED_TRACE(row.version);
        // Repeated per version, because values loaded by the previous row would otherwise pass for
        // kept ones.
        setEverythingAside();
        const Values loaded = rowValues(row);
        ASSERT_EQ(instance.setComponentState(
                      streamOf(kProcessorStateMagic, row.version, loaded, writeFeatureChunkContainer({}))),
                  kResultOk);
        for (const ParamDef& def : coreParameters()) {
            const bool inRow =
                std::any_of(loaded.begin(), loaded.end(), [&](const auto& p) { return p.first == def.id; });
            // A value the version does not hold keeps what it had: version 1 sets 2000 to 2006 in
            // band 0 and leaves 2007 to 2015 alone. This differs from the feature values, which
            // are reset.
            EXPECT_EQ(table(def.id), inRow ? distinct(def.id) : before(def.id)) << def.id;
        }
        // No feature has a chunk in these states: every saved one takes its
        // effective default.
        for (const ParamDef& def : registry.params()) {
            if (def.notSaved) continue;
            // The table holds floats, so the double default is narrowed before the exact
            // comparison.
            EXPECT_EQ(table(def.id), static_cast<float>(effectiveDefault(def))) << def.id;
        }
    }
}

TEST_F(ProcessorStateLoadingTest, ATruncatedStateLoadsUpToTheCut) {
    const Values all = rowValues({8, 16, true, true});
    const Bytes full = streamOf(kProcessorStateMagic, 8, all);
    // Cuts at 0 and 4 fall inside the header. At the last one, 2228, all 555 values are there and
    // no container follows, which still loads.
    for (std::size_t cut = 0; cut <= full.size(); cut += 4) {
        SCOPED_TRACE(cut);
        setEverythingAside();
        // Cut inside the header, nothing is a state, for either side; after
        // it, the values are applied as far as they go.
        const Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        const tresult expected = cut < 8 ? kResultFalse : kResultOk;
        EXPECT_EQ(instance.setControllerComponentState(bytes), expected);
        EXPECT_EQ(instance.setComponentState(bytes), expected);
        // A cut at 20 leaves (20 - 8) / 4 = 3 values: 1002, 1003 and 2000.
        const std::size_t complete = cut < 8 ? 0 : (cut - 8) / 4;
        for (std::size_t i = 0; i < all.size(); ++i)
            ASSERT_EQ(table(all[i].first), i < complete ? all[i].second : before(all[i].first)) << all[i].first;
    }
}

TEST_F(ProcessorStateLoadingTest, ForeignStatesChangeNothingAndAreReportedAsNotLoaded) {
    setEverythingAside();
    const Values some = rowValues({8, 16, true, true});
    // A controller chunk, a magic cut short, a magic without its version.
    EXPECT_EQ(instance.setComponentState(streamOf(0x43455147, 8, some)), kResultFalse);
    EXPECT_EQ(instance.setComponentState(Bytes{0x31, 0x51, 0x45}), kResultFalse);
    EXPECT_EQ(instance.setComponentState(Bytes{0x31, 0x51, 0x45, 0x43, 8}), kResultFalse);
    EXPECT_EQ(processor->setState(nullptr), kResultFalse);
    // None of the four refused calls may have touched a value, so the check comes once, after
    // them.
    for (const ParamDef& def : coreParameters()) ASSERT_EQ(table(def.id), before(def.id)) << def.id;

    // 1.5 for "Phase Mode" stays 1.5 in the table and selects linear phase:
    // 2048 taps for "Linear Latency" at 0, half of them plus one block.
    Values phase{{1002, 1.5f}, {1003, 0.0f}};
    EXPECT_EQ(instance.setComponentState(streamOf(kProcessorStateMagic, 1, phase)), kResultOk);
    EXPECT_EQ(table(1002), 1.5f);
    EXPECT_EQ(processor->getLatencySamples(), 2048u / 2 + 128);
}

TEST_F(ProcessorStateLoadingTest, FailedStateWritesAreReported) {
    EXPECT_EQ(processor->getState(nullptr), kResultFalse);
    // 2227 is one byte short of the values, 2228 holds them without a container, and 2240 leaves
    // 12 bytes for a container that needs more for its chunks.
    for (std::size_t capacity : {std::size_t{0}, std::size_t{2227}, std::size_t{2228}, std::size_t{2240}}) {
        SCOPED_TRACE(capacity);
        test::FaultyStream stream;
        stream.writeCapacity = capacity;
        EXPECT_EQ(processor->getState(&stream), kResultFalse);
    }
}

// A load has two steps while the plugin is processing: the table takes the value at once, and the
// audio side takes it at the next process call.
TEST_F(ProcessorStateLoadingTest, AStateLoadedWhileProcessingWaitsForTheNextBlock) {
    ASSERT_EQ(instance.setupProcessing(48000.0, 64), kResultOk);
    ASSERT_TRUE(instance.start());
    ASSERT_EQ(ProcessorTestView::outputGainTarget(*processor), 1.0);
    Values gain = rowValues({7, 16, true, true});
    // rowValues puts 1004 last, which is why back() reaches the output gain.
    gain.back().second = 0.0f;  // 1004 at -24 dB
    ASSERT_EQ(instance.setComponentState(streamOf(kProcessorStateMagic, 7, gain)), kResultOk);
    EXPECT_EQ(table(1004), 0.0f);
    EXPECT_EQ(ProcessorTestView::outputGainTarget(*processor), 1.0);
    // A block of no samples is enough to apply what is waiting. The target becomes 10^(-24/20),
    // about 0.063.
    instance.process(0);
    EXPECT_DOUBLE_EQ(ProcessorTestView::outputGainTarget(*processor), std::pow(10.0, -24.0 / 20.0));
}

// A random processor state: values inside and outside 0..1, some not
// finite, some versions old, some streams cut short, and a container with
// random saved values for every feature that has a chunk.
Bytes randomState(std::mt19937& random, const FeatureRegistry& registry) {
    std::uniform_real_distribution<float> spread(-0.5f, 1.5f);
    // The id is ignored, but the parameter is needed because makeComponentChunk gets the same
    // function as its source of values. Of 16 picks one gives NaN, one infinity and one exactly 1;
    // the rest spread over -0.5 to 1.5. All returns are floats, as the deduced return type
    // requires.
    auto value = [&](std::uint32_t) {
        const unsigned pick = random() % 16;
        if (pick == 0) return std::nanf("");
        if (pick == 1) return INFINITY;
        if (pick == 2) return 1.0f;
        return spread(random);
    };
    // Two thirds of the states are version 8 outright; the others draw from 0 to 9.
    const std::int32_t version = random() % 3 == 0 ? static_cast<std::int32_t>(random() % 10) : 8;
    ByteWriter writer;
    writer.writeU32(kProcessorStateMagic);
    writer.writeU32(static_cast<std::uint32_t>(version));
    for (ParamId id : processorStateLayout(version)) writer.writeF32(value(id));
    FeatureChunkContainer chunks;
    for (std::size_t i = 0; i < registry.features().size(); ++i)
        if (registry.features()[i].componentChunkId != 0)
            chunks.push_back(makeComponentChunk(registry, static_cast<int>(i), value, {}));
    writer.writeBytes(writeFeatureChunkContainer(chunks));
    Bytes bytes = writer.take();
    // One state in four is cut to a random length below its full size, which may end inside the
    // header, a value or the container.
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    return bytes;
}

TEST_F(ProcessorStateLoadingTest, TheControllerMirrorsEveryValueTheProcessorLoaded) {
    IEditController* controller = instance.controller();
    ASSERT_NE(controller, nullptr);
    // The fixed seed makes a failing round repeatable. The drawn states must keep their 8 header
    // bytes, since a shorter one is reported as not loaded and the assertion on the result would
    // stop the test.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const Bytes state = randomState(random, registry);
        ASSERT_EQ(instance.setComponentState(state), kResultOk);
        MemoryStream stream;
        int32 written = 0;
        stream.write(const_cast<std::uint8_t*>(state.data()), static_cast<int32>(state.size()), &written);
        // Writing leaves the position at the end, so without going back the controller would find
        // nothing to read.
        stream.seek(0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState(&stream);

        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
            // The table keeps values outside 0..1 as loaded, while the controller reports them
            // clamped: 1.5 compares as 1.0. A NaN passes through std::clamp and equals nothing, so
            // the check also fails if one reaches the table. Values kept from earlier rounds have
            // to agree as well.
            const double clamped = std::clamp(static_cast<double>(table(info.id)), 0.0, 1.0);
            if (registry.findParam(info.id) == nullptr)
                ASSERT_EQ(controller->getParamNormalized(info.id), clamped) << info.id;
            else  // a default the processor keeps as a float, the controller as a double
                ASSERT_EQ(static_cast<float>(controller->getParamNormalized(info.id)), static_cast<float>(clamped))
                    << info.id;
        }
    }
}

// The audio thread processes while the host's thread loads and saves
// states; the values reach the audio thread only at block starts.
TEST(ProcessorStateConcurrencyTest, StatesLoadAndSaveWhileTheAudioThreadProcesses) {
    test::InProcessPlugin plugin;
    ASSERT_TRUE(plugin.create());
    host::PluginInstance& instance = plugin.instance;
    CorvaneEQProcessor* processor = plugin.processor;
    ASSERT_EQ(instance.setupProcessing(48000.0, 64), kResultOk);
    ASSERT_TRUE(instance.start());

    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!done.load(std::memory_order_relaxed)) {
            instance.process(64);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    while (blocks.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
    std::mt19937 random(3);
    Bytes last;
    for (int round = 0; round < 100; ++round) {
        last = randomState(random, FeatureRegistry::instance());
        instance.setComponentState(last);
        std::vector<std::uint8_t> saved;
        // Saving runs against the audio thread too; only its success is checked, not the bytes.
        EXPECT_TRUE(instance.getComponentState(saved));
    }
    done.store(true, std::memory_order_relaxed);
    // The join orders the audio thread's work before the checks, which is why relaxed access to
    // the flag and the counter is enough.
    audio.join();
    instance.stop();

    // What the last state held is in the table once the audio has stopped.
    Values expected;
    // Reads the last bytes again to learn what they held. If they were cut inside the header, the
    // list stays empty and there is nothing to compare.
    test::FaultyStream stream(last);
    LoadedProcessorState loaded;
    readProcessorState(
        &stream, [&](ParamId id, float v) { expected.emplace_back(id, v); }, loaded);
    // No further block is needed before the check, because a load writes the table on the calling
    // thread. Values that are not finite are left out of the comparison.
    for (const auto& [id, v] : expected) {
        if (!std::isfinite(v)) continue;
        EXPECT_EQ(ProcessorTestView::valueTable(*processor).get(id), v) << id;
    }
}

}  // namespace
}  // namespace CorvaneEQ
