// The browser layer against a real headless Chromium: the page shim, the
// scripts added at document creation, web messages both ways, script
// results, the content-root confinement and the process lifetime.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/browser/chromium_engine.h"
#include "platform/browser/content_root.h"
#include "platform/clock.h"

namespace CorvaneEQ::platform::browser {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kWaitMs = 15000;

// The transport the editor adds to every document before its stubs.
const char* const kTransport = "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// A page function stub of the kind the editor's bridge installs: posts
// {"id","method","params"} and keeps the promise under the id.
std::string stub(const std::string& name) {
    // The name goes into the script unescaped, so it must be a plain identifier. Stubs share one
    // counter in window._rpc, which starts at 1. The promise is stored before the message is
    // posted, so an answer finds its entry. window.external.invoke is looked up at the call, so
    // the transport must be in place by then. Slicing turns the arguments object into a real
    // array, which JSON writes as [2,3].
    return "(function(){var name='" + name +
           "';var RPC=window._rpc=(window._rpc||{nextSeq:1});"
           "window[name]=function(){var seq=RPC.nextSeq++;"
           "var p=new Promise(function(res,rej){RPC[seq]={resolve:res,reject:rej};});"
           "window.external.invoke(JSON.stringify({id:seq,method:name,"
           "params:Array.prototype.slice.call(arguments)}));return p;};})()";
}

// True while any process of the group is alive (zombies count as ended).
bool groupHasLiveProcess(pid_t group) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are no process have no such file, and a process may end during the
        // scan; both are passed over.
        if (!std::getline(stat, line)) continue;
        // The command name stands in parentheses and may itself hold spaces or a ')', so the
        // fields are read from after the last one: "12 (a) b) S 1 12" leaves " S 1 12".
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0, pgrp = 0;
        // The parent's id is read only to get to the group id behind it.
        if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
        if (pgrp == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

// Gives each test a real browser and a temporary folder with the content root in it. A test writes
// its pages, calls open() for the view, adds its handlers and scripts, then calls load(); eval()
// reads the page's state back. Waiting is done by running loop_, so callbacks arrive on the test's
// own thread during these calls.
class BrowserChromiumTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char folder[] = "/tmp/corvane-browser-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        temp_ = folder;
        root_ = temp_ + "/Resources";
        fs::create_directories(root_);
        // Its path begins with the root's own path, so a plain prefix comparison without the
        // separator would take it for a part of the root.
        fs::create_directories(temp_ + "/Resources-evil");
        fs::create_directories(temp_ + "/profiles");
        write(temp_ + "/Resources-evil/index.html", "<script>window.evil=1</script>");
        write(temp_ + "/outside.html", "<p>outside</p>");

        ChromiumSettings settings;
        settings.display = ChromiumSettings::Display::headless;
        engine_ = std::make_unique<ChromiumEngine>(loop_, settings);
        // TearDown still runs after a skip, so the folder made above is removed then too.
        if (engine_->browserExecutable().empty()) GTEST_SKIP() << "no chromium installed";
    }

    void TearDown() override {
        // What was created last goes first: the controller, the environment it came from, then the
        // engine. The folder follows at the end because the browser's profiles lie in it.
        controller_.reset();
        environment_.reset();
        pending_.reset();
        engine_.reset();
        std::error_code ec;
        fs::remove_all(temp_, ec);
    }

    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // browser is sent to it.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    // Environment and controller, ready to navigate.
    BrowserWebView& open() {
        bool envDone = false;
        // Creation finishes in a callback while the loop runs. The returned handle is kept in
        // pending_ meanwhile, since dropping it cancels the creation and ends the browser.
        pending_ = engine_->createEnvironment({temp_ + "/profiles", false},
                                              [&](bool ok, std::shared_ptr<BrowserEnvironment> env) {
                                                  envDone = true;
                                                  EXPECT_TRUE(ok);
                                                  environment_ = std::move(env);
                                              });
        EXPECT_NE(pending_, nullptr);
        EXPECT_TRUE(loop_.runUntil([&] { return envDone; }, kWaitMs));
        bool controllerDone = false;
        // Replacing the first handle is fine here: its environment has already arrived. The root
        // is passed with a trailing slash.
        pending_ = environment_->createController(42, root_ + "/", [&](bool ok, std::shared_ptr<BrowserController> c) {
            controllerDone = true;
            EXPECT_TRUE(ok);
            controller_ = std::move(c);
        });
        EXPECT_TRUE(loop_.runUntil([&] { return controllerDone; }, kWaitMs));
        EXPECT_NE(controller_, nullptr);
        // The view belongs to the controller, which returns null for it once closed, so the
        // reference must not be used after close().
        return *controller_->webView();
    }

