// The "MIDI" controller chunk: its exact bytes, and what a damaged or
// foreign chunk loads.
#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/features/midilearn/midi_learn_session.h"

using nlohmann::json;

namespace CorvaneEQ::test {
namespace {

// Loads hand-built chunks into the controller part and compares the mappings the page then sees;
// the writer is checked against exact bytes. A chunk is a little-endian 32-bit count followed by
// pairs of controller number and parameter id, and plain numbers are turned into such bytes here.
// A load replaces the whole table, skips pairs it cannot use and reads on after them.
Bytes words(std::initializer_list<std::uint32_t> values) {
    ByteWriter writer;
    for (std::uint32_t v : values) writer.writeU32(v);
    return writer.take();
}

class MidiChunkTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(s.start()); }
    // Reads the result back through the page function, so the expected lists include the parameter
    // names.
    json load(const Bytes& bytes) {
        ByteReader reader(bytes);
        s.part->readControllerState(reader, 1);
        return s.part->pageFunctions().midiLearnGetMappings(json::array())["mappings"];
    }
    static json pair(int cc, std::uint32_t id, const char* name) {
        return {{"cc", cc}, {"paramId", id}, {"name", name}};
    }
    MidiLearnSession s;
};

TEST_F(MidiChunkTest, Controllers3And64AreWrittenInOrder) {
    ASSERT_EQ(s.part->assignMapping(1004, 64), MidiLearnSession::Part::AssignResult::Ok);
    // Assigned in the order 64, 3 but written by rising controller number. assignMapping takes the
    // parameter first, while a stored pair has the controller first: the bytes 0xD2, 0x07 are
    // 0x07D2 = 2002.
    ASSERT_EQ(s.part->assignMapping(2002, 3), MidiLearnSession::Part::AssignResult::Ok);
    ByteWriter writer;
    s.part->writeControllerState(writer);
    const Bytes golden = {2, 0, 0, 0, 3, 0, 0, 0, 0xD2, 0x07, 0, 0, 64, 0, 0, 0, 0xEC, 0x03, 0, 0};
    EXPECT_EQ(writer.bytes(), golden);
    // A load raises the version by one even when it brings the same mappings.
    const unsigned version = s.part->mappingVersion();
    EXPECT_EQ(load(golden), json({pair(3, 2002, "Band 1 Freq"), pair(64, 1004, "Output Gain")}));
    EXPECT_EQ(s.part->mappingVersion(), version + 1);
}

TEST_F(MidiChunkTest, DamagedAndForeignPairsAreSkipped) {
    struct Case {
        const char* what;
        Bytes bytes;
        json mappings;
    };
    const json freqAt3 = json::array({pair(3, 2002, "Band 1 Freq")});
    // The count promises two pairs, but the second ends after one byte of its id. The complete
    // first pair must survive.
    Bytes cut = words({2, 3, 2002, 64});
    cut.push_back(0xEC);
    const Case cases[] = {
        {"empty", {}, json::array()},
        {"cut inside the count", {2, 0}, json::array()},
        {"cut inside the second pair", cut, freqAt3},
        {"count above the pairs", words({5, 3, 2002}), freqAt3},
        {"the later duplicate wins", words({2, 3, 2003, 9, 2003}), json::array({pair(9, 2003, "Band 1 Gain")})},
        {"controller 130 and above", words({3, 130, 2003, 0xFFFFFFFF, 2004, 3, 2002}), freqAt3},
        {"a probe id", words({2, 4, 1707, 3, 2002}), freqAt3},
        {"all ones", words({2, 4, 0xFFFFFFFF, 3, 2002}), freqAt3},
        {"an unknown parameter", words({2, 4, 9999, 3, 2002}), freqAt3},
        {"a parameter that is not automatable", words({2, 4, 1501, 3, 2002}), freqAt3},
        {"an id of the block without a parameter", words({2, 4, 1748, 3, 2002}), freqAt3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Controller 100 is mapped before each load and appears in no expected list, so a load
        // that only added to the table would fail.
        ASSERT_EQ(s.part->assignMapping(2010, 100), MidiLearnSession::Part::AssignResult::Ok);
        EXPECT_EQ(load(c.bytes), c.mappings);
    }
}

// The count says 5000, but a chunk holds at most 4096 pairs.
TEST_F(MidiChunkTest, AtMost4096PairsAreRead) {
    ByteWriter writer;
    writer.writeU32(5000);
    // These pairs map nothing, yet each counts towards the limit. The usable pair after them is
    // number 4097 and must stay unread.
    for (int k = 0; k < 4096; ++k) {
        writer.writeU32(0);
        writer.writeU32(0xFFFFFFFF);
    }
    writer.writeU32(7);
    writer.writeU32(2002);
    EXPECT_EQ(load(writer.bytes()), json::array());
}

TEST_F(MidiChunkTest, ALoadEndsARunningLearn) {
    ASSERT_TRUE(s.part->startLearning(2002));
    // startLearning asks for a restart itself; after clearing, only what the load causes is
    // counted.
    s.clearCalls();
    load(words({1, 3, 2002}));
    EXPECT_FALSE(s.part->learning());
    EXPECT_FALSE(s.part->timerRunning());
    EXPECT_EQ(s.restarts(), 1);
    EXPECT_EQ(s.dirtyFlags(), 0);
}

}  // namespace
}  // namespace CorvaneEQ::test
