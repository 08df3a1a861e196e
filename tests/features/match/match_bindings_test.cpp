// Curve match's page functions and controller part: the answers the page
// sees, what reaches the processor, and the curves loaded from its state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/match/match_controller_part.h"
#include "features/match/match_curve_block.h"
#include "features/match/match_message.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace CorvaneEQ::Match {
namespace {

using nlohmann::json;

// Keeps the curve block of every message sent; without `connected` no
// message can be had, as before the host connects the two sides.
class RecordingServices final : public EqControllerServices {
public:
    double paramNormalized(std::uint32_t) override { return 0.0; }
    void editParam(std::uint32_t, double) override {}
    std::uint64_t instanceId() const override { return 0; }
    // The new message starts with one reference, which passes to the caller. Null here is how
    // WithoutAConnectionTheCurvesStillChange plays an unconnected host.
    Steinberg::Vst::IMessage* allocateMessage() override {
        return connected ? new Steinberg::Vst::HostMessage : nullptr;
    }
    // The pointer from getBinary belongs to the message's attribute list, so the bytes are copied
    // while the message is still alive. The checks are EXPECT because ASSERT returns without a
    // value and can't be used in a function that returns bool.
    bool sendMessage(Steinberg::Vst::IMessage* message) override {
        const void* data = nullptr;
        Steinberg::uint32 size = 0;
        EXPECT_STREQ(message->getMessageID(), kMatchCurvesMessage);
        EXPECT_EQ(message->getAttributes()->getBinary(kMatchCurvesAttribute, data, size), Steinberg::kResultOk);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        sent.emplace_back(bytes, bytes + size);
        return true;
    }
    CorvaneEQController* controller() override { return nullptr; }