    // Navigates and waits until the document's own scripts have run.
    void load(BrowserWebView& view, const std::string& file) {
        view.navigate(root_ + "/" + file);
        // The address is compared first, because the document shown before could also report
        // "complete". The condition runs the loop itself, through eval(). A failed assertion
        // leaves only load(), not the test that called it.
        ASSERT_TRUE(loop_.runUntil(
            [&] {
                return view.source() == fileUrlFromPath(root_ + "/" + file) &&
                       eval(view, "document.readyState") == "\"complete\"";
            },
            kWaitMs));
    }

    // The script's JSON result; "<failed>" when it could not run.
    std::string eval(BrowserWebView& view, const std::string& script) {
        // Empty until the callback has run, which keeps a missing answer apart from an empty
        // result.
        std::optional<std::string> out;
        view.executeScript(script, [&](bool ok, const std::string& result) { out = ok ? result : "<failed>"; });
        if (!loop_.runUntil([&] { return out.has_value(); }, kWaitMs)) return "<timeout>";
        return *out;
    }

    // Lets the browser work through everything sent so far: one script
    // round trip after the page had its chance to act.
    void settle(BrowserWebView& view) { eval(view, "0"); }

    // Declared before the engine that is built on it, so it is destroyed after it.
    PollEventLoop loop_;
    std::unique_ptr<ChromiumEngine> engine_;
    std::unique_ptr<PendingCreation> pending_;
    std::shared_ptr<BrowserEnvironment> environment_;
    std::shared_ptr<BrowserController> controller_;
    std::string temp_;
    std::string root_;
};

// The page calls eqAdd from its first inline script, which works only if the transport and the
// stub ran before it. The call travels as a web message with id 1, the host adds 2 and 3, and a
// script sent back resolves the stored promise with 5.
TEST_F(BrowserChromiumTest, DocumentScriptsRunFirstAndPageCallsRoundTrip) {
    write(root_ + "/index.html", R"(<html><head><script>
        window.seen = [typeof window.external.invoke, typeof window.eqAdd, typeof window.chrome.webview.postMessage];
        window.answer = 'pending';
        eqAdd(2, 3).then(v => { window.answer = v; });
        </script></head><body></body></html>)");
    BrowserWebView& view = open();
    std::vector<std::string> calls;
    // Added before load(), since the page makes its call while it is loading.
    view.addWebMessageReceived([&](BrowserWebView& sender, const WebMessageReceivedArgs& args) {
        std::string text;
        ASSERT_TRUE(args.tryGetWebMessageAsString(text));
        EXPECT_EQ(args.source(), fileUrlFromPath(root_ + "/index.html"));
        calls.push_back(text);
        const json call = json::parse(text);
        const int sum = call["params"][0].get<int>() + call["params"][1].get<int>();
        const std::string id = std::to_string(call["id"].get<int>());
        // Resolves the promise and then removes its entry, so answered calls do not pile up in the
        // page. No callback is passed because the result is not needed.
        sender.executeScript(
            "window._rpc[" + id + "].resolve(" + std::to_string(sum) + "); delete window._rpc[" + id + "]", nullptr);
    });
    view.addScriptToExecuteOnDocumentCreated(kTransport);
    view.addScriptToExecuteOnDocumentCreated(stub("eqAdd"));
    load(view, "index.html");

    EXPECT_EQ(eval(view, "window.seen"), R"(["function","function","function"])");
    // The answer is polled: the host's reply is a separate script, and the page's then() runs only
    // after the promise is resolved.
    ASSERT_TRUE(loop_.runUntil([&] { return eval(view, "window.answer") == "5"; }, kWaitMs));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(json::parse(calls[0]), json::parse(R"({"id":1,"method":"eqAdd","params":[2,3]})"));
    // Only the counter is left once the call has been answered.
    EXPECT_EQ(eval(view, "Object.keys(window._rpc)"), R"(["nextSeq"])");
}

