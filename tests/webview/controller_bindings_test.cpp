// The parameter functions of the page on the real edit controller (test
// host context, recording component handler and connection), called through
// a recording web view as the page calls them.
#include "webview/controller_bindings.h"

#include <gtest/gtest.h>

#include "pluginterfaces/gui/iplugview.h"

#include <thread>

#include "host/host_context.h"
#include "plugin/controller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "tests/support/recording_connection.h"
#include "tests/support/recording_webview.h"
#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::webhost {
namespace {

constexpr ParamID kRangeId = 1004;  // Output Gain
constexpr ParamID kListId = 2001;   // Band 1 Shape
constexpr ParamID kPlainId = 2002;  // Band 1 Freq

// What a page call came to. The default, answered false, means no script settled the call, which
// differs from a rejection: that has answered true and resolved false.
struct Answer {
    bool answered = false;
    bool resolved = false;
    Json value;
};

// Plays both neighbours of the controller: the host, through context, handler and peer, and the
// page, through view. Tests send page calls with call() or resolved() and read what the controller
// pushed with pushes().
class ControllerBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = owned(new CorvaneEQController());
        ASSERT_EQ(controller->initialize(&context), kResultOk);
        controller->setComponentHandler(&handler);
        ASSERT_EQ(controller->connect(&peer), kResultOk);
        // The bindings appear only with the view. bindEditor() therefore has to follow
        // createView(), or its loop would run over an empty list and every call would stay
        // unanswered.
        ASSERT_TRUE(controller->editorBindings().empty());
        editor = owned(controller->createView("editor"));
        ASSERT_NE(editor, nullptr);
        bindEditor(view);
    }
    // Undoes SetUp in reverse order. The results are not checked, because some tests have already
    // disconnected the peer or removed the handler themselves.
    void TearDown() override {
        controller->disconnect(&peer);
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }

    // As the editor view does once its browser is ready.
    void bindEditor(test::RecordingWebview& webview) {
        for (Bindings* bindings : controller->editorBindings()) bindings->Bind(&webview);
    }

    // Sends one call as the page's JSON text, drains the view and searches the scripts it
    // evaluated for the one that settles this sequence number. Returns an unanswered Answer if
    // there is none.
    Answer call(const std::string& name, const Json& params = Json::array()) {
        const std::string paramsText = params.dump();
        // Only scripts evaluated after this point can be the answer, so the search starts here.
        const std::size_t before = view.evaluations().size();
        const int seq = ++lastSeq;
        view.receive("{\"id\":" + std::to_string(seq) + ",\"method\":\"" + name + "\",\"params\":" + paramsText + "}");
        view.drain();
        const std::vector<std::string> scripts = view.evaluatedScripts();
        const std::string entry = "window._rpc[" + std::to_string(seq) + "]";
        // The answer script ends in this text. For call 1 with the result 5 it reads
        // window._rpc[1].resolve(5); delete window._rpc[1], and cutting the tail leaves the
        // argument.
        const std::string tail = "); delete " + entry;
        for (std::size_t i = before; i < scripts.size(); ++i) {
            const std::string& s = scripts[i];
            // Skips pushes and other scripts. The closing bracket in entry keeps call 1 from
            // matching call 10.
            if (s.rfind(entry + ".", 0) != 0) continue;
            Answer answer;
            answer.answered = true;
            answer.resolved = s.rfind(entry + ".resolve(", 0) == 0;
            const std::size_t open = s.find('(');
            // In the example above the script has 48 characters, the tail 24 and the parenthesis
            // is at index 22, so one character, the 5, is parsed.
            answer.value = Json::parse(s.substr(open + 1, s.size() - tail.size() - open - 1));
            return answer;
        }
        return {};
    }
    // For calls that must succeed. A rejection or a missing answer is a non-fatal failure that
    // prints the call, and the test goes on with whatever value there is.
    Json resolved(const std::string& name, const Json& params = Json::array()) {
        const Answer answer = call(name, params);
        EXPECT_TRUE(answer.answered && answer.resolved) << name << params.dump() << " answered " << answer.value;
        return answer.value;
    }
    // Collects the pushed parameter objects in order, from everything the view has evaluated since
    // its last clear(). Answers to calls do not count, as they start with a different text.
    std::vector<Json> pushes() const {
        std::vector<Json> out;
        // The JSON lies between this head and the last two characters of the script, which are cut
        // off.
        const std::string head = "notifyParameterChange(";
        for (const std::string& s : view.evaluatedScripts())
            if (s.rfind(head, 0) == 0) out.push_back(Json::parse(s.substr(head.size(), s.size() - head.size() - 2)));
        return out;
    }

    // The controller is given the addresses of these three, so they are declared before it and
    // destroyed after it.
    host::HostContext context;
    host::RecordingComponentHandler handler;
    test::RecordingConnection peer;
    IPtr<CorvaneEQController> controller;
    IPtr<Steinberg::IPlugView> editor;
    test::RecordingWebview view;
    // Never reset within a test, so no two calls share a sequence number, even after view.clear().
    int lastSeq = 0;
};

