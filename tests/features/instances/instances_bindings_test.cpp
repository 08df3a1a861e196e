// The instances page functions across several instances of the plug-in in
// one process: listing, reading, editing, gestures and renaming another
// instance, and what happens when it goes or its page moves to another
// thread.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/instance_taps.h"
#include "feature/controller_services.h"
#include "feature/instance_directory.h"
#include "plugin/message_ids.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/features/instances/instances_support.h"

namespace CorvaneEQ {
namespace {

using json = nlohmann::json;
using Kind = host::HandlerCall::Kind;
using test::LinkedInstance;

// Id of the frequency of band 0: the list test sets it and reads it back as bands[0][kBandFreq].
// It also appears as text, "2002", because JSON object keys are strings.
constexpr std::uint32_t kFreq0 = 2002;

// An answer without a "result" gives "?", which equals no expected word, so the comparison fails
// instead of throwing.
std::string result(const json& answer) { return answer.value("result", std::string("?")); }

// Serves the page of `instance` once from another thread, as a host that
// moved its editor would.
void servePageOnAnotherThread(LinkedInstance& instance) {
    // Any page call would need a thread to come from; a list with no arguments changes no
    // parameter or label. After the join, the finished thread still counts as the page's thread
    // until the page is called from here again.
    std::thread other([&] { instance.page().instList(json::array()); });
    other.join();
}

// Stands in for the processor's side of the connection, so a test can give an unconnected
// controller any id it likes.
void sendInstanceId(CorvaneEQController& controller, std::int64_t id) {
    // owned() takes over the reference that new created rather than adding one, so the message is
    // freed when this function returns.
    Steinberg::IPtr<Steinberg::Vst::IMessage> message = Steinberg::owned(new Steinberg::Vst::HostMessage);
    message->setMessageID(kInstanceIdMessage);
    message->getAttributes()->setInt("id", id);
    controller.notify(message);
}

// Two connected instances, where a is usually the page that asks and b the instance it acts on.
// Tests that need other states create further instances themselves.
class InstancesPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(a.create());
        ASSERT_TRUE(b.create());
        // Drops whatever b reported while it was being created, so that a test's edits() starts
        // out empty.
        b.handler().clear();
    }

    // Asking for the list has a side effect the tests rely on: it makes the calling thread the one
    // that serves this page.
    json list(LinkedInstance& from) { return from.page().instList(json::array()); }
    // The listed record of the instance with `key` in `from`'s "instList",
    // or null.
    json listed(LinkedInstance& from, std::uint64_t key) {
        // The answer needs a name of its own: looping directly over a member of the temporary
        // would leave the loop reading destroyed JSON.
        const json answer = list(from);
        for (const json& record : answer["instances"])
            if (record["key"] == key) return record;
        // Becomes a JSON null, which callers test with is_null().
        return nullptr;
    }

    LinkedInstance a, b;
};