    bool connected = true;
    // In order of sending, so back() is the newest message.
    std::vector<Bytes> sent;
};

// Reads into default curves, so what comes back was carried by the block itself. Bytes left over
// after the block are not checked.
MatchCurves decoded(const Bytes& bytes) {
    ByteReader reader(bytes);
    MatchCurves c;
    EXPECT_TRUE(readMatchCurveBlock(reader, c));
    return c;
}

json numbers(std::size_t count, double value) { return json(std::vector<double>(count, value)); }

class MatchBindingsTest : public ::testing::Test {
protected:
    json call(const json& params) { return part.pageFunctions().matchSetCurves(params); }
    // Declared before the part, which is built with a reference to it: members are constructed in
    // this order and destroyed in reverse.
    RecordingServices services;
    ControllerPart part{services};
};

TEST_F(MatchBindingsTest, SetCurvesKeepsOnlyWholeFiniteCurves) {
    json ref = numbers(241, 1.5);
    // Outside the range on purpose: 500 must be stored as 200 and -1000.25 as -200, while the
    // curve as a whole still qualifies.
    ref[3] = 500;
    ref[4] = -1000.25;
    ref[5] = 2;  // an integer counts as a number
    // The nested braces make an array holding one object, since each inner pair starts with a
    // string; that object is the page's single argument.
    EXPECT_EQ(call(json::array({{{"hasRef", true}, {"ref", ref}, {"hasCur", true}, {"cur", numbers(241, -2.0)}}})),
              json({{"ok", true}}));
    // ASSERT, because back() on an empty vector below would be undefined.
    ASSERT_EQ(services.sent.size(), 1u);
    const MatchCurves sent = decoded(services.sent.back());
    // The processor must get the limited values the part itself holds, not the raw numbers of the
    // page.
    EXPECT_EQ(sent, part.curves());
    EXPECT_TRUE(sent.hasRef && sent.hasCur);
    EXPECT_EQ(sent.ref[0], 1.5f);
    EXPECT_EQ(sent.ref[3], 200.0f);
    EXPECT_EQ(sent.ref[4], -200.0f);
    EXPECT_EQ(sent.ref[5], 2.0f);
    EXPECT_EQ(sent.cur[240], -2.0f);

    // Curves that do not qualify clear their flag and still answer ok;
    // values before a bad element are kept.
    json badAt10 = numbers(241, 4.0);
    badAt10[10] = "x";
    // ref0 and ref10 are the values expected afterwards in ref[0] and ref[10]. With the string at
    // 10, elements 0 to 9 are stored as 4 and element 10 stays 0; with a wrong length nothing is
    // stored, so both are 0.
    struct Case {
        const char* name;
        json object;
        float ref0;
        float ref10;
    } const cases[] = {
        {"240 elements", {{"hasRef", true}, {"ref", numbers(240, 1.0)}}, 0.0f, 0.0f},
        {"242 elements", {{"hasRef", true}, {"ref", numbers(242, 1.0)}}, 0.0f, 0.0f},
        {"a string at 10", {{"hasRef", true}, {"ref", badAt10}}, 4.0f, 0.0f},
        {"flag missing", {{"ref", numbers(241, 1.0)}}, 0.0f, 0.0f},
        {"flag false", {{"hasRef", false}, {"ref", numbers(241, 1.0)}}, 0.0f, 0.0f},
        {"not an array", {{"hasRef", true}, {"ref", 3}}, 0.0f, 0.0f},
        {"no ref", {{"hasRef", true}}, 0.0f, 0.0f},
    };
    // One part serves all cases, which shows that a call replaces the curves rather than adding to
    // them: "flag missing" expects ref[0] to be 0 although the case before it left 4 there.
    for (const Case& c : cases) {
        EXPECT_EQ(call(json::array({c.object})), json({{"ok", true}})) << c.name;
        EXPECT_FALSE(part.curves().hasRef) << c.name;
        EXPECT_FALSE(part.curves().hasCur) << c.name;
        EXPECT_EQ(part.curves().ref[0], c.ref0) << c.name;
        EXPECT_EQ(part.curves().ref[10], c.ref10) << c.name;
        // A curve that was turned down is still sent, with its flag cleared, so the processor
        // drops its old one too.
        EXPECT_EQ(decoded(services.sent.back()), part.curves()) << c.name;
    }
}

// JSON has no infinity; a double that became one (1e400 parses so) or NaN
// set in code must not pass.
TEST_F(MatchBindingsTest, NonFiniteValuesClearTheCurve) {
    for (double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        json cur = numbers(241, 1.0);
        // Element 99 is the last before the bad one and must be kept, as with the string in the
        // test above.
        cur[100] = bad;
        call(json::array({{{"hasCur", true}, {"cur", cur}}}));
        EXPECT_FALSE(part.curves().hasCur);
        EXPECT_EQ(part.curves().cur[99], 1.0f);
    }
}

TEST_F(MatchBindingsTest, BadArgumentsChangeNothing) {
    const json bad = {{"ok", false}, {"reason", "bad arguments"}};
    // An empty array, first elements that are not objects, and a null in place of the argument
    // array all get the same answer.
    for (const json& params : {json::array(), json::array({5}), json::array({"x"}), json::array({json::array()}),
                               json::array({nullptr}), json()}) {
        EXPECT_EQ(call(params), bad) << params.dump();
    }
    // The refusal comes before anything is sent.
    EXPECT_TRUE(services.sent.empty());
}

TEST_F(MatchBindingsTest, FlagsOfAnotherTypeFailWithTheLibrarysTypeError) {
    // A missing flag counts as false, but one that is present with another type throws, null
    // included. In the last case the reference is complete and the error comes only at hasCur;
    // that nothing is sent even then shows that both flags are read before the message goes out.
    struct Case {
        json object;
        const char* message;
    } const cases[] = {
        {{{"hasRef", 1}}, "[json.exception.type_error.302] type must be boolean, but is number"},
        {{{"hasCur", "yes"}}, "[json.exception.type_error.302] type must be boolean, but is string"},
        {{{"hasRef", true}, {"ref", numbers(241, 0.0)}, {"hasCur", nullptr}},
         "[json.exception.type_error.302] type must be boolean, but is null"},
    };
    for (const Case& c : cases) {
        try {
            call(json::array({c.object}));
            // Reached only when the call returned instead of throwing.
            ADD_FAILURE() << c.object.dump();
        } catch (const json::type_error& e) {
            // The text is the library's own, so an nlohmann json release that words it differently
            // fails here.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_TRUE(services.sent.empty());
}

TEST_F(MatchBindingsTest, GetCurvesAnswersExactly) {
    json ref = numbers(241, 0.0);
    // Multiples of 0.5 up to 120 are exact in float and within the limit of 200, so they come back
    // unchanged. The 0.1 of the other curve is not exact, so the answer is expected to hold the
    // double value of 0.1f.
    for (std::size_t i = 0; i < 241; ++i) ref[i] = 0.5 * static_cast<double>(i);
    call(json::array({{{"hasRef", true}, {"ref", ref}, {"hasCur", true}, {"cur", numbers(241, 0.1)}}}));
    const json expected = {
        {"hasRef", true},    {"hasCur", true},    {"ref", ref},      {"cur", numbers(241, static_cast<double>(0.1f))},
        {"gridStartHz", 20}, {"stepsPerOct", 24}, {"maxCurveDb", 18}};
    EXPECT_EQ(part.pageFunctions().matchGetCurves(json::array()), expected);
    // Comparing json values treats 20 and 20.0 as equal, so only the text shows that these are
    // written as integers. The library sorts object keys by name, which puts stepsPerOct last,
    // before the closing brace.
    const std::string text = part.pageFunctions().matchGetCurves(json::array()).dump();
    EXPECT_NE(text.find("\"gridStartHz\":20,"), std::string::npos);
    EXPECT_NE(text.find("\"maxCurveDb\":18,"), std::string::npos);
    EXPECT_NE(text.find("\"stepsPerOct\":24}"), std::string::npos);

    // The arguments have no effect on clearing.
    EXPECT_EQ(part.pageFunctions().matchClearCurves(json::array({1, 2})), json({{"ok", true}}));
    const json cleared = part.pageFunctions().matchGetCurves(json::array());
    EXPECT_EQ(cleared["hasRef"], false);
    EXPECT_EQ(cleared["hasCur"], false);
    EXPECT_EQ(cleared["ref"], numbers(241, 0.0));
    EXPECT_EQ(cleared["cur"], numbers(241, 0.0));
    // Clearing is sent as well, as a block of default curves.
    EXPECT_EQ(decoded(services.sent.back()), MatchCurves{});
}

TEST_F(MatchBindingsTest, WithoutAConnectionTheCurvesStillChange) {
    services.connected = false;
    call(json::array({{{"hasRef", true}, {"ref", numbers(241, 3.0)}}}));
    EXPECT_TRUE(part.curves().hasRef);
    EXPECT_TRUE(services.sent.empty());
}

TEST_F(MatchBindingsTest, LoadedStateReplacesTheCurves) {
    MatchCurves c;
    c.hasCur = true;
    c.cur.fill(-4.0f);
    ByteWriter writer;
    writeMatchCurveBlock(c, writer);
    ByteReader reader(writer.bytes());
    part.readComponentState(reader, 1);
    EXPECT_EQ(part.curves(), c);

    Bytes bad = writer.bytes();
    // Cuts the block of 1942 bytes inside its reference values. The failed read must leave default
    // curves, not those loaded just before.
    bad.resize(100);
    ByteReader badReader(bad);
    part.readComponentState(badReader, 1);
    EXPECT_EQ(part.curves(), MatchCurves{});

    // Loads good curves again, so that componentStateMissing has something to clear.
    ByteReader again(writer.bytes());
    part.readComponentState(again, 1);
    part.componentStateMissing(2);
    EXPECT_EQ(part.curves(), MatchCurves{});
    EXPECT_TRUE(services.sent.empty());  // loading never sends
}

}  // namespace
}  // namespace CorvaneEQ::Match