TEST_F(ControllerBindingsTest, ParameterJsonDescribesWhatTheHostIsTold) {
    ASSERT_EQ(controller->setParamNormalized(kRangeId, 0.25), kResultOk);
    for (const ParamID id : {kRangeId, kListId}) {
        SCOPED_TRACE(id);
        ParameterInfo info{};
        // The host interface lists parameters by index, not by id. If no id matches, info holds
        // the last parameter, which the assertion after the loop catches.
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
            if (info.id == id) break;
        }
        ASSERT_EQ(info.id, id);
        Json units = Json::array();
        // The units travel as raw UTF-16 numbers, the whole fixed array with whatever follows the
        // terminator, unlike the titles, which arrive as text.
        for (const TChar unit : info.units) units.push_back(static_cast<unsigned>(unit));

        const Json json = resolved("getParameterObject", {id});
        EXPECT_EQ(json["info"]["id"], id);
        EXPECT_EQ(json["info"]["title"], vst3::utf16BufferToUtf8(info.title, 128));
        EXPECT_EQ(json["info"]["shortTitle"], vst3::utf16BufferToUtf8(info.shortTitle, 128));
        EXPECT_EQ(json["info"]["units"], units);
        EXPECT_EQ(json["info"]["stepCount"], info.stepCount);
        EXPECT_EQ(json["info"]["defaultNormalizedValue"], info.defaultNormalizedValue);
        EXPECT_EQ(json["info"]["flags"], info.flags);
        // Together with the seven fields compared above, this rules out extra ones.
        EXPECT_EQ(json["info"].size(), 7u);
        EXPECT_EQ(json["normalized"], controller->getParamNormalized(id));
        EXPECT_EQ(json["unitID"], info.unitId);
        // The type is checked because Json compares numbers by value, so an equality check would
        // let 2.0 pass for 2.
        EXPECT_TRUE(json["precision"].is_number_integer());
        const bool isRange = id == kRangeId;
        EXPECT_EQ(json["isRangeParameter"], isRange);
        // A list parameter must lack min and max altogether; a null under these keys would fail
        // here.
        EXPECT_EQ(json.contains("min"), isRange);
        EXPECT_EQ(json.contains("max"), isRange);
        if (isRange) {
            EXPECT_EQ(json["min"], controller->normalizedParamToPlain(id, 0.0));
            EXPECT_EQ(json["max"], controller->normalizedParamToPlain(id, 1.0));
        }
    }
    // Ids without a parameter, also one that would wrap onto 1004.
    EXPECT_EQ(resolved("getParameterObject", {5}), Json());
    // This is 2^32 + 1004. Cut to 32 bits it would be 1004 and describe the wrong parameter.
    EXPECT_EQ(resolved("getParameterObject", {4294968300LL}), Json());
    // A fraction is dropped, not rounded: 1004.9 means 1004, not 1005.
    EXPECT_EQ(resolved("getParameterObject", {1004.9}), resolved("getParameterObject", {1004}));
}