TEST_F(BrowserChromiumTest, TextMessagesTravelBothWaysAndObjectsAreNotText) {
    write(root_ + "/index.html", R"(<script>
        window.got = [];
        window.chrome.webview.addEventListener('message', e => window.got.push(e.data));
        </script>)");
    BrowserWebView& view = open();
    struct Received {
        bool isText;
        std::string text, json;
    };
    std::vector<Received> received;
    view.addWebMessageReceived([&](BrowserWebView&, const WebMessageReceivedArgs& args) {
        Received r{};
        // Both forms are recorded for each message, because an object has only the JSON one.
        r.isText = args.tryGetWebMessageAsString(r.text);
        r.json = args.webMessageAsJson();
        received.push_back(r);
    });
    load(view, "index.html");

    // A two-byte UTF-8 letter, quotes and a newline must come through unchanged, and the empty
    // string after it must still arrive as a message of its own.
    view.postWebMessageAsString("from host \xc3\xa9 \"quoted\"\n");
    view.postWebMessageAsString("");
    ASSERT_TRUE(loop_.runUntil([&] { return eval(view, "window.got.length") == "2"; }, kWaitMs));
    EXPECT_EQ(json::parse(eval(view, "window.got")), json::array({"from host \xc3\xa9 \"quoted\"\n", ""}));

    // The object comes first and the text second, so the two entries checked below also show that
    // the order is kept.
    eval(view, "window.chrome.webview.postMessage({a: 1}); window.chrome.webview.postMessage('after')");
    ASSERT_TRUE(loop_.runUntil([&] { return received.size() == 2; }, kWaitMs));
    EXPECT_FALSE(received[0].isText);
    EXPECT_EQ(json::parse(received[0].json), json::parse(R"({"a":1})"));
    EXPECT_TRUE(received[1].isText);
    EXPECT_EQ(received[1].text, "after");
    EXPECT_EQ(received[1].json, "\"after\"");
    // The page cannot replace the object the host's messages go to.
    EXPECT_EQ(eval(view, "window.chrome.webview = 5; typeof window.chrome.webview"), "\"object\"");
}

TEST_F(BrowserChromiumTest, ScriptResultsArriveAsJsonText) {
    write(root_ + "/index.html", "<script>window.v = {b: [1, 'x'], a: null};</script>");
    BrowserWebView& view = open();
    load(view, "index.html");
    // A script that throws, one that gives undefined and one whose value has no JSON form all
    // yield null. A promise is not awaited: it yields an empty object.
    struct Case {
        const char* script;
        json expected;
    } cases[] = {
        {"1 + 1", 2},
        {"window.v", json::parse(R"({"a":null,"b":[1,"x"]})")},
        {"'\\u00e9\\u4e2d'", "\xc3\xa9\xe4\xb8\xad"},
        {"var t = 7; t * 6", 42},
        {"undefined", nullptr},
        {"throw new Error('boom')", nullptr},
        {"window", nullptr},  // no JSON form
        {"Promise.resolve(5)", json::object()},
    };
    for (const auto& c : cases) {
        const std::string result = eval(view, c.script);
        // Parsed without exceptions, "<failed>" and "<timeout>" become a discarded value, which
        // does not equal null. So the script that throws must still be reported as run, with null
        // as its result.
        EXPECT_EQ(json::parse(result, nullptr, false), c.expected) << c.script << " -> " << result;
    }
    // A script's globals stay in the page like any other script's.
    EXPECT_EQ(eval(view, "t"), "7");
}

