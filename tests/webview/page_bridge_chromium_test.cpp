// The page bridge in real headless Chromium, judged by what the page sees:
// the value a promise is fulfilled with, the exact rejection text, a promise
// left pending, the stubs and window._rpc.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/browser_webview.h"
#include "tests/support/chromium_pages.h"
#include "webview/page_arguments.h"
#include "webview/webview.h"

namespace CorvaneEQ::webhost {
namespace {

using platform::browser::BrowserWebView;

// Records every call's sequence number and settles nothing by itself; the
// page keeps what happened to its promises in window.settled.
const char* const kPage = R"(<html><head><script>
    window.seen = {stub: typeof window.echo, keys: Object.keys(window.external),
                   invoke: typeof window.external.invoke};
    window.echoes = [];
    window.chrome.webview.addEventListener('message', e => window.echoes.push(e.data));
    window.settled = [];
    window.expect = function(seqs) {
        window.settled = [];
        for (const seq of seqs)
            window._rpc[seq] = {resolve: v => window.settled.push([seq, 'resolve', v]),
                                reject: v => window.settled.push([seq, 'reject', v])};
    };
    </script></head><body></body></html>)";

// Binds C++ functions to a real page and reads back through scripts what became of its promises.
// Functions are bound before pages.load(), since the page's first script already looks for their
// stubs.
class PageBridgeChromiumTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves view and webview null. TearDown still runs then, and resetting the empty
        // pointer does nothing.
        if (!pages.available()) GTEST_SKIP() << "no chromium installed";
        view = pages.open();
        ASSERT_NE(view, nullptr);
        webview = std::make_unique<test::BrowserWebviewAdapter>(*view, pages.root());
        pages.write("index.html", kPage);
    }
    // The adapter refers to the view obtained from pages, so it goes before either.
    void TearDown() override { webview.reset(); }

    // Reduces a binding to what the tests need, the sequence number and the arguments. The
    // returned value fulfils the promise, and an exception rejects it.
    void bind(const std::string& name, std::function<Json(std::int32_t seq, const Json& params)> body) {
        webview->BindFunction(name, [body](Webview*, std::int32_t seq, const std::string&, const Json& params) {
            return body(seq, params);
        });
    }
    std::string eval(const std::string& script) { return pages.eval(*view, script); }
    // Parses without exceptions. Text that is not JSON becomes a discarded value, which fails the
    // comparison instead of ending the test.
    Json evalJson(const std::string& script) { return Json::parse(eval(script), nullptr, false); }
    // Posts a raw call message and waits for its echo, which comes after
    // any answer.
    void post(const std::string& text) {
        // Dumping the text as a JSON string quotes and escapes it, so any message can stand as a
        // literal inside the script.
        const std::string literal = Json(text).dump();
        eval("window.external.invoke(" + literal + ")");
        ASSERT_TRUE(pages.runUntil([&] { return eval("window.echoes.includes(" + literal + ")") == "true"; }));
        // Without this, posting the same text again would find the old echo and return before its
        // answer had come.
        eval("window.echoes = []");
    }

    test::ChromiumPages pages;
    BrowserWebView* view = nullptr;
    std::unique_ptr<test::BrowserWebviewAdapter> webview;
};