// The result is an array whose index is the parameter id, long enough for the largest id found and
// null in the gaps. If no id is known, the result is null instead of an empty array.
TEST_F(ControllerBindingsTest, ParameterObjectsAreIndexedById) {
    const Json p1002 = resolved("getParameterObject", {1002});
    const Json p2000 = resolved("getParameterObject", {2000});
    struct Case {
        Json ids;
        std::size_t size;  // 0: null
        std::vector<ParamID> present;
    };
    // Unknown ids drop out and do not lengthen the array: 2000, 1002 and 5 give 2001 elements with
    // two filled. An object counts by its values, whatever the keys, and 1002 and 1002.5 both land
    // on index 1002.
    const Case cases[] = {
        {Json::array(), 0, {}},
        {Json::array({5}), 0, {}},
        {Json(), 0, {}},
        {Json(true), 0, {}},
        {Json::array({4294968298LL}), 0, {}},  // 2^32 + 1002
        {Json(1002), 1003, {1002}},
        {Json::array({2000, 1002, 5}), 2001, {1002, 2000}},
        {Json::parse(R"({"a": 1002, "b": 1002.5})"), 1003, {1002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids.dump());
        // The extra array makes ids the single argument of the call, even where ids is an array
        // itself.
        const Json result = resolved("getParameterObjects", Json::array({c.ids}));
        if (c.size == 0) {
            EXPECT_TRUE(result.is_null());
            continue;
        }
        ASSERT_TRUE(result.is_array());
        ASSERT_EQ(result.size(), c.size);
        std::size_t filled = 0;
        // Counting the filled elements shows that nothing besides the expected ids was put in.
        for (const Json& element : result) filled += element.is_null() ? 0 : 1;
        EXPECT_EQ(filled, c.present.size());
        for (const ParamID id : c.present) EXPECT_EQ(result[id], id == 1002 ? p1002 : p2000);
    }
    // One entry of the wrong type rejects the whole call; it is not skipped as an unknown id is.
    const Answer mistyped = call("getParameterObjects", Json::array({Json::array({"x"})}));
    EXPECT_FALSE(mistyped.resolved);
    EXPECT_EQ(mistyped.value, "[json.exception.type_error.302] type must be number, but is string");
}

TEST_F(ControllerBindingsTest, SendMessageCarriesTheAttributesByJsonType) {
    // Returns null unless exactly one message with this id arrived, so a message sent twice fails
    // the test just as a lost one does.
    auto sent = [&](const char* id) -> IAttributeList* {
        const auto messages = peer.received(id);
        return messages.size() == 1 ? messages[0]->getAttributes() : nullptr;
    };
    auto text = [](IAttributeList* list, const char* key) {
        TChar buffer[64] = {};
        // getString takes the size in bytes, here 128, while the conversion below counts the 64
        // characters.
        if (list->getString(key, buffer, sizeof buffer) != kResultOk) return std::string("<none>");
        return vst3::utf16BufferToUtf8(buffer, 64);
    };
    // One attribute for each JSON type. Null and nested objects have no attribute form: they are
    // left out, as the checks below show, and the message is still sent with the rest.
    EXPECT_EQ(resolved("sendMessage", Json::parse(R"(["Test.Object", {"n": -5, "f": 1.5, "s": "\u00e9",
                                                   "big": 18446744073709551615, "none": null, "o": {"x": 1}}])")),
              true);
    IAttributeList* object = sent("Test.Object");
    ASSERT_NE(object, nullptr);
    int64 n = 0, big = 0, missing = 0;
    double f = 0;
    EXPECT_EQ(object->getInt("n", n), kResultOk);
    EXPECT_EQ(n, -5);
    EXPECT_EQ(object->getFloat("f", f), kResultOk);
    EXPECT_EQ(f, 1.5);
    EXPECT_EQ(text(object, "s"), "\xC3\xA9");
    EXPECT_EQ(object->getInt("big", big), kResultOk);
    // 18446744073709551615 is 2^64 - 1. Its bit pattern read as a signed 64-bit number is -1, so
    // nothing was saturated on the way.
    EXPECT_EQ(big, -1);  // all 64 bits
    EXPECT_NE(object->getInt("none", missing), kResultOk);
    EXPECT_EQ(text(object, "o"), "<none>");
    EXPECT_NE(object->getInt("o", missing), kResultOk);

    EXPECT_EQ(resolved("sendMessage", Json::parse(R"(["Test.Array", ["x", "y"]])")), true);
    IAttributeList* array = sent("Test.Array");
    ASSERT_NE(array, nullptr);
    // The elements of an array are stored under their decimal index as the key.
    EXPECT_EQ(text(array, "0"), "x");
    EXPECT_EQ(text(array, "1"), "y");

    EXPECT_EQ(resolved("sendMessage", Json::parse(R"(["Test.Scalar", 7])")), true);
    IAttributeList* scalar = sent("Test.Scalar");
    ASSERT_NE(scalar, nullptr);
    EXPECT_EQ(scalar->getInt("", n), kResultOk);
    EXPECT_EQ(n, 7);

    EXPECT_EQ(resolved("sendMessage", Json::parse(R"(["Test.Bare"])")), true);
    EXPECT_NE(sent("Test.Bare"), nullptr);

    const Answer boolean = call("sendMessage", Json::parse(R"(["Test.Bool", {"a": 1, "b": true}])"));
    EXPECT_FALSE(boolean.resolved);
    EXPECT_EQ(boolean.value, "[json.exception.type_error.302] type must be number, but is boolean");
    // The attribute a is valid, but b fails the call. The message must not go out with only part
    // of its attributes.
    EXPECT_TRUE(peer.received("Test.Bool").empty());

    // The message id has to be a string; a number is rejected, not turned into text.
    const Answer noId = call("sendMessage", Json::array({5}));
    EXPECT_FALSE(noId.resolved);

    // Without a peer the call is still answered, with false, and is not rejected. The page can
    // tell "not sent" from "wrong arguments".
    controller->disconnect(&peer);
    EXPECT_EQ(resolved("sendMessage", Json::parse(R"(["Test.Alone", {"a": 1}])")), false);
    EXPECT_TRUE(peer.received("Test.Alone").empty());
}