TEST_F(BrowserChromiumTest, TopLevelNavigationStaysInsideTheContentRoot) {
    write(root_ + "/index.html", "<a id=out href='../outside.html'>out</a><script>window.mark = 'stay';</script>");
    write(root_ + "/second.html", "<script>window.mark = 'second';</script>");
    BrowserWebView& view = open();
    std::vector<std::string> texts;
    view.addWebMessageReceived([&](BrowserWebView&, const WebMessageReceivedArgs& args) {
        std::string t;
        if (args.tryGetWebMessageAsString(t)) texts.push_back(t);
    });
    // Tried before a page from the root is loaded: the file outside must not be showing
    // afterwards.
    view.navigate(temp_ + "/outside.html");
    view.navigate("about:blank");
    settle(view);
    EXPECT_EQ(view.source(), "about:blank");

    load(view, "index.html");
    const std::string home = fileUrlFromPath(root_ + "/index.html");
    // The page's own ways out: a file above the root, the folder whose name begins like the
    // root's, a click on a link, and a data URL.
    for (const std::string& attempt :
         {"location.href = '" + fileUrlFromPath(temp_ + "/outside.html") + "'",
          "location.href = '" + fileUrlFromPath(temp_ + "/Resources-evil/index.html") + "'",
          std::string("document.getElementById('out').click()"),
          std::string("location.href = 'data:text/html,<p>x</p>'")}) {
        // Each round also has the host ask for a page outside the root, so both directions are
        // refused in the same way.
        view.navigate(temp_ + "/Resources-evil/index.html");
        eval(view, attempt);
        // A navigation started by a script goes on after the script has returned, so further round
        // trips are made before the address is read.
        settle(view);
        settle(view);
        EXPECT_EQ(view.source(), home) << attempt;
        // The address alone would not show a reload or a replaced document; the variable set by
        // index.html does.
        EXPECT_EQ(eval(view, "window.mark"), "\"stay\"") << attempt;
    }
    // New windows are refused; the page keeps working.
    EXPECT_EQ(eval(view, "String(window.open('second.html'))"), "\"null\"");
    // A page inside the root can still be opened after the refusals, and the message handler added
    // at the start still serves it.
    load(view, "second.html");
    EXPECT_EQ(eval(view, "window.mark"), "\"second\"");
    eval(view, "window.chrome.webview.postMessage('still here')");
    ASSERT_TRUE(loop_.runUntil([&] { return !texts.empty(); }, kWaitMs));
    EXPECT_EQ(texts, std::vector<std::string>{"still here"});
}