TEST_F(InstancesPagesTest, ListShowsEveryInstanceOfTheProcessWithItsBands) {
    // The seventh decimal is a 5 on purpose: 0.1234565 times 1000000 is 123456.5, which rounds to
    // 123457. The gain below works the same way, 62500.5 becoming 62501.
    b.controller->setParamNormalized(kFreq0, 0.1234565);
    // Band 23 is the last of the 24, so a list that stopped short would be noticed.
    b.controller->setParamNormalized(bandParamId(kBandBase, 23, kBandDynamicsEnabled), 1.0);
    b.controller->setParamNormalized(bandParamId(kBandBase, 1, kBandGain), 0.0625005);

    const json answer = list(a);
    EXPECT_EQ(answer["self"], a.key());
    EXPECT_EQ(answer["available"], true);
    EXPECT_EQ(answer["reason"], "");
    const json own = listed(a, a.key()), other = listed(a, b.key());
    // Stops the test here if a record is missing, since looking up a field in a JSON null would
    // throw.
    ASSERT_TRUE(own.is_object() && other.is_object());
    EXPECT_EQ(own["self"], true);
    EXPECT_EQ(other["self"], false);
    // Ids and revisions have to stay unsigned integers in the JSON; comparing values alone would
    // also accept a floating-point number.
    EXPECT_TRUE(other["key"].is_number_unsigned() && other["revision"].is_number_unsigned() &&
                other["processorId"].is_number_unsigned());
    EXPECT_EQ(other["processorId"], b.controller->instanceId());
    EXPECT_EQ(other["revision"], b.part->ownEntry()->revision());
    EXPECT_EQ(other["editable"], true);  // both pages are served on this thread
    ASSERT_EQ(other["bands"].size(), 24u);
    for (const json& band : other["bands"]) ASSERT_EQ(band.size(), 8u);
    // Six decimals, halves away from zero.
    EXPECT_DOUBLE_EQ(other["bands"][0][kBandFreq].get<double>(), 0.123457);
    EXPECT_DOUBLE_EQ(other["bands"][1][kBandGain].get<double>(), 0.062501);
    EXPECT_EQ(other["bands"][23][kBandDynamicsEnabled].get<double>(), 1.0);
    // Values stay floating-point in the JSON, whatever number they hold.
    EXPECT_TRUE(other["bands"][0][0].is_number_float());
    // Multiplies by 0.000001 instead of dividing by 1000000, because the two can differ in the
    // last bit and this comparison is exact.
    EXPECT_EQ(own["bands"][0][kBandFreq].get<double>(),
              std::round(a.controller->getParamNormalized(kFreq0) * 1000000.0) * 0.000001);
}

TEST_F(InstancesPagesTest, ListReasonsAndTheInstancesItLeavesOut) {
    // Not connected to its processor: no instance id yet.
    LinkedInstance unconnected;
    ASSERT_TRUE(unconnected.create(false));
    // Comparing the dumped text pins the complete set of fields. The order written here does not
    // matter, as nlohmann's default object sorts its keys.
    EXPECT_EQ(
        list(unconnected).dump(),
        json({{"self", unconnected.key()}, {"available", false}, {"reason", "unknown"}, {"instances", json::array()}})
            .dump());
    EXPECT_TRUE(listed(a, unconnected.key()).is_null());

    // A processor in another process: its id names no taps here.
    LinkedInstance distributed;
    ASSERT_TRUE(distributed.create(false));
    // The id arrives as it would over a connection, but no processor in this process has it, which
    // turns the reason from "unknown" into "distributed".
    sendInstanceId(*distributed.controller, 987654321);
    EXPECT_EQ(list(distributed)["reason"], "distributed");
    EXPECT_EQ(list(distributed)["available"], false);
    EXPECT_TRUE(listed(a, distributed.key()).is_null());
    // The entry does record the foreign id, even though a's list leaves the instance out.
    EXPECT_EQ(distributed.part->ownEntry()->processorId(), 987654321u);

    // A part that is not (or no longer) in the directory.
    a.controller->terminate();
    // Without an entry of its own the part reports key 0 and lists nobody, not even b, which is
    // still running.
    EXPECT_EQ(list(a).dump(), R"({"available":false,"instances":[],"reason":"unloading","self":0})");
    EXPECT_TRUE(listed(b, a.key()).is_null());
}