TEST_F(ControllerBindingsTest, ValuesEditsAndUnits) {
    EXPECT_EQ(resolved("getParameterCount"), controller->getParameterCount());
    EXPECT_EQ(resolved("getSelectedUnit"), kRootUnitId);
    const Json selected = resolved("selectUnit", {0});
    // An answer of 0.0 would pass the equality check below, so the integer type is tested
    // separately.
    EXPECT_TRUE(selected.is_number_integer());
    EXPECT_EQ(selected, 0);

    EXPECT_EQ(resolved("setParamNormalized", {kPlainId, 0.75}), true);
    EXPECT_EQ(controller->getParamNormalized(kPlainId), 0.75);
    EXPECT_EQ(resolved("getParamNormalized", {kPlainId}), 0.75);
    // An unknown id is no error for the page: setting gives false and reading gives 0.0.
    EXPECT_EQ(resolved("setParamNormalized", {5, 0.75}), false);
    EXPECT_EQ(resolved("getParamNormalized", {5}), 0.0);
    EXPECT_EQ(resolved("normalizedParamToPlain", {kRangeId, 1.0}), controller->normalizedParamToPlain(kRangeId, 1.0));
    // The value is missing here. It reads as null and rejects the call, instead of setting the
    // parameter to 0.
    EXPECT_EQ(call("setParamNormalized", {kPlainId}).value,
              "[json.exception.type_error.302] type must be number, but is null");

    // Edits reach the host; the controller's own value waits for the page's
    // setParamNormalized.
    handler.clear();
    EXPECT_EQ(resolved("beginEdit", {kPlainId}), true);
    EXPECT_EQ(resolved("performEdit", {kPlainId, 0.5}), true);
    EXPECT_EQ(resolved("endEdit", {kPlainId}), true);
    const auto calls = handler.calls();
    // Exactly three calls in page order, because a host needs each performEdit to lie between its
    // begin and end.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, host::HandlerCall::Kind::BeginEdit);
    EXPECT_EQ(calls[1].kind, host::HandlerCall::Kind::PerformEdit);
    EXPECT_EQ(calls[1].value, 0.5);
    EXPECT_EQ(calls[2].kind, host::HandlerCall::Kind::EndEdit);
    EXPECT_EQ(controller->getParamNormalized(kPlainId), 0.75);

    // With no host to tell, an edit is answered with false.
    controller->setComponentHandler(nullptr);
    EXPECT_EQ(resolved("beginEdit", {kPlainId}), false);
}