TEST_F(BrowserChromiumTest, ClipboardReadIsGrantedToContentRootDocumentsOnly) {
    // The frame's sandbox lacks allow-same-origin, so its document has an opaque origin of its
    // own. It cannot reach the page's variables and reports its outcome with postMessage instead.
    write(root_ + "/index.html", R"(
        <iframe sandbox="allow-scripts" srcdoc="<script>
          navigator.clipboard.readText().then(t => parent.postMessage('read', '*'),
                                              e => parent.postMessage('refused', '*'));
        </script>"></iframe>
        <script>
          window.frameState = 'none';
          window.addEventListener('message', e => { window.frameState = e.data; });
        </script>)");
    BrowserWebView& view = open();
    std::vector<std::pair<std::string, PermissionKind>> asked;
    // The answer is written into args. Only clipboard reads are allowed; for other kinds the state
    // is left as it came.
    view.addPermissionRequested([&](BrowserWebView&, PermissionRequestedArgs& args) {
        asked.emplace_back(args.uri(), args.permissionKind());
        if (args.permissionKind() == PermissionKind::clipboardRead) args.setState(PermissionState::allow);
    });
    // A refused navigation must not lead to a permission request either.
    view.navigate(temp_ + "/outside.html");
    settle(view);
    EXPECT_TRUE(asked.empty());

    load(view, "index.html");
    // The trailing ", 0" makes the script's value a plain 0. As promises are not awaited, the
    // outcome is stored on window and polled for.
    EXPECT_EQ(eval(view, "navigator.permissions.query({name: 'clipboard-read'}).then(s => window.top_ = s.state), 0"),
              "0");
    ASSERT_TRUE(loop_.runUntil([&] { return eval(view, "window.top_") == "\"granted\""; }, kWaitMs));
    EXPECT_EQ(
        eval(view, "navigator.clipboard.readText().then(t => window.read = 'read', e => window.read = 'refused'), 0"),
        "0");
    // An unset variable is undefined, which arrives as null, so anything else means that the read
    // has ended one way or the other.
    ASSERT_TRUE(loop_.runUntil([&] { return eval(view, "window.read") != "null"; }, kWaitMs));
    EXPECT_EQ(eval(view, "window.read"), "\"read\"");
    // Without the grant the browser refuses this read; a document of
    // another origin inside the page gets nothing.
    ASSERT_TRUE(loop_.runUntil([&] { return eval(view, "window.frameState") != "\"none\""; }, kWaitMs));
    EXPECT_EQ(eval(view, "window.frameState"), "\"refused\"");
    // Other kinds were left to the browser.
    EXPECT_EQ(eval(view, "navigator.permissions.query({name: 'microphone'}).then(s => window.mic = s.state), 0"), "0");
    ASSERT_TRUE(loop_.runUntil([&] { return eval(view, "window.mic") != "null"; }, kWaitMs));
    // Whether the browser would ask the user or refuse is left open; it must only not be granted.
    EXPECT_NE(eval(view, "window.mic"), "\"granted\"");

    ASSERT_FALSE(asked.empty());
    // Tracked separately, because the loop would also pass if only other kinds had been asked for.
    bool clipboardAsked = false;
    for (const auto& [uri, kind] : asked) {
        EXPECT_TRUE(isInsideContentRoot(uri, root_)) << uri;
        clipboardAsked = clipboardAsked || kind == PermissionKind::clipboardRead;
    }
    EXPECT_TRUE(clipboardAsked);
}

TEST_F(BrowserChromiumTest, BoundsScaleAndVisibilityReachThePage) {
    write(root_ + "/index.html", "<p>size</p>");
    BrowserWebView& view = open();
    load(view, "index.html");
    // Bounds are in physical pixels and the page sees them divided by the scale: 1500 / 1.5 = 1000
    // by 960 / 1.5 = 640.
    controller_->setBounds({0, 0, 1500, 960});
    controller_->setRasterizationScale(1.5);
    EXPECT_EQ(eval(view, "[innerWidth, innerHeight, devicePixelRatio, document.visibilityState]"),
              R"([1000,640,1.5,"visible"])");
    controller_->setVisible(false);
    EXPECT_EQ(eval(view, "document.visibilityState"), "\"hidden\"");
    controller_->setVisible(true);
    controller_->setRasterizationScale(0);  // ignored
    // The earlier width and ratio show that the scale of 0 changed nothing.
    EXPECT_EQ(eval(view, "[innerWidth, devicePixelRatio, document.visibilityState]"), R"([1000,1.5,"visible"])");
    EXPECT_EQ(controller_->rasterizationScale(), 1.5);
}