TEST_F(InstancesPagesTest, EditReachesTheOtherHostAsOneCompleteClampedEdit) {
    // 1.7 lies outside the normalized range of 0 to 1 and is clamped to 1.0 before b's host sees
    // it. One call from the page has to produce a whole begin, perform, end sequence.
    const json answer = a.page().instEdit(json{b.key(), kFreq0, 1.7});
    EXPECT_EQ(answer.dump(), R"({"ok":true,"result":"applied"})");
    const auto calls = b.edits();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::BeginEdit);
    EXPECT_EQ(calls[1].kind, Kind::PerformEdit);
    EXPECT_EQ(calls[1].value, 1.0);
    EXPECT_EQ(calls[2].kind, Kind::EndEdit);
    for (const auto& call : calls) EXPECT_EQ(call.id, kFreq0);
    EXPECT_EQ(b.controller->getParamNormalized(kFreq0), 1.0);
    // The new value can be read back at once through a's page. The 0 is a revision that is not b's
    // current one, so the values are included.
    EXPECT_EQ(a.page().instParams(json{b.key(), 0})["values"]["2002"], 1.0);
    // Only the host of the edited instance is told; a's own host hears nothing.
    EXPECT_TRUE(a.edits().empty());

    // Refused before anything is posted.
    b.handler().clear();
    // In turn: no value, a value given as text, and two parameter ids that cannot be edited this
    // way. A key that names no instance answers "gone" instead of "invalid".
    EXPECT_EQ(result(a.page().instEdit(json{b.key(), kFreq0})), "invalid");
    EXPECT_EQ(result(a.page().instEdit(json{b.key(), kFreq0, "0.5"})), "invalid");
    EXPECT_EQ(result(a.page().instEdit(json{b.key(), 1700, 0.5})), "invalid");
    EXPECT_EQ(result(a.page().instEdit(json{b.key(), 1001, 0.5})), "invalid");
    EXPECT_EQ(a.page().instEdit(json{b.key() + 1000, kFreq0, 0.5}).dump(), R"({"ok":false,"result":"gone"})");
    EXPECT_TRUE(b.edits().empty());
}

TEST_F(InstancesPagesTest, PublishesTheValueTheControllerStoredNotTheOneItWasGiven) {
    b.controller->setParamNormalized(kFreq0, 1.5);
    // The entry is filled from what the controller holds after clamping, so 1.5 is published as
    // 1.0 and, below, -0.5 as 0.0.
    EXPECT_EQ(b.part->ownEntry()->publishedValue(kFreq0), 1.0);
    b.controller->setParamNormalized(kFreq0, -0.5);
    EXPECT_EQ(b.part->ownEntry()->publishedValue(kFreq0), 0.0);
}