TEST_F(ControllerBindingsTest, SubscribedChangesArePushedOnceWhileAPageIsAttached) {
    EXPECT_EQ(resolved("subscribeParameter", {kPlainId}), true);
    // Subscribing again succeeds but adds nothing; the single push checked below depends on that.
    EXPECT_EQ(resolved("subscribeParameter", {kPlainId}), true);
    EXPECT_EQ(resolved("subscribeParameter", {5}), Json());
    EXPECT_EQ(resolved("setParamNormalized", {kPlainId, 0.3}), true);
    ASSERT_EQ(pushes().size(), 1u);
    // The pushed object has the same form as the answer to getParameterObject, so the page can
    // treat both alike. That call adds a script to the view, but pushes() passes over it.
    EXPECT_EQ(pushes()[0], resolved("getParameterObject", {kPlainId}));
    EXPECT_EQ(pushes()[0]["normalized"], 0.3);

    // Drops the scripts so far, so that an empty list below means no new push.
    view.clear();
    controller->setParamNormalized(kPlainId, 0.3);  // unchanged
    // An edit is only reported to the host. The controller's value stays at 0.3, so there is no
    // change to push.
    resolved("performEdit", {kPlainId, 0.9});
    controller->setParamNormalized(kListId, 0.9);  // not subscribed
    EXPECT_TRUE(pushes().empty());

    // The editor closes: no pushes, the solo band cleared.
    controller->editorDestroyed(nullptr);
    EXPECT_EQ(peer.lastInt("CorvaneEQ.SoloBand", "band"), -1);
    controller->setParamNormalized(kPlainId, 0.4);
    EXPECT_TRUE(pushes().empty());

    // A new editor hears of the first page's subscriptions at once, the old
    // one no more.
    test::RecordingWebview second;
    const auto secondEditor = owned(controller->createView("editor"));
    ASSERT_NE(secondEditor, nullptr);
    bindEditor(second);
    controller->setParamNormalized(kPlainId, 0.5);
    EXPECT_TRUE(pushes().empty());
    // No drain is needed: a change made on the UI thread is evaluated at once. The count covers
    // all scripts, so binding alone must not evaluate any.
    EXPECT_EQ(second.evaluatedScripts().size(), 1u);
}

// The test's own thread is the UI thread here. A change from another thread may only queue its
// push, and the queue is run by drain() on this thread.
TEST(ControllerBindingsConcurrencyTest, AChangeOnAnotherThreadIsPushedFromTheUiThread) {
    host::HostContext context;
    IPtr<CorvaneEQController> controller = owned(new CorvaneEQController());
    ASSERT_EQ(controller->initialize(&context), kResultOk);
    const auto editor = owned(controller->createView("editor"));
    ASSERT_NE(editor, nullptr);
    test::RecordingWebview view;
    for (Bindings* bindings : controller->editorBindings()) bindings->Bind(&view);
    view.receive(Json{{"id", 1}, {"method", "subscribeParameter"}, {"params", {kPlainId}}}.dump());
    view.drain();
    // Removes the answer to the subscription, so the counts below start at zero.
    view.clear();

    std::thread other([&] {
        controller->setParamNormalized(kPlainId, 0.6);
        // Unchanged: no second push.
        controller->setParamNormalized(kPlainId, 0.6);
    });
    // The other thread has to be finished before the view is inspected. What is still queued then
    // is waiting for this thread, not for a slow worker.
    other.join();
    EXPECT_TRUE(view.evaluations().empty());
    EXPECT_EQ(view.queued(), 1u);
    // Its JSON is that of the moment it is delivered.
    controller->setParamNormalized(kListId, 0.2);
    // Still one task, since the list parameter changed just above is not subscribed.
    EXPECT_EQ(view.drain(), 1u);
    const auto evaluations = view.evaluations();
    ASSERT_EQ(evaluations.size(), 1u);
    // The script ran on the thread that drained the queue, not on the one that changed the value.
    EXPECT_EQ(evaluations[0].thread, std::this_thread::get_id());
    EXPECT_NE(evaluations[0].script.find("\"normalized\":0.6"), std::string::npos);

    // A push waiting for a web view that was replaced meanwhile is dropped.
    view.clear();
    std::thread again([&] { controller->setParamNormalized(kPlainId, 0.7); });
    // Joining before the second bind makes sure the push was queued while the first view was still
    // attached.
    again.join();
    test::RecordingWebview second;
    for (Bindings* bindings : controller->editorBindings()) bindings->Bind(&second);
    // The queued task still runs and is counted, but it evaluates nothing, neither in the old view
    // nor in the new one.
    EXPECT_EQ(view.drain(), 1u);
    EXPECT_TRUE(view.evaluations().empty());
    EXPECT_TRUE(second.evaluations().empty());
    controller->terminate();
}

}  // namespace
}  // namespace CorvaneEQ::webhost