TEST_F(BrowserChromiumTest, ClosingTheViewEndsTheBrowserProcess) {
    write(root_ + "/index.html", "<p>bye</p>");
    BrowserWebView& view = open();
    load(view, "index.html");
    const auto pids = engine_->runningBrowsers();
    ASSERT_EQ(pids.size(), 1u);
    // The browser leads a process group of its own, so its pid is also the group id looked for in
    // /proc.
    const pid_t pid = pids[0];
    ASSERT_TRUE(groupHasLiveProcess(pid));

    controller_->close();
    EXPECT_EQ(controller_->webView(), nullptr);
    // Everything created from the engine is released while the engine itself stays, so the end of
    // the browser is not owed to the engine's destruction.
    controller_.reset();
    pending_.reset();
    environment_.reset();
    EXPECT_TRUE(engine_->runningBrowsers().empty());
    // Reaped, and none of its helpers left running.
    EXPECT_EQ(::kill(pid, 0), -1);
    // Signal 0 is not delivered and only tests whether the pid exists. A zombie would still be
    // found, so ESRCH shows that the process was waited for.
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(groupHasLiveProcess(pid));
    // Its fresh profile went with it.
    EXPECT_TRUE(fs::is_empty(temp_ + "/profiles"));
}

TEST_F(BrowserChromiumTest, CancellingTheCreationEndsTheBrowser) {
    // The browser is started within this call: its pid is listed below before the loop has run.
    // The callback fails the test if it is ever called.
    pending_ = engine_->createEnvironment({temp_ + "/profiles", false},
                                          [](bool, std::shared_ptr<BrowserEnvironment>) { ADD_FAILURE(); });
    ASSERT_NE(pending_, nullptr);
    const auto pids = engine_->runningBrowsers();
    ASSERT_EQ(pids.size(), 1u);
    // Dropping the handle must end the whole group before it returns, as the checks follow without
    // running the loop.
    pending_.reset();
    EXPECT_TRUE(engine_->runningBrowsers().empty());
    EXPECT_FALSE(groupHasLiveProcess(pids[0]));
    // One more pass gives a callback still queued the chance to show itself.
    loop_.runOnce(0);
}

// Stand-in browsers: one that is missing, one that dies at once and one
// that never answers. None of them may hang the host.
class BrowserStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/corvane-standin-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        temp_ = folder;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(temp_, ec);
    }
    std::string script(const std::string& name, const std::string& body) {
        const std::string path = temp_ + "/" + name;
        // The stream is closed by the end of the statement; Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    ChromiumSettings settings(const std::string& executable) {
        ChromiumSettings s;
        s.executable = executable;
        s.display = ChromiumSettings::Display::headless;
        s.setupTimeoutMs = 5000;
        return s;
    }
    PollEventLoop loop_;
    std::string temp_;
};

TEST_F(BrowserStandInTest, MissingOrDeadOrHungBrowsersMeanNoPage) {
    {
        ChromiumEngine engine(loop_, settings(temp_ + "/no-such-browser"));
        // A browser that cannot be started is reported by the null handle, and the callback stays
        // silent.
        EXPECT_EQ(engine.createEnvironment({temp_, false}, [](bool, auto) { ADD_FAILURE(); }), nullptr);
        EXPECT_EQ(engine.createEnvironment({"relative/folder", false}, [](bool, auto) { ADD_FAILURE(); }), nullptr);
    }
    {
        ChromiumEngine engine(loop_, settings(script("dies", "exit 3")));
        std::optional<bool> result;
        auto pending =
            engine.createEnvironment({temp_ + "/p1", false}, [&](bool ok, auto env) { result = ok && env != nullptr; });
        // This one does start, so there is a handle, and the failure comes later through the
        // callback.
        ASSERT_NE(pending, nullptr);
        ASSERT_TRUE(loop_.runUntil([&] { return result.has_value(); }, kWaitMs));
        EXPECT_FALSE(*result);
        EXPECT_TRUE(engine.runningBrowsers().empty());
    }
    {
        // Set before the engine exists, so its setup timeout runs on this clock and the test need
        // not wait five real seconds.
        ManualClock manual(0);
        ScopedClock scoped(manual);
        ChromiumEngine engine(loop_, settings(script("hangs", "exec sleep 60")));
        std::optional<bool> result;
        auto pending =
            engine.createEnvironment({temp_ + "/p2", false}, [&](bool ok, auto env) { result = ok && env != nullptr; });
        ASSERT_NE(pending, nullptr);
        // Taken now, because the list is empty once the timeout has ended the browser.
        const pid_t pid = engine.runningBrowsers().at(0);
        // No time has passed on the clock yet, so the timeout must not fire.
        loop_.fireTimers();
        EXPECT_FALSE(result.has_value());
        // One millisecond past the setup timeout of 5000.
        manual.advanceMs(5001);
        loop_.fireTimers();
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(*result);
        EXPECT_TRUE(engine.runningBrowsers().empty());
        EXPECT_FALSE(groupHasLiveProcess(pid));
    }
    // The engines shared this loop and are gone by now; none may have left a watch behind.
    EXPECT_EQ(loop_.watchCount(), 0u);
}