TEST_F(InstancesPagesTest, ArgumentsOfTheWrongKindNameNoInstanceOrParameter) {
    const std::uint64_t key = b.key();
    // A key that is not a number, or lies outside the unsigned 64-bit range, answers "gone"; 2^64
    // is one past the largest such value. Numbers in range are truncated, so key + 0.9 still means
    // key. A parameter id keeps its low 32 bits, so 4294967296 + 2002 is 2002 again. A missing,
    // boolean or infinite value is "invalid".
    struct Case {
        const char* what;
        json params;
        const char* expected;
    } const cases[] = {
        {"key 1e30", json{1e30, kFreq0, 0.5}, "gone"},
        {"key 2^64", json{18446744073709551616.0, kFreq0, 0.5}, "gone"},
        {"key -1", json{-1, kFreq0, 0.5}, "gone"},
        {"key as text", json{std::to_string(key), kFreq0, 0.5}, "gone"},
        {"key true", json{true, kFreq0, 0.5}, "gone"},
        {"nothing at all", json::array(), "invalid"},
        {"key with a fraction", json{static_cast<double>(key) + 0.9, kFreq0, 0.5}, "applied"},
        {"paramId 1e30", json{key, 1e30, 0.5}, "invalid"},
        {"paramId -1", json{key, -1, 0.5}, "invalid"},
        {"paramId as text", json{key, "2002", 0.5}, "invalid"},
        {"paramId true", json{key, true, 0.5}, "invalid"},
        {"paramId's low 32 bits", json{key, 4294967296.0 + kFreq0, 0.5}, "applied"},
        {"value true", json{key, kFreq0, true}, "invalid"},
        {"value infinite", json{key, kFreq0, std::numeric_limits<double>::infinity()}, "invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(result(a.page().instEdit(c.params)), c.expected);
    }
    // Neither a fraction of a revision nor 1e30 is the current one.
    for (const json& known : {json(1e30), json(-1), json("2"), json(true), json(nullptr)}) {
        SCOPED_TRACE(known.dump());
        // A known revision of the wrong kind is no error; it simply does not match, and the full
        // values are sent.
        EXPECT_TRUE(a.page().instParams(json{key, known}).contains("values"));
    }
    // The other page functions read the key by the same rule as instEdit.
    EXPECT_EQ(result(a.page().instParams(json{1e30, 0})), "gone");
    EXPECT_EQ(result(a.page().instSetLabel(json{true, "x"})), "gone");
    EXPECT_EQ(result(a.page().instGesture(json{18446744073709551616.0, kFreq0, "begin"})), "gone");
}

TEST_F(InstancesPagesTest, GesturesOverPhaseOpenRecordAndPostResult) {
    // Whether b's page is served on this thread, so that the command goes through, or on another
    // one, so that it is refused.
    enum Post { Applied, OtherThread };
    // open says whether a's part already holds a record of the gesture, openAfter whether it holds
    // one afterwards. A begin on an open gesture ends the old one first, and a perform without a
    // begin starts one. When b refuses, begin and end drop the record but perform keeps it. An end
    // with nothing open has nothing to post, so it is "applied" even if b is on another thread.
    struct Case {
        const char* phase;
        bool open;
        Post post;
        std::vector<Kind> calls;
        const char* result;
        bool openAfter;
    } const cases[] = {
        {"begin", false, Applied, {Kind::BeginEdit}, "applied", true},
        {"begin", true, Applied, {Kind::EndEdit, Kind::BeginEdit}, "applied", true},
        {"begin", false, OtherThread, {}, "otherThread", false},
        {"begin", true, OtherThread, {}, "otherThread", false},
        {"perform", false, Applied, {Kind::BeginEdit, Kind::PerformEdit}, "applied", true},
        {"perform", true, Applied, {Kind::PerformEdit}, "applied", true},
        {"perform", false, OtherThread, {}, "otherThread", false},
        {"perform", true, OtherThread, {}, "otherThread", true},
        {"end", false, Applied, {}, "applied", false},
        {"end", true, Applied, {Kind::EndEdit}, "applied", false},
        {"end", false, OtherThread, {}, "applied", false},
        {"end", true, OtherThread, {}, "otherThread", false},
    };
    const InstancesControllerPart::OpenGesture record{b.key(), kFreq0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phase) + (c.open ? ", open" : ", closed") +
                     (c.post == OtherThread ? ", other thread" : ""));
        // Forgets the record left by the case before. The order from here on matters: b's page has
        // to return to this thread before the setup below can open a gesture.
        a.part->openGestures().clear();
        b.page().instList(json::array());  // B's page on this thread again
        if (c.open) {
            ASSERT_EQ(result(a.page().instGesture(json{b.key(), kFreq0, "begin"})), "applied");
        }
        // Moved only after the setup gesture, which would otherwise be refused itself.
        if (c.post == OtherThread) servePageOnAnotherThread(b);
        // Removes the setup's BeginEdit, so that only the calls of the command under test are
        // compared.
        b.handler().clear();

        // Every phase gets the value 1.5, but only perform passes it on, clamped to 1.0.
        const json answer = a.page().instGesture(json{b.key(), kFreq0, c.phase, 1.5});
        EXPECT_EQ(result(answer), c.result);
        EXPECT_EQ(answer["ok"], std::string(c.result) == "applied");
        std::vector<Kind> kinds;
        for (const auto& call : b.edits()) {
            kinds.push_back(call.kind);
            EXPECT_EQ(call.id, kFreq0);
            if (call.kind == Kind::PerformEdit) {
                EXPECT_EQ(call.value, 1.0);
            }
        }
        EXPECT_EQ(kinds, c.calls);
        const auto& open = a.part->openGestures();
        // Counting, rather than just finding, also shows that a second begin does not leave two
        // records for the same parameter.
        EXPECT_EQ(std::count(open.begin(), open.end(), record), c.openAfter ? 1 : 0);
    }
    // The last case left b's page on another thread, so it is brought back; the refusals below
    // must come from the arguments alone.
    a.part->openGestures().clear();
    b.page().instList(json::array());
    b.handler().clear();
    // In turn: a phase in the wrong case, no phase, a perform without a value, a perform with
    // null, and a parameter id that cannot be edited.
    for (const json& params : {json{b.key(), kFreq0, "Begin"}, json{b.key(), kFreq0}, json{b.key(), kFreq0, "perform"},
                               json{b.key(), kFreq0, "perform", nullptr}, json{b.key(), 1700, "begin"}}) {
        SCOPED_TRACE(params.dump());
        EXPECT_EQ(a.page().instGesture(params).dump(), R"({"ok":false,"result":"invalid"})");
    }
    EXPECT_TRUE(b.edits().empty());
    EXPECT_TRUE(a.part->openGestures().empty());
}

