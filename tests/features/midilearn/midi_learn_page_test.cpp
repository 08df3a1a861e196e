// MIDI learn's page functions with the arguments a page may send: wrong or
// missing ones are refused or match nothing, never converted out of range.
#include <gtest/gtest.h>

#include "features/midilearn/page_args.h"
#include "tests/features/midilearn/midi_learn_session.h"

using nlohmann::json;

namespace CorvaneEQ::test {
namespace {

TEST(MidiLearnPageArgsTest, NumbersSaturateAndEverythingElseIsNone) {
    // Both readers get the same array: element 0 is read as a parameter id, element 1 as a
    // controller. What is no number reads as 0xFFFFFFFF for an id and -1 for a controller.
    struct Case {
        json params;
        std::uint32_t paramId;
        std::int32_t cc;
    };
    // Fractions are cut toward zero and the result is held to the target's range, so -1.5 is 0 as
    // an id but -1 as a controller. 4294967299 is 2^32 + 3: a plain conversion would wrap it to 3,
    // a valid controller. The lowest value is written as -2147483647 - 1 because 2147483648 does
    // not fit an int.
    const Case cases[] = {
        {json::array({2002, 7}), 2002, 7},
        {json::array({2002.9, 7.9}), 2002, 7},
        {json::array({-1.5, -1.5}), 0, -1},
        {json::array({-1, -1}), 0, -1},
        {json::array({5e9, 1e12}), 0xFFFFFFFF, 2147483647},
        {json::array({4294967299ull, 4294967299ull}), 0xFFFFFFFF, 2147483647},
        {json::array({-1e12, -1e12}), 0, -2147483647 - 1},
        {json::array({"7", "7"}), 0xFFFFFFFF, -1},
        {json::array({true, true}), 0xFFFFFFFF, -1},
        {json::array({nullptr, json::object()}), 0xFFFFFFFF, -1},
        {json::array(), 0xFFFFFFFF, -1},
        {json(), 0xFFFFFFFF, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.dump());
        EXPECT_EQ(midilearn::pageParamIdArg(c.params, 0), c.paramId);
        EXPECT_EQ(midilearn::pageInt32Arg(c.params, 1), c.cc);
    }
    // Only a JSON true counts as true; the number 1, the string and a missing argument all read as
    // false.
    EXPECT_TRUE(midilearn::pageBoolArg(json::array({true}), 0));
    for (const json& p : {json::array({1}), json::array({"true"}), json::array()})
        EXPECT_FALSE(midilearn::pageBoolArg(p, 0)) << p.dump();
}

class MidiLearnPageTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests can use the session's
    // pointers unchecked.
    void SetUp() override { ASSERT_TRUE(s.start()); }
    midilearn::MidiLearnBindings& f() { return s.part->pageFunctions(); }
    MidiLearnSession s;
};

TEST_F(MidiLearnPageTest, StartRefusesWhatCannotBeLearnedAndLeavesTheRunningLearn) {
    ASSERT_EQ(f().midiLearnStart(json::array({2002}))["ok"], true);
    // Drops the restart of the successful start, so that the count of 0 further down speaks for
    // the refused calls alone.
    s.clearCalls();
    const json refused = {{"ok", false}, {"reason", "not-learnable"}};
    // 1707 and 1747 lie in the probe range, 1700 to 1747, which the learn itself uses. -1.5
    // arrives as id 0, while 5e9, "7" and true all arrive as 0xFFFFFFFF.
    for (const json& arg :
         {json(1707), json(1747), json(1501), json(9999), json(-1.5), json(5e9), json("7"), json(true)}) {
        EXPECT_EQ(f().midiLearnStart(json::array({arg})), refused) << arg.dump();
        EXPECT_EQ(f().midiLearnIsLearnable(json::array({arg})), false) << arg.dump();
    }
    EXPECT_EQ(f().midiLearnStart(json::array()), refused);
    EXPECT_EQ(s.restarts(), 0);
    const json status = s.status();
    EXPECT_EQ(status["armed"], true);
    EXPECT_EQ(status["paramId"], 2002);
    EXPECT_EQ(status["name"], "Band 1 Freq");
    // Phase 1 waits for the base probe and phase 2 for the offset probe; the refused starts have
    // neither moved nor replaced the running learn.
    EXPECT_EQ(status["phase"], 1);
    EXPECT_EQ(f().midiLearnIsLearnable(json::array({2002})), true);
    // The fraction is cut, so this asks about 1004.
    EXPECT_EQ(f().midiLearnIsLearnable(json::array({1004.5})), true);
}

TEST_F(MidiLearnPageTest, AssignRefusesBadControllersAfterTheLearnableTest) {
    const json bad = {{"ok", false}, {"reason", "bad-controller"}};
    // 130 is one past the last controller. 1e12 and 4294967299 saturate to 2147483647 instead of
    // wrapping into the range, and the string and null read as -1.
    for (const json& cc : {json(130), json(-1), json(1e12), json(4294967299ull), json("3"), json(nullptr)})
        EXPECT_EQ(f().midiLearnAssign(json::array({2002, cc})), bad) << cc.dump();
    EXPECT_EQ(f().midiLearnAssign(json::array({2002})), bad);
    // Both arguments are bad here; the reason given shows that the parameter is tested before the
    // controller.
    EXPECT_EQ(f().midiLearnAssign(json::array({1707, 200})), json({{"ok", false}, {"reason", "not-learnable"}}));
    EXPECT_EQ(f().midiLearnGetMappings(json::array())["mappings"], json::array());
    // Cut to 129, the highest controller. The version of 1 that follows shows that none of the
    // refusals counted as a change.
    EXPECT_EQ(f().midiLearnAssign(json::array({2002, 129.7})), json({{"ok", true}}));
    EXPECT_EQ(f().midiLearnGetMappings(json::array()),
              json({{"version", 1}, {"mappings", {{{"cc", 129}, {"paramId", 2002}, {"name", "Band 1 Freq"}}}}}));
}

TEST_F(MidiLearnPageTest, StatusWhileIdleAndAfterACompletedLearn) {
    EXPECT_EQ(s.status(), json({{"armed", false},
                                {"paramId", nullptr},
                                {"name", ""},
                                {"phase", 0},
                                {"version", 0},
                                {"timedOut", false},
                                {"completedSeq", 0},
                                {"completed", nullptr}}));
    ASSERT_EQ(f().midiLearnStart(json::array({1004}))["name"], "Output Gain");
    // Bus 0, channel 3, controller 21: live input completes the learn in one call, without either
    // probe phase.
    ASSERT_TRUE(s.part->onLiveMIDIControllerInput(0, 3, 21));
    const json status = s.status();
    EXPECT_EQ(status["completed"], json({{"cc", 21}, {"paramId", 1004}, {"name", "Output Gain"}}));
    EXPECT_EQ(status["completedSeq"], 1);
    EXPECT_EQ(status["version"], 1);
    // Assigning the parameter being learned ends the learn without a
    // time-out and without counting as completed.
    ASSERT_EQ(f().midiLearnStart(json::array({2002}))["ok"], true);
    EXPECT_EQ(f().midiLearnAssign(json::array({2002, 5})), json({{"ok", true}}));
    const json assigned = s.status();
    EXPECT_EQ(assigned["armed"], false);
    EXPECT_EQ(assigned["timedOut"], false);
    EXPECT_EQ(assigned["completedSeq"], 1);
    EXPECT_EQ(f().midiLearnForget(json::array({2002})), true);
    EXPECT_EQ(f().midiLearnForgetAll(json::array()), true);
    // Four changes made version 4: the completed learn, the assignment, the forget and the
    // forget-all, which still had 1004 on controller 21 to remove. Starting a learn does not
    // count.
    EXPECT_EQ(f().midiLearnGetMappings(json::array()), json({{"version", 4}, {"mappings", json::array()}}));
}

}  // namespace
}  // namespace CorvaneEQ::test
