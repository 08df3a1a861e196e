// The page bridge against a recording web view: the stub text, and what
// each kind of call message leads to.
#include "webview/webview.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "tests/support/recording_webview.h"
#include "webview/page_arguments.h"

namespace CorvaneEQ::webhost {
namespace {

using test::RecordingWebview;

// The expected text is built from a table of indents and lines, so the stub is compared byte for
// byte with its exact spacing. A change to a blank or a line break in the stub fails here.
TEST(PageBridgeTest, StubIsTheEighteenLinesAfterTheName) {
    struct Line {
        int blanks;
        const char* text;
    };
    // The empty first entry stands for the end of the line that holds the name. It makes the body
    // begin with a line break, right after `var name = 'f';`.
    const Line lines[] = {
        {0, ""},
        {5, "var RPC = window._rpc = (window._rpc || {nextSeq: 1});"},
        {5, "window[name] = function() {"},
        {7, "var seq = RPC.nextSeq++;"},
        {7, "var promise = new Promise(function(resolve, reject) {"},
        {9, "RPC[seq] = {"},
        {11, "resolve: resolve,"},
        {11, "reject: reject,"},
        {9, "};"},
        {7, "});"},
        {7, "window.external.invoke(JSON.stringify({"},
        {9, "id: seq,"},
        {9, "method: name,"},
        {9, "params: Array.prototype.slice.call(arguments),"},
        {7, "}));"},
        {7, "return promise;"},
        {5, "}"},
        {3, "})()"},
    };
    std::string body;
    for (const Line& line : lines) {
        // Comparing addresses finds the first entry without an index. The break goes before each
        // later line, so 18 entries give 17 breaks and the text has none at its end.
        if (&line != &lines[0]) body += '\n';
        body += std::string(line.blanks, ' ') + line.text;
    }
    // A check on the table itself: 127 blanks, 17 breaks and 337 characters of text make 481. It
    // stops the test before a mistyped table is compared with the stub.
    ASSERT_EQ(body.size(), 481u);

    RecordingWebview view;
    view.BindFunction("f", [](Webview*, std::int32_t, const std::string&, const Json&) { return Json(); });
    EXPECT_EQ(view.initScripts(), (std::vector<std::string>{"(function() { var name = 'f';" + body}));
}

TEST(PageBridgeTest, EveryMessageIsEchoedAndAnsweredByItsOutcome) {
    RecordingWebview view;
    struct Call {
        std::int32_t seq;
        std::string name;
        Json params;
    };
    std::vector<Call> calls;
    // The wrapper records the call before it runs the body, so a body that throws still leaves an
    // entry in `calls`. `body` is captured by value because the wrapper stays in the view after
    // this lambda has returned.
    auto bind = [&](const std::string& name, std::function<Json(const Json&)> body) {
        view.BindFunction(name,
                          [&calls, body](Webview*, std::int32_t seq, const std::string& called, const Json& params) {
                              calls.push_back({seq, called, params});
                              return body(params);
                          });
    };
    bind("echo", [](const Json& p) { return argAt(p, 0); });
    bind("num", [](const Json& p) { return readDouble(argAt(p, 0)); });
    // The function itself succeeds here. The lone 0xFF byte is not UTF-8, so the failure comes
    // when its result is written out as JSON, and it must still end as a rejection.
    bind("badText", [](const Json&) { return Json("\xFF"); });
    bind("badThrow", [](const Json&) -> Json { throw std::runtime_error("bad \xFF here"); });
    // An int carries no message and is not a std::exception, so the bridge needs a catch for other
    // types and a fixed text for the page.
    bind("throwInt", [](const Json&) -> Json { throw 1; });

    const auto resolved = [](int seq, const std::string& value) {
        const std::string s = std::to_string(seq);
        return "window._rpc[" + s + "].resolve(" + value + "); delete window._rpc[" + s + "]";
    };
    // The text is dumped as JSON to get the quotes and escapes that make it a valid script
    // literal, while `resolved` takes a value that is already JSON.
    const auto rejected = [](int seq, const std::string& text) {
        const std::string s = std::to_string(seq);
        return "window._rpc[" + s + "].reject(" + Json(text).dump() + "); delete window._rpc[" + s + "]";
    };
    struct Case {
        const char* message;
        std::optional<std::string> answer;  // none: no answer at all
    };
    // An answer needs an id that fits in 32 bits: 3e9 is above 2147483647 and gets none, while 3.7
    // is cut to 3. Once the id is known, a missing method or a failing function is rejected under
    // that id. An unbound name is the exception and stays silent.
    const Case cases[] = {
        // Nothing to answer.
        {"x", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"method":"echo","params":[]})", std::nullopt},
        {R"({"id":"7","method":"echo","params":[]})", std::nullopt},
        {R"({"id":null,"method":"echo","params":[]})", std::nullopt},
        {R"({"id":1e999,"method":"echo","params":[]})", std::nullopt},
        {R"({"id":3e9,"method":"echo","params":[]})", std::nullopt},
        {R"({"id":-3e9,"method":"echo","params":[]})", std::nullopt},
        // Ids as the library converts them.
        {R"({"id":3.7,"method":"echo","params":[]})", resolved(3, "null")},
        {R"({"id":true,"method":"echo","params":[]})", resolved(1, "null")},
        {R"({"id":-5,"method":"echo","params":[]})", resolved(-5, "null")},
        {R"({"id":2147483647,"method":"echo","params":[]})", resolved(2147483647, "null")},
        // Methods.
        {R"({"id":4,"method":"nobody","params":[]})", std::nullopt},
        {R"({"id":4,"params":[]})", rejected(4, "[json.exception.out_of_range.403] key 'method' not found")},
        {R"({"id":4,"method":7,"params":[]})",
         rejected(4, "[json.exception.type_error.302] type must be string, but is number")},
        // Arguments.
        {R"({"id":5,"method":"num","params":["5"]})",
         rejected(5, "[json.exception.type_error.302] type must be number, but is string")},
        {R"({"id":5,"method":"num"})", rejected(5, "[json.exception.type_error.302] type must be number, but is null")},
        {R"({"id":5,"method":"num","params":[2.5]})", resolved(5, "2.5")},
        // Results.
        {R"({"id":6,"method":"echo","params":[null]})", resolved(6, "null")},
        {"{\"id\":6,\"method\":\"echo\",\"params\":[\"\\u00e9\"]}", resolved(6, "\"\xC3\xA9\"")},
        {R"({"id":6,"method":"echo","params":[{"b":1,"a":2}]})", resolved(6, R"({"a":2,"b":1})")},
        // Failures.
        {R"({"id":8,"method":"badText","params":[]})",
         rejected(8, "[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF")},
        {R"({"id":8,"method":"badThrow","params":[]})", rejected(8, "bad \xEF\xBF\xBD here")},
        {R"({"id":8,"method":"throwInt","params":[]})", rejected(8, "unknown error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Clearing drops what the last case recorded, so the echo list below must hold this
        // message alone.
        view.clear();
        view.receive(c.message);
        EXPECT_EQ(view.echoes(), std::vector<std::string>{c.message});
        // Answers go through Dispatch, never straight to the browser.
        EXPECT_TRUE(view.evaluatedScripts().empty());
        // The answer waits in the dispatch queue until this call, which is why the scripts are
        // checked both before and after it.
        view.drain();
        const std::vector<std::string> expected =
            c.answer ? std::vector<std::string>{*c.answer} : std::vector<std::string>{};
        EXPECT_EQ(view.evaluatedScripts(), expected);
    }

    // What the functions were handed: the converted id, their own name and
    // the params as sent (null when absent).
    calls.clear();
    view.receive(R"({"id":3.7,"method":"echo","params":[1,"a"]})");
    view.receive(R"({"id":9,"method":"num"})");
    // `num` throws on its null argument, yet both calls count because the wrapper records first.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].seq, 3);
    EXPECT_EQ(calls[0].name, "echo");
    EXPECT_EQ(calls[0].params, Json::parse(R"([1,"a"])"));
    EXPECT_TRUE(calls[1].params.is_null());
}

TEST(PageBridgeTest, TheFunctionBoundLastAnswersAndUnbindingRemovesTheGlobal) {
    RecordingWebview view;
    view.BindFunction("f", [](Webview*, std::int32_t, const std::string&, const Json&) { return Json(1); });
    view.BindFunction("f", [](Webview*, std::int32_t, const std::string&, const Json&) { return Json(2); });
    // Binding a name again adds a second copy of the same stub. The stub depends on the name
    // alone, so only the function behind it has changed.
    EXPECT_EQ(view.initScripts().size(), 2u);
    EXPECT_EQ(view.initScripts()[0], view.initScripts()[1]);
    view.receive(R"({"id":1,"method":"f","params":[]})");
    view.drain();
    EXPECT_EQ(view.evaluatedScripts(), std::vector<std::string>{"window._rpc[1].resolve(2); delete window._rpc[1]"});

    view.clear();
    // A name that was never bound leaves no trace, neither in the start-up scripts nor in the
    // running page.
    view.UnbindFunction("g");
    EXPECT_TRUE(view.initScripts().empty());
    EXPECT_TRUE(view.evaluatedScripts().empty());
    view.UnbindFunction("f");
    // The removal is needed twice: as a start-up script, because the earlier stubs would define
    // the global again on the next load, and at once for the page now shown. It does not wait for
    // a drain.
    EXPECT_EQ(view.initScripts(), std::vector<std::string>{"delete window['f'];"});
    EXPECT_EQ(view.evaluatedScripts(), std::vector<std::string>{"delete window['f'];"});
    view.clear();
    view.receive(R"({"id":2,"method":"f","params":[]})");
    view.drain();
    EXPECT_TRUE(view.evaluatedScripts().empty());
}

// Status 0 resolves with the value and status 1 rejects with it. Both answers are queued, and the
// count from `drain` shows one closure for each.
TEST(PageBridgeTest, ResolveFunctionDispatchAnswersByStatus) {
    RecordingWebview view;
    view.ResolveFunctionDispatch(7, 0, true);
    view.ResolveFunctionDispatch(7, 1, "no \xFF");
    EXPECT_TRUE(view.evaluatedScripts().empty());
    EXPECT_EQ(view.drain(), 2u);
    EXPECT_EQ(view.evaluatedScripts(),
              (std::vector<std::string>{"window._rpc[7].resolve(true); delete window._rpc[7]",
                                        "window._rpc[7].reject(\"no \xEF\xBF\xBD\"); delete window._rpc[7]"}));
}

}  // namespace
}  // namespace CorvaneEQ::webhost
