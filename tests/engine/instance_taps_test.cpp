/*
 * Exercises live audio taps from three sides: a directory that hands out ids for shared taps, a
 * ring that stores samples, and the taps that tie rings to reader deadlines. A reader opens a tap
 * by setting a deadline; the audio side then plans each block and writes what the plan asks for.
 * Time is passed in as a number, so the tests step it by hand and need neither a clock nor a
 * second thread.
 */
#include "engine/instance_taps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace CorvaneEQ {
namespace {

using Ids = std::vector<std::uint64_t>;

TEST(InstanceTapsDirectoryTest, IdsCountFromOneAndAreNeverReused) {
    EqInstanceTapsDirectory directory;
    auto first = std::make_shared<EqInstanceTaps>();
    auto second = std::make_shared<EqInstanceTaps>();
    EXPECT_EQ(directory.add(first), 1u);
    EXPECT_EQ(directory.add(second), 2u);
    // Freeing id 1 while 2 is in use is the telling case: an id taken from the entry count would
    // come out as 2 and one taken from the first gap as 1, but the next add must give 3.
    directory.remove(1);
    auto third = std::make_shared<EqInstanceTaps>();
    EXPECT_EQ(directory.add(third), 3u);
    EXPECT_EQ(directory.ids(), (Ids{2, 3}));
    EXPECT_EQ(directory.find(2), second);
    EXPECT_EQ(directory.find(3), third);
    // Empty taps are refused without using up an id.
    EXPECT_EQ(directory.add(nullptr), 0u);
    EXPECT_EQ(directory.add(std::make_shared<EqInstanceTaps>()), 4u);
}

TEST(InstanceTapsDirectoryTest, UnknownIdsFindNothingAndRemoveNothing) {
    EqInstanceTapsDirectory directory;
    auto taps = std::make_shared<EqInstanceTaps>();
    directory.add(taps);
    directory.add(std::make_shared<EqInstanceTaps>());
    // With ids 1 and 2 in use, 0 is what add returns for a refusal, 3 is the next id not yet
    // handed out and ~0 is the largest possible one.
    for (std::uint64_t id : {std::uint64_t{0}, std::uint64_t{3}, ~std::uint64_t{0}}) {
        EXPECT_EQ(directory.find(id), nullptr) << id;
        directory.remove(id);
        EXPECT_EQ(directory.ids(), (Ids{1, 2})) << id;
    }
    // Removing keeps the order of the others, and the taps outlive the entry.
    directory.add(std::make_shared<EqInstanceTaps>());
    directory.remove(2);
    EXPECT_EQ(directory.ids(), (Ids{1, 3}));
    directory.remove(1);
    EXPECT_EQ(directory.find(1), nullptr);
    // A count of 1 makes the local pointer the sole owner, so removing the entry also gave up the
    // directory's share.
    EXPECT_EQ(taps.use_count(), 1);
    taps->setLabel("still here");
    EXPECT_EQ(taps->label(), "still here");
}

TEST(InstanceTapsDirectoryTest, TheProcessHasOneDirectory) {
    EXPECT_EQ(&EqInstanceTapsDirectory::instance(), &EqInstanceTapsDirectory::instance());
}

// The ring as a reader sees it: the newest n samples, oldest first.
std::vector<float> newest(const EqTapRing& ring, int count) {
    // No expected sample is -1, so an element that copyNewest leaves unwritten shows up in the
    // comparison. The size is clamped at zero, but the raw count is passed on, so copyNewest has
    // to cope with a negative one itself.
    std::vector<float> out(static_cast<std::size_t>(std::max(count, 0)), -1.0f);
    ring.copyNewest(out.data(), count);
    out.resize(static_cast<std::size_t>(std::min(std::max(count, 0), EqTapRing::kSize)));
    return out;
}

TEST(TapRingTest, NewestSamplesComeOldestFirstAcrossTheWrap) {
    // Sample values are their position + 1, so every read can be checked
    // against the positions it should come from; 0 marks never written.
    struct Case {
        int written;
        int count;
    };
    const Case cases[] = {
        {0, 64},    {1, 1},       {100, 2048},   {8191, 8192},   {8192, 8192}, {8193, 8192},
        {20000, 1}, {20000, 777}, {20000, 8192}, {20000, 10000}, {20000, 0},   {20000, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.written << " written, " << c.count << " read");
        auto ring = std::make_unique<EqTapRing>();
        for (int i = 0; i < c.written; ++i) ring->write(static_cast<float>(i + 1));
        EXPECT_EQ(ring->writeCounter(), static_cast<std::uint64_t>(c.written));
        const std::vector<float> got = newest(*ring, c.count);
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The last element read is the newest sample, at position written - 1. With 20000
            // written and 777 read, element 0 is position 19223 and must hold 19224. A negative
            // position lies before the first write and must read as 0.
            const long position = static_cast<long>(c.written) - static_cast<long>(got.size()) + static_cast<long>(i);
            const float expected = position >= 0 ? static_cast<float>(position + 1) : 0.0f;
            ASSERT_EQ(got[i], expected) << "element " << i;
        }
    }
}

