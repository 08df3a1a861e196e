/*
 * Exercises writeFeatureChunks and readFeatureChunks against a real MemoryStream and against a
 * scripted one that can cut writes short, fail or never end. The round trip first proves that a
 * container can follow other data in a stream. The scripted streams then check what the two
 * functions report when the stream misbehaves, using counters and captured bytes that the tests
 * read afterwards.
 */
#include "feature/feature_stream.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "public.sdk/source/common/memorystream.h"

using namespace Steinberg;

namespace CorvaneEQ {
namespace {

// A stream with scripted behaviour: an endless source of `source`
// followed by `fill` bytes, reads that fail after `failAfterReads` reads,
// and a store that accepts at most `writeLimit` bytes per write.
class ScriptedStream : public IBStream {
public:
    Bytes source;
    std::uint8_t fill = 0;
    int failAfterReads = -1;
    int32 writeLimit = 1 << 30;
    tresult writeResult = kResultOk;
    // Counts every byte handed out, fill included, so it runs on past the end of source.
    std::size_t bytesRead = 0;
    int reads = 0;
    Bytes written;

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        // A refused read is not counted and leaves numBytesRead untouched, so reads holds only the
        // successful calls.
        if (failAfterReads >= 0 && reads >= failAfterReads) return kResultFalse;
        ++reads;
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (int32 i = 0; i < numBytes; ++i, ++bytesRead) out[i] = bytesRead < source.size() ? source[bytesRead] : fill;
        if (numBytesRead != nullptr) *numBytesRead = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        // A short write still returns writeResult, so only the reported count gives it away.
        const int32 n = std::min(numBytes, writeLimit);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        written.insert(written.end(), bytes, bytes + n);
        if (numBytesWritten != nullptr) *numBytesWritten = n;
        return writeResult;
    }
    // Seeking and telling are refused, so the code under test has to manage with plain reads and
    // writes.
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kResultFalse; }
    tresult PLUGIN_API tell(int64*) override { return kResultFalse; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // The streams live on the test's stack, so the reference count is constant and release never
    // deletes.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

FeatureChunkContainer sample() { return {{fourcc("DRIV"), 1, Bytes(5000, 7)}, {fourcc("MIDI"), 2, {1, 2}}}; }

TEST(FeatureStreamTest, WritesOneContainerAndReadsTheRestOfAStream) {
    MemoryStream stream;
    int32 n = 0;
    // Eleven characters and the terminating zero make 12 bytes, which is also the offset sought
    // below.
    char core[12] = "core values";
    stream.write(core, sizeof core, &n);  // what precedes the container
    ASSERT_TRUE(writeFeatureChunks(&stream, sample()));
    stream.seek(sizeof core, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(readFeatureChunks(&stream), sample());  // more than one 4096-byte piece

    MemoryStream empty;
    ASSERT_TRUE(writeFeatureChunks(&empty, {}));
    EXPECT_EQ(empty.getSize(), 8);
    EXPECT_EQ(std::memcmp(empty.getData(), "\x58\x51\x45\x43\0\0\0\0", 8), 0);

    EXPECT_FALSE(writeFeatureChunks(nullptr, sample()));
    EXPECT_TRUE(readFeatureChunks(nullptr).empty());
    MemoryStream nothing;
    EXPECT_TRUE(readFeatureChunks(&nothing).empty());
}

TEST(FeatureStreamTest, AShortOrFailedWriteIsReported) {
    ScriptedStream shortWrite;
    // The result stays kResultOk here, while the next stream fails but reports the full count, so
    // each sign of failure is tested alone.
    shortWrite.writeLimit = 5;
    EXPECT_FALSE(writeFeatureChunks(&shortWrite, sample()));
    ScriptedStream failing;
    failing.writeResult = kResultFalse;
    EXPECT_FALSE(writeFeatureChunks(&failing, {}));
    ScriptedStream fine;
    EXPECT_TRUE(writeFeatureChunks(&fine, sample()));
    EXPECT_EQ(fine.written, writeFeatureChunkContainer(sample()));
}

TEST(FeatureStreamTest, ReadingStopsAtAFailureOrBeyondTheCap) {
    // A read that fails keeps what came before it.
    const FeatureChunkContainer one = {{fourcc("MIDI"), 2, {1, 2}}};
    ScriptedStream failing;
    failing.source = writeFeatureChunkContainer(one);
    // Three reads succeed, delivering the container and then zero fill. The fourth fails, and the
    // container must still parse despite the zeros behind it.
    failing.failAfterReads = 3;
    EXPECT_EQ(readFeatureChunks(&failing), one);
    EXPECT_EQ(failing.reads, 3);

    // An endless stream is read only until more than 64 MiB are held.
    ScriptedStream endless;
    endless.fill = 0x58;
    EXPECT_TRUE(readFeatureChunks(&endless).empty());
    EXPECT_GT(endless.bytesRead, kMaxFeatureChunkStreamBytes);
    // The last piece may overshoot the cap, but by no more than its own 4096 bytes.
    EXPECT_LE(endless.bytesRead, kMaxFeatureChunkStreamBytes + 4096);
}

}  // namespace
}  // namespace CorvaneEQ