TEST_F(PageBridgeChromiumTest, MessagesAreAnsweredAsThePageExpects) {
    bind("echo", [](std::int32_t, const Json& p) { return argAt(p, 0); });
    bind("num", [](std::int32_t, const Json& p) { return readDouble(argAt(p, 0)); });
    // The function itself succeeds. The failure comes when its result is turned into JSON text,
    // and must still reject the promise.
    bind("badText", [](std::int32_t, const Json&) { return Json("\xFF"); });
    // The invalid byte sits in the error text, where it is replaced by U+FFFD so that the
    // rejection reaches the page.
    bind("badThrow", [](std::int32_t, const Json&) -> Json { throw std::runtime_error("bad \xFF here"); });
    // Not derived from std::exception, so there is no text to pass on and the page gets a fixed
    // one.
    bind("throwInt", [](std::int32_t, const Json&) -> Json { throw 1; });
    ASSERT_TRUE(pages.load(*view, "index.html"));

    struct Case {
        const char* message;
        const char* settled;  // what the page's promises saw, as JSON
    };
    // Without a usable id there is nothing to settle, so those messages get no answer. 3e9 is
    // above the largest 32-bit id, 2147483647, while 3.7 is cut to 3 and true counts as 1. With a
    // usable id, an unknown method leaves the promise pending, but a missing or mistyped method
    // rejects it. Absent params read as null arguments.
    const Case cases[] = {
        {"x", "[]"},
        {"[1]", "[]"},
        {R"({"method":"echo","params":[]})", "[]"},
        {R"({"id":"7","method":"echo","params":[]})", "[]"},
        {R"({"id":null,"method":"echo","params":[]})", "[]"},
        {R"({"id":1e999,"method":"echo","params":[]})", "[]"},
        {R"({"id":3e9,"method":"echo","params":[]})", "[]"},
        {R"({"id":3.7,"method":"echo","params":[]})", R"([[3,"resolve",null]])"},
        {R"({"id":true,"method":"echo","params":[]})", R"([[1,"resolve",null]])"},
        {R"({"id":-5,"method":"echo","params":[]})", R"([[-5,"resolve",null]])"},
        {R"({"id":4,"method":"nobody","params":[]})", "[]"},
        {R"({"id":4,"params":[]})", R"([[4,"reject","[json.exception.out_of_range.403] key 'method' not found"]])"},
        {R"({"id":4,"method":7,"params":[]})",
         R"([[4,"reject","[json.exception.type_error.302] type must be string, but is number"]])"},
        {R"({"id":5,"method":"num","params":["5"]})",
         R"([[5,"reject","[json.exception.type_error.302] type must be number, but is string"]])"},
        {R"({"id":5,"method":"num"})",
         R"([[5,"reject","[json.exception.type_error.302] type must be number, but is null"]])"},
        {R"({"id":6,"method":"echo","params":[null]})", R"([[6,"resolve",null]])"},
        {"{\"id\":6,\"method\":\"echo\",\"params\":[\"\\u00e9\"]}", "[[6,\"resolve\",\"\xC3\xA9\"]]"},
        {R"({"id":6,"method":"echo","params":[{"b":1,"a":2}]})", R"([[6,"resolve",{"a":2,"b":1}]])"},
        {R"({"id":8,"method":"badText","params":[]})",
         R"([[8,"reject","[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF"]])"},
        {R"({"id":8,"method":"badThrow","params":[]})", "[[8,\"reject\",\"bad \xEF\xBF\xBD here\"]]"},
        {R"({"id":8,"method":"throwInt","params":[]})", R"([[8,"reject","unknown error"]])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Registers fresh entries for every id used in the table and empties the record. An answer
        // sent to the wrong id would therefore show up as well.
        eval("window.expect([1, 3, 4, 5, 6, 7, 8, -5])");
        post(c.message);
        EXPECT_EQ(evalJson("window.settled"), Json::parse(c.settled));
    }
    // The entry of a call never answered stays; an answered one is gone.
    EXPECT_EQ(eval("[7 in window._rpc, 8 in window._rpc]"), "[true,false]");
}

// Follows the sequence numbers through the page's own stubs: handed out in call order, removed
// once settled, restarted by a reload.
TEST_F(PageBridgeChromiumTest, StubsCallInOrderAndTheirEntriesGoWhenAnswered) {
    // Filled only by echo, and kept across the reload, so the second document's numbers are
    // appended to the first's.
    std::vector<std::int32_t> seqs;
    bind("echo", [&](std::int32_t seq, const Json& p) {
        seqs.push_back(seq);
        return argAt(p, 0);
    });
    bind("num", [](std::int32_t, const Json& p) { return readDouble(argAt(p, 0)); });
    bind("last", [](std::int32_t, const Json&) { return Json("first"); });
    // Binding a name again replaces the function, so the page must get "second".
    bind("last", [](std::int32_t, const Json&) { return Json("second"); });
    bind("gone", [](std::int32_t, const Json&) { return Json(1); });
    ASSERT_TRUE(pages.load(*view, "index.html"));

    // The stubs and the transport were there before the page's own script,
    // and window.external is ours alone.
    EXPECT_EQ(evalJson("window.seen"), Json::parse(R"({"stub":"function","keys":["invoke"],"invoke":"function"})"));

    // All four calls are made before any is awaited and take the numbers 1 to 4. allSettled keeps
    // their order and waits for the rejected one too.
    eval(R"(window.out = [];
        Promise.allSettled([echo('a'), echo({b: [1, 2]}), num('5'), last()])
            .then(r => { window.out = r.map(x => x.status === 'fulfilled' ? x.value : 'rejected: ' + x.reason); });)");
    ASSERT_TRUE(pages.runUntil([&] { return eval("window.out.length") == "4"; }));
    EXPECT_EQ(evalJson("window.out"), Json::parse(R"(["a", {"b": [1, 2]},
                  "rejected: [json.exception.type_error.302] type must be number, but is string", "second"])"));
    EXPECT_EQ(seqs, (std::vector<std::int32_t>{1, 2}));
    // Only the counter is left, so the entry of the rejected call was removed like those of the
    // fulfilled ones.
    EXPECT_EQ(eval("Object.keys(window._rpc)"), R"(["nextSeq"])");
    // Four numbers were used, so the next is 5.
    EXPECT_EQ(eval("window._rpc.nextSeq"), "5");

    // A reload starts the numbering afresh.
    ASSERT_TRUE(pages.load(*view, "index.html"));
    // The counter lives in the window object, which the reload replaced, so these calls are 1 and
    // 2 again.
    eval("window.out = []; echo(1).then(v => window.out.push(v)); echo(2).then(v => window.out.push(v));");
    ASSERT_TRUE(pages.runUntil([&] { return eval("window.out.length") == "2"; }));
    EXPECT_EQ(seqs, (std::vector<std::int32_t>{1, 2, 1, 2}));

    // Unbinding removes the global from this document and later ones.
    webview->UnbindFunction("gone");
    // A round trip to the page, so that the removal has been carried out before the check.
    pages.eval(*view, "0");
    EXPECT_EQ(eval("typeof window.gone"), "\"undefined\"");
    EXPECT_EQ(eval("typeof window.echo"), "\"function\"");
    // A new document gets its stubs anew. The unbound name must not come back with them, while
    // echo must.
    ASSERT_TRUE(pages.load(*view, "index.html"));
    EXPECT_EQ(eval("typeof window.gone"), "\"undefined\"");
    EXPECT_EQ(eval("typeof window.echo"), "\"function\"");
}

}  // namespace
}  // namespace CorvaneEQ::webhost