TEST(TapRingTest, BlockWritesEqualSampleWrites) {
    // Blocks of assorted sizes, some longer than the ring, against the same
    // samples written one by one.
    auto byBlock = std::make_unique<EqTapRing>();
    auto bySample = std::make_unique<EqTapRing>();
    std::vector<float> block;
    float next = 1.0f;
    for (int size : {1, 0, 300, 8000, 8192, 9000, 5, 4096}) {
        block.resize(static_cast<std::size_t>(size));
        // Values run on across the blocks, so a stale sample cannot pass for a newer one. They end
        // at 29594, which float still holds exactly.
        for (float& v : block) v = next++;
        byBlock->write(block.data(), size);
        for (float v : block) bySample->write(v);
        ASSERT_EQ(byBlock->writeCounter(), bySample->writeCounter());
        ASSERT_EQ(newest(*byBlock, EqTapRing::kSize), newest(*bySample, EqTapRing::kSize)) << size;
    }
    byBlock->write(nullptr, 10);
    EXPECT_EQ(byBlock->writeCounter(), bySample->writeCounter());
}

// The audio thread plans a block with the time of its clock; here the
// times are plain numbers of milliseconds.
TEST(InstanceTapsTest, NothingIsRecordedWithoutAReader) {
    EqInstanceTaps taps;
    const EqTapBlock block = taps.planBlock(5000, 0xff);
    EXPECT_FALSE(block.input);
    EXPECT_FALSE(block.output);
    EXPECT_EQ(block.sidechainPair, -1);
}

TEST(InstanceTapsTest, AReaderGetsOutputForItsHoldTimeOnly) {
    const std::int64_t startMs = 1000;
    auto taps = std::make_unique<EqInstanceTaps>();
    taps->setDeadlineMs(EqTap::Output, startMs + 3000);
    const float block[10] = {};
    int blocksRecorded = 0;
    // One 10-sample block every 100 ms for 5 s.
    for (int t = 0; t < 5000; t += 100) {
        // The deadline, 4000, is exclusive: plans at 1000, 1100 and so on up to 3900 ask for
        // output, the one at 4000 does not. That makes 30 blocks of 10 samples, 300 per side.
        const EqTapBlock plan = taps->planBlock(startMs + t, 0);
        EXPECT_FALSE(plan.input);
        if (plan.output) {
            taps->write(EqTap::Output, block, block, 10);
            ++blocksRecorded;
        }
    }
    EXPECT_EQ(blocksRecorded, 30);
    EXPECT_EQ(taps->left(EqTap::Output).writeCounter(), 300u);
    EXPECT_EQ(taps->right(EqTap::Output).writeCounter(), 300u);
    EXPECT_EQ(taps->left(EqTap::Input).writeCounter(), 0u);
}

TEST(InstanceTapsTest, SidechainPairChoice) {
    // Selected -1 takes the lowest complete pair, other values name one pair by index from zero.
    // Bit n of completePairs stands for pair n, so 0b0100 gives pair 2.
    struct Case {
        int selected;
        std::uint8_t completePairs;
        bool watched;
        int pair;
    };
    const Case cases[] = {
        {-1, 0b0000'0101, true, 0},  // the first active pair
        {-1, 0b0000'0100, true, 2},  {-1, 0b1000'0000, true, 7},
        {-1, 0, true, -1},           {2, 0b0000'0011, true, -1},  // bus 3 inactive: nothing, not the first one
        {2, 0b0000'0100, true, 2},   {7, 0b1000'0000, true, 7},
        {8, 0b1111'1111, true, -1},  {-1, 0b1111'1111, false, -1},  // nobody watching
        {3, 0b1111'1111, false, -1},
    };
    for (const Case& c : cases) {
        EqInstanceTaps taps;
        taps.setSelectedSidechainBus(c.selected);
        // The plan below is made at time 0, so a deadline of 1 is enough to count as watched.
        if (c.watched) taps.setDeadlineMs(EqTap::Sidechain, 1);
        EXPECT_EQ(taps.planBlock(0, c.completePairs).sidechainPair, c.pair)
            << "selected " << c.selected << " pairs " << int(c.completePairs);
    }
}

TEST(InstanceTapsTest, FreshTapsAndSampleRates) {
    auto taps = std::make_unique<EqInstanceTaps>();
    EXPECT_EQ(taps->selectedSidechainBus(), -1);
    EXPECT_EQ(taps->label(), "");
    for (int r = 0; r < EqInstanceTaps::kRingCount; ++r) EXPECT_EQ(taps->ring(r).sampleRate(), 48000.0);
    taps->setSampleRate(96000.0);
    for (int r = 0; r < EqInstanceTaps::kRingCount; ++r) EXPECT_EQ(taps->ring(r).sampleRate(), 96000.0);
    // The pairs map onto rings 0-1, 2-3 and 4-5.
    taps->write(EqTap::Sidechain, 0.25f, -0.25f);
    EXPECT_EQ(taps->ring(4).sampleAt(0), 0.25f);
    EXPECT_EQ(taps->ring(5).sampleAt(0), -0.25f);
    EXPECT_EQ(taps->ring(0).writeCounter() + taps->ring(2).writeCounter(), 0u);
}

}  // namespace
}  // namespace CorvaneEQ