TEST_F(InstancesPagesTest, APageServedOnAnotherThreadRefusesCommandsFromThisOne) {
    servePageOnAnotherThread(b);
    EXPECT_EQ(a.page().instEdit(json{b.key(), kFreq0, 0.5}).dump(), R"({"ok":false,"result":"otherThread"})");
    EXPECT_EQ(result(a.page().instSetLabel(json{b.key(), "Drums"})), "otherThread");
    // The same thread check shows up as "editable", so a page can tell beforehand that a command
    // would be refused.
    EXPECT_EQ(listed(a, b.key())["editable"], false);
    EXPECT_EQ(a.page().instParams(json{b.key(), 0})["editable"], false);
    EXPECT_EQ(listed(a, a.key())["editable"], true);
    EXPECT_TRUE(b.edits().empty());
    EXPECT_EQ(b.part->userLabel(), "");
}

TEST_F(InstancesPagesTest, RenamingAnotherInstanceMarksItsProjectModifiedOnce) {
    // Counts only SetDirty calls with flags 1, each comparison adding 0 or 1 to the sum.
    const auto dirtyCalls = [&] {
        int n = 0;
        for (const auto& call : b.edits()) n += call.kind == Kind::SetDirty && call.flags == 1;
        return n;
    };
    // The line feed is dropped and the outer spaces trimmed, so "Drums" is what gets stored and
    // published.
    EXPECT_EQ(a.page().instSetLabel(json{b.key(), "  Dr\nums  "}).dump(), R"({"ok":true,"result":"applied"})");
    EXPECT_EQ(b.part->userLabel(), "Drums");
    EXPECT_EQ(b.part->ownEntry()->label(), "Drums");
    // The label is also kept in a second directory, which is searched by processor id and not by
    // key.
    EXPECT_EQ(EqInstanceTapsDirectory::instance().find(b.controller->instanceId())->label(), "Drums");
    EXPECT_EQ(listed(a, b.key())["label"], "Drums");
    EXPECT_EQ(dirtyCalls(), 1);
    // The same label again changes nothing.
    EXPECT_EQ(result(a.page().instSetLabel(json{b.key(), "Drums"})), "applied");
    EXPECT_EQ(dirtyCalls(), 1);

    // An empty label falls back to the host's channel name.
    b.part->setChannelName("Bus 3");
    // A label set by the user takes precedence, so the channel name has no visible effect yet.
    EXPECT_EQ(b.part->ownEntry()->label(), "Drums");
    // The braces make an array holding just the key; the missing label is taken as an empty one.
    EXPECT_EQ(result(a.page().instSetLabel(json{b.key()})), "applied");
    EXPECT_EQ(b.part->ownEntry()->label(), "Bus 3");
    EXPECT_EQ(dirtyCalls(), 2);

    // A state with a label is what the host already has.
    std::vector<std::uint8_t> state;
    a.page().instSetLabel(json{b.key(), "Keys"});
    ASSERT_TRUE(b.plugin.instance.getControllerState(state));
    // Changes the label after the state was saved, so that loading the state really has something
    // to replace.
    a.page().instSetLabel(json{b.key(), "Other"});
    b.handler().clear();
    ASSERT_EQ(b.plugin.instance.setControllerState(state), Steinberg::kResultOk);
    EXPECT_EQ(b.part->userLabel(), "Keys");
    EXPECT_EQ(dirtyCalls(), 0);
}