// A stand-in that leaves helpers in its group, as the real browser does: a
// child, and a grandchild whose parent is gone (init's now) holding memory,
// which takes the kernel tens of milliseconds to give back after SIGKILL.
// Once the session is over, whether the browser crashed or its creation
// was dropped, none of them may still be running.
TEST_F(BrowserStandInTest, NoHelperOutlivesTheBrowser) {
    struct Case {
        const char* name;
        const char* leader;
        bool crashes;
    } cases[] = {
        {"crashes", "exit 3", true},
        {"hangs", "exec sleep 60", false},
    };
    for (const auto& c : cases) {
        // Holds the leader back: its read from the fifo returns only when the grandchild writes to
        // it, and only then is the ready file made. Names carry the case's name because both cases
        // share one folder.
        const std::string fifo = temp_ + "/" + c.name + ".fifo";
        // Tells the test that the memory is held. head takes one byte of the 64 MB block and the
        // sleep after it keeps the pipe open, so dd stays blocked in its write with the buffer
        // still filled.
        const std::string ready = temp_ + "/" + c.name + ".ready";
        // The grandchild reports once its buffer is filled, so the leader
        // moves on only while the memory is held.
        const std::string body = "mkfifo '" + fifo + "'\n" +
                                 "sleep 60 &\n"
                                 "(dd if=/dev/zero bs=64M count=1 2>/dev/null | { head -c 1 >/dev/null; echo > '" +
                                 fifo + "'; exec sleep 60; } &)\n" + "read held < '" + fifo + "'\n" + "touch '" +
                                 ready + "'\n" + c.leader;
        auto s = settings(script(c.name, body));
        s.closeTimeoutMs = 0;
        ChromiumEngine engine(loop_, s);
        std::optional<bool> result;
        auto pending = engine.createEnvironment({temp_ + "/p-" + c.name, false},
                                                [&](bool ok, auto env) { result = ok && env != nullptr; });
        ASSERT_NE(pending, nullptr) << c.name;
        const pid_t pid = engine.runningBrowsers().at(0);
        // Without this wait the browser could be ended before its helpers exist, and the checks
        // below would prove nothing.
        ASSERT_TRUE(loop_.runUntil([&] { return fs::exists(ready); }, kWaitMs)) << c.name;
        // The two ways a session ends: the leader exits and the callback reports it, or the handle
        // is dropped while the leader still runs.
        if (c.crashes)
            ASSERT_TRUE(loop_.runUntil([&] { return result.has_value(); }, kWaitMs)) << c.name;
        else
            pending.reset();
        EXPECT_TRUE(engine.runningBrowsers().empty()) << c.name;
        // Looked at once, without a retry, so the engine must have waited for the group to end and
        // not merely have sent the signal.
        EXPECT_FALSE(groupHasLiveProcess(pid)) << c.name;
    }
}

}  // namespace
}  // namespace CorvaneEQ::platform::browser