TEST_F(InstancesPagesTest, ParamsAreSkippedAtTheKnownRevision) {
    const json full = a.page().instParams(json{b.key(), 0});
    EXPECT_EQ(full["ok"], true);
    EXPECT_EQ(full["result"], "applied");
    const std::uint64_t revision = full["revision"];
    EXPECT_EQ(revision, b.part->ownEntry()->revision());
    EXPECT_EQ(full["processorId"], b.controller->instanceId());
    EXPECT_EQ(full["values"].size(), linkableParamIds().size());
    EXPECT_TRUE(full["values"].contains("2002"));
    EXPECT_EQ(full["values"]["2002"].get<double>(), b.controller->getParamNormalized(kFreq0));

    const json same = a.page().instParams(json{b.key(), revision});
    EXPECT_FALSE(same.contains("values"));
    EXPECT_EQ(same["revision"], revision);
    // Pins the size of the short answer: leaving out "values" is its whole difference in content,
    // and six fields remain.
    EXPECT_EQ(same.size(), 6u);

    b.controller->setParamNormalized(kFreq0, 0.3);
    const json changed = a.page().instParams(json{b.key(), revision});
    // One changed parameter raises the revision by exactly one.
    EXPECT_EQ(changed["revision"], revision + 1);
    EXPECT_EQ(changed["values"]["2002"], 0.3);
    // Any difference counts, so a page that is one revision behind gets the full values.
    EXPECT_TRUE(a.page().instParams(json{b.key(), revision - 1}).contains("values"));
}

TEST_F(InstancesPagesTest, TerminateEndsTheGesturesThisPageLeftOpen) {
    ASSERT_EQ(result(a.page().instGesture(json{b.key(), kFreq0, "begin"})), "applied");
    // A perform without a begin opens its gesture too, so two gestures on b are now open.
    ASSERT_EQ(result(a.page().instGesture(json{b.key(), kFreq0 + 1, "perform", 0.5})), "applied");
    b.handler().clear();
    // Terminating a must end both on b's host, in the order they were opened; otherwise b's host
    // would wait for an EndEdit that never comes.
    a.controller->terminate();
    const auto calls = b.edits();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, Kind::EndEdit);
    EXPECT_EQ(calls[0].id, kFreq0);
    EXPECT_EQ(calls[1].kind, Kind::EndEdit);
    EXPECT_EQ(calls[1].id, kFreq0 + 1);
    EXPECT_TRUE(a.part->openGestures().empty());
}

TEST_F(InstancesPagesTest, AnInstanceThatWentAnswersGoneEverywhere) {
    const std::uint64_t key = b.key();
    // The key and the entry are copied before destroy(), because b's raw controller and part
    // pointers must not be followed afterwards. The shared pointer keeps the entry itself alive.
    const std::shared_ptr<EqInstanceDirectoryEntry> kept = b.part->ownEntry();
    ASSERT_EQ(result(a.page().instGesture(json{key, kFreq0, "begin"})), "applied");
    b.plugin.instance.destroy();
    EXPECT_FALSE(kept->connected());

    EXPECT_EQ(result(a.page().instEdit(json{key, kFreq0, 0.5})), "gone");
    EXPECT_EQ(result(a.page().instSetLabel(json{key, "x"})), "gone");
    EXPECT_EQ(a.page().instParams(json{key, 0}).dump(), R"({"ok":false,"result":"gone"})");
    // Even though b cannot be told any more, the end removes a's record of the gesture.
    EXPECT_EQ(result(a.page().instGesture(json{key, kFreq0, "end"})), "gone");
    EXPECT_TRUE(a.part->openGestures().empty());
    EXPECT_EQ(list(a)["instances"].size(), 1u);
    EXPECT_TRUE(listed(a, key).is_null());  // b itself is gone
}

TEST_F(InstancesPagesTest, AControllerInitialisedAgainGetsANewKey) {
    const std::uint64_t first = b.key();
    b.controller->terminate();
    EXPECT_EQ(b.key(), 0u);
    ASSERT_EQ(b.controller->initialize(&b.plugin.instance.hostContext()), Steinberg::kResultOk);
    // Keys only move forward here, so a page that still holds the old key cannot reach the new
    // registration by mistake.
    EXPECT_GT(b.key(), first);
    EXPECT_EQ(b.part->ownEntry()->processorId(), b.controller->instanceId());
}

}  // namespace
}  // namespace CorvaneEQ
