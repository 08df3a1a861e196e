/*
 * Drives the plug-in view with the calls a host makes, against a fake browser engine and a desktop
 * without a display. The fixture's factory gives new services to the view on each attach and keeps
 * plain pointers to them, so a test can finish the browser's start by hand and look at what
 * reached the page. One log collects the bindings' calls and another the controller's, which turns
 * order into something a test can compare. The last tests leave the view out and check the content
 * folder's path, closures sent between threads and a browser that fails to start.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/content_root.h"
#include "platform/browser/fake_browser.h"
#include "platform/browser/ui_event_loop.h"
#include "platform/module_path.h"
#include "platform/window/headless_desktop.h"
#include "pluginterfaces/gui/iplugview.h"
#include "webview/bindings.h"
#include "webview/page_scripts.h"
#include "webview/webview_plugin_view.h"

namespace CorvaneEQ::webhost {
namespace {

using platform::browser::FakeBrowserEngine;
using platform::browser::FakeWebView;
using platform::browser::PollEventLoop;
using platform::window::HeadlessDesktop;
using platform::window::WindowId;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;

using Log = std::vector<std::string>;

// Stands in for a real set of bindings: it logs its name when bound and adds one function of that
// name. Two of them sharing one log show the order in which the view binds them.
class NamedBindings final : public Bindings {
public:
    NamedBindings(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void Bind(Webview* webview) override {
        log_.push_back("bind " + name_);
        webview->BindFunction(name_, [](Webview*, std::int32_t, const std::string&, const Json&) { return Json(); });
    }

private:
    std::string name_;
    // Held by reference, so the log must outlive the bindings. The fixture declares it before them
    // for that reason.
    Log& log_;
};

// The controller side of the view: what it is told, and whether the
// browser was still there when the pushes were detached.
class RecordingController final : public Steinberg::Vst::EditController {
public:
    void editorAttached(Steinberg::Vst::EditorView*) override { log.push_back("attached"); }
    void editorRemoved(Steinberg::Vst::EditorView* editor) override {
        const auto* view = dynamic_cast<WebviewPluginView*>(editor);
        // Asks the engine while the call is still running, since afterwards the order could not be
        // told. If either cast fails the entry is a plain "removed", so a view whose engine is
        // already gone shows up in the log.
        const auto* engine = view != nullptr ? dynamic_cast<FakeBrowserEngine*>(view->engine()) : nullptr;
        log.push_back(engine != nullptr && engine->browserRunning() ? "removed, browser alive" : "removed");
    }
    void editorDestroyed(Steinberg::Vst::EditorView*) override { log.push_back("destroyed"); }
    Log log;
};

// A host whose desktop has no display: the view's services are a poll
// loop, a headless desktop holding the host's window, and the fake engine.
class WebviewPluginViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = Steinberg::owned(new RecordingController());
        Steinberg::ViewRect size(0, 0, 1400, 900);
        // The factory only runs on an attach, so `desktop`, `engine` and `hostWindow` are unset
        // until then and are replaced by the next attach. `size` is a local, and the tests still
        // find its 1400 by 900 after SetUp has returned.
        view = Steinberg::owned(new WebviewPluginView(
            controller, "CorvaneEQ", {&first, &second}, &size, {}, [this](Steinberg::IPlugFrame*) {
                ViewServices services;
                auto desktop = std::make_unique<HeadlessDesktop>();
                hostWindow = desktop->createWindow("host", platform::window::kNoWindow, nullptr);
                auto engine = std::make_unique<FakeBrowserEngine>();
                // The plain pointers must be taken before the moves below, which leave both
                // unique_ptrs null. They are good only as long as the view keeps these services.
                this->desktop = desktop.get();
                this->engine = engine.get();
                services.loop = std::make_unique<PollEventLoop>();
                services.windows = std::move(desktop);
                services.engine = std::move(engine);
                ++servicesMade;
                return std::optional<ViewServices>(std::move(services));
            }));
    }

    // The host's window is made with the services; headless ids start at 2.
    Steinberg::tresult attach() {
        return view->attached(reinterpret_cast<void*>(std::uintptr_t{2}), "X11EmbedWindowID");
    }
    // Finishes the two stages of the browser's start in their order, the environment and then the
    // controller. A test needs an attach first, because `engine` is null before it, and null comes
    // back if either stage is refused.
    FakeWebView* ready() {
        if (!engine->completeEnvironment(true) || !engine->completeController(true)) return nullptr;
        return engine->lastWebView();
    }

    Log log;
    // Members are destroyed in reverse order, so the view goes before the bindings it was given
    // pointers to, and these go before the log.
    NamedBindings first{"alpha", log};
    NamedBindings second{"beta", log};
    Steinberg::IPtr<RecordingController> controller;
    Steinberg::IPtr<WebviewPluginView> view;
    HeadlessDesktop* desktop = nullptr;
    FakeBrowserEngine* engine = nullptr;
    WindowId hostWindow = 0;
    int servicesMade = 0;
};

TEST_F(WebviewPluginViewTest, TheReadyBrowserIsBoundTitledSizedAndLoadsThePage) {
    ASSERT_EQ(attach(), kResultOk);
    // The browser object exists as soon as the attach returns, but its page does not. Binding,
    // sizing and loading wait for the two stages that `ready` completes.
    ASSERT_NE(view->browser(), nullptr);
    const WindowId child = desktop->findChild(hostWindow, "webview");
    ASSERT_NE(child, platform::window::kNoWindow);
    EXPECT_TRUE(desktop->isVisible(child));
    EXPECT_TRUE(log.empty());  // nothing before the browser is ready

    FakeWebView* page = ready();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(log, (Log{"bind alpha", "bind beta"}));
    EXPECT_EQ(desktop->title(child), "CorvaneEQ");
    EXPECT_EQ(desktop->clientRect(child), (platform::window::Rect{0, 0, 1400, 900}));
    EXPECT_FALSE(desktop->isResizable(child));
    EXPECT_EQ(page->bounds(), (platform::window::Rect{0, 0, 1400, 900}));
    // The transport first, then the stubs in binding order.
    ASSERT_GE(page->documentScripts().size(), 3u);
    EXPECT_EQ(page->documentScripts()[0], kTransportScript);
    EXPECT_EQ(page->documentScripts()[1], stubScript("alpha"));
    EXPECT_EQ(page->documentScripts()[2], stubScript("beta"));
    EXPECT_FALSE(page->zoomControlEnabled());
    EXPECT_FALSE(page->pinchZoomEnabled());

    const std::string root = contentRootFor(platform::modulePath());
    EXPECT_EQ(page->contentRoot(), root);
    ASSERT_EQ(page->navigations().size(), 1u);
    EXPECT_EQ(page->navigations()[0], platform::browser::fileUrlFromPath(root + "/index.html"));
    EXPECT_EQ(engine->environmentRequests().at(0).developerTools, false);
}

// The host may send a view removed and attached again, or let it go while
// the browser still starts: each attach has a browser of its own, and the
// page's pushes stop before a browser ends.
TEST_F(WebviewPluginViewTest, RemovalEndsTheBrowserAndAnotherAttachMakesANewOne) {
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_EQ(view->removed(), kResultOk);  // before the browser is ready
    EXPECT_EQ(view->browser(), nullptr);
    // `ready` was not called, so this shows that a browser still starting counts as running and
    // that the controller hears of the removal before it ends.
    EXPECT_EQ(controller->log, (Log{"attached", "removed, browser alive"}));
    EXPECT_TRUE(log.empty());

    ASSERT_EQ(attach(), kResultOk);
    EXPECT_EQ(servicesMade, 2);
    ASSERT_NE(ready(), nullptr);
    // One pair and not two: the first attach ended before its browser was ready and so bound
    // nothing.
    EXPECT_EQ(log, (Log{"bind alpha", "bind beta"}));

    controller->log.clear();
    // This drops the last reference. The log shows that the destructor does the removal itself,
    // and does it before it reports the view destroyed.
    view = nullptr;  // released while attached
    EXPECT_EQ(controller->log, (Log{"removed, browser alive", "destroyed"}));
}

TEST_F(WebviewPluginViewTest, AHostThatDestroysItsWindowEndsTheBrowser) {
    ASSERT_EQ(attach(), kResultOk);
    FakeWebView* page = ready();
    ASSERT_NE(page, nullptr);
    desktop->destroyWindow(hostWindow);
    // The engine and the page can still be read here because the view keeps its services until
    // `removed` is called.
    EXPECT_FALSE(engine->browserRunning());
    EXPECT_TRUE(page->closed());
    // What the host still sends reaches nothing.
    Steinberg::ViewRect size(0, 0, 1000, 700);
    EXPECT_EQ(view->onSize(&size), kResultOk);
    EXPECT_EQ(view->onFocus(true), kResultOk);
    // The browser object outlives its window, so the call is allowed, but neither the script nor
    // its callback may run.
    view->browser()->EvalJS("1", [](const Json&) { ADD_FAILURE() << "evaluated without a browser"; });
    EXPECT_TRUE(page->executedScripts().empty());
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(WebviewPluginViewTest, OnlyX11WindowsAreTakenAndForwardingNeedsABrowser) {
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    // The type is compared exactly, case included, so the lower-case spelling of the right name is
    // refused as well.
    for (const char* type : {"HWND", "NSView", "", "x11embedwindowid"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(view->isPlatformTypeSupported(type), kResultFalse);
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{2}), type), kResultFalse);
    }
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
    EXPECT_EQ(view->attached(nullptr, "X11EmbedWindowID"), kResultFalse);
    // No refused attach got as far as the factory, so the type and the parent are checked before
    // any service is made.
    EXPECT_EQ(servicesMade, 0);

    // Before an attach the view only keeps what it is told.
    Steinberg::ViewRect size(0, 0, 1000, 700);
    EXPECT_EQ(view->onSize(&size), kResultOk);
    EXPECT_EQ(view->onFocus(false), kResultOk);
    view->SetContentScale(0);
    view->SetContentScale(-1);
    view->SetContentScale(1.5);
    ASSERT_EQ(attach(), kResultOk);
    FakeWebView* page = ready();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->rasterizationScale(), 1.5);
    EXPECT_FALSE(page->shouldDetectMonitorScaleChanges());
    // The size sent before the attach wins over the 1400 by 900 given to the constructor.
    EXPECT_EQ(page->bounds(), (platform::window::Rect{0, 0, 1000, 700}));

    EXPECT_EQ(view->onFocus(false), kResultOk);
    EXPECT_FALSE(page->isVisible());
    Steinberg::ViewRect larger(0, 0, 1600, 1000);
    // Resized while hidden. The bounds are read after the page is shown again, so the new size
    // must not get lost in between.
    EXPECT_EQ(view->onSize(&larger), kResultOk);
    EXPECT_EQ(view->onFocus(true), kResultOk);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->bounds(), (platform::window::Rect{0, 0, 1600, 1000}));
    EXPECT_EQ(view->canResize(), kResultFalse);
}

// A browser starts at the view's scale. One that takes a new scale while
// it runs gets it at once; one that keeps its starting scale is replaced by
// a browser started with the new one, which is bound and loads the page
// again.
TEST(WebviewPluginViewFailureTest, WhatTheSetUpThrowsNeverReachesTheHost) {
    const auto controller = Steinberg::owned(new RecordingController());
    Steinberg::ViewRect size(0, 0, 1400, 900);
    const auto view = Steinberg::owned(new WebviewPluginView(
        controller, "CorvaneEQ", {}, &size, {},
        [](Steinberg::IPlugFrame*) -> std::optional<ViewServices> { throw std::bad_alloc(); }));
    // An exception must not cross into the host, so the bad_alloc thrown by the factory has to
    // come back as a failed attach. The two calls after it show that the view can still be used
    // without services.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{2}), "X11EmbedWindowID"), kResultFalse);
    EXPECT_EQ(view->onSize(&size), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(WebviewPluginViewTest, AScaleChangeReachesTheRunningBrowserOrStartsANewOne) {
    for (const bool fixedAtStart : {false, true}) {
        SCOPED_TRACE(fixedAtStart ? "fixed at start" : "live");
        // The framework has already run SetUp once. Running it again gives each round a fresh
        // controller and view, so the second does not inherit the scale or browser of the first.
        SetUp();
        log.clear();
        view->SetContentScale(1.5);
        ASSERT_EQ(attach(), kResultOk);
        // The engine exists only after the attach, so the flag cannot be set sooner. It is in
        // place before the scale changes to 2.0, which is where it matters.
        engine->scalesFixedAtStart = fixedAtStart;
        FakeWebView* page = ready();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(engine->environmentRequests().size(), 1u);
        // The scale set before the attach is part of the start request, so the browser does not
        // begin at 1 and change later.
        EXPECT_EQ(engine->environmentRequests()[0].deviceScale, 1.5);

        view->SetContentScale(2.0);
        if (!fixedAtStart) {
            EXPECT_EQ(page->rasterizationScale(), 2.0);
            EXPECT_EQ(engine->environmentRequests().size(), 1u);
            EXPECT_EQ(log, (Log{"bind alpha", "bind beta"}));
            continue;
        }
        EXPECT_TRUE(page->closed());
        ASSERT_EQ(engine->environmentRequests().size(), 2u);
        EXPECT_EQ(engine->environmentRequests()[1].deviceScale, 2.0);
        FakeWebView* next = ready();
        ASSERT_NE(next, nullptr);
        EXPECT_NE(next, page);
        // Two pairs: the replacement browser has a page of its own, and functions bound to the old
        // one do not carry over.
        EXPECT_EQ(log, (Log{"bind alpha", "bind beta", "bind alpha", "bind beta"}));
        EXPECT_EQ(next->navigations().size(), 1u);
        EXPECT_EQ(next->bounds(), (platform::window::Rect{0, 0, 1400, 900}));
        // The same scale again changes nothing.
        view->SetContentScale(2.0);
        EXPECT_EQ(engine->environmentRequests().size(), 2u);
    }
}

TEST_F(WebviewPluginViewTest, PageMessagesAreHandledEchoedAndScriptResultsParsed) {
    ASSERT_EQ(attach(), kResultOk);
    FakeWebView* page = ready();
    ASSERT_NE(page, nullptr);
    const std::string call = R"({"id":1,"method":"alpha","params":[]})";
    ASSERT_TRUE(page->pageMessage(call));
    EXPECT_EQ(page->postedMessages().front(), call);
    page->pageObjectMessage(R"({"id":2,"method":"alpha","params":[]})");  // not text: neither handled nor echoed
    EXPECT_EQ(page->postedMessages().size(), 1u);
    // Finishes the scripts still waiting until none is left. Otherwise `completeScript` in the
    // loop below would finish the answer to this call in place of the script under test.
    while (page->completeScript(true, "null")) {
    }  // the answer to the call

    struct Case {
        bool ok;
        const char* result;
        bool called;
    };
    // The callback runs only for a script that succeeded with text that parses. "null" is valid
    // JSON and counts as a result, while "not json" is dropped without a call.
    for (const Case& c : {Case{true, "{\"a\":1}", true}, Case{true, "null", true}, Case{false, "", false},
                          Case{true, "not json", false}}) {
        SCOPED_TRACE(c.result);
        bool called = false;
        view->browser()->EvalJS("x", [&](const Json&) { called = true; });
        ASSERT_TRUE(page->completeScript(c.ok, c.result));
        EXPECT_EQ(called, c.called);
    }
}

TEST(ContentRootTest, IsTheResourcesFolderBesideTheModulesFolder) {
    struct Case {
        const char* module;
        const char* root;
    };
    // The file name and its folder are dropped and Resources/ is added. "/a/./b/../c/m.so" is
    // first reduced to "/a/c/m.so", which gives "/a/Resources/". For "/m.so" the parent of the
    // root is the root itself. Blanks, '#' and '%' stay as they are, since this is a path and not
    // a URL. An empty or relative path has no root.
    for (const Case& c : {Case{"/x/a b#%/CorvaneEQ.vst3/Contents/x86_64-linux/CorvaneEQ.so",
                               "/x/a b#%/CorvaneEQ.vst3/Contents/Resources/"},
                          Case{"/m.so", "/Resources/"}, Case{"/a/./b/../c/m.so", "/a/Resources/"}, Case{"", ""},
                          Case{"relative/m.so", ""}}) {
        SCOPED_TRACE(c.module);
        EXPECT_EQ(contentRootFor(c.module), c.root);
    }
}

}  // namespace
}  // namespace CorvaneEQ::webhost

namespace CorvaneEQ::webhost {
namespace {

TEST(ChromiumBrowserDispatchTest, RunsAtOnceOnTheUiThreadAndQueuesFromOthers) {
    PollEventLoop loop;
    HeadlessDesktop desktop;
    FakeBrowserEngine engine;
    auto browser = CreateBrowser(desktop, loop, engine, platform::window::kNoWindow, false, nullptr);
    ASSERT_NE(browser, nullptr);
    const auto uiThread = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn;
    browser->Dispatch([&] { ranOn.push_back(std::this_thread::get_id()); });
    EXPECT_EQ(ranOn, std::vector<std::thread::id>{uiThread});

    // The join makes sure the closure is queued before the next check. The count is still 1 there,
    // because a closure from another thread waits for the loop.
    std::thread([&] { browser->Dispatch([&] { ranOn.push_back(std::this_thread::get_id()); }); }).join();
    EXPECT_EQ(ranOn.size(), 1u);
    EXPECT_TRUE(loop.runUntil([&] { return ranOn.size() == 2; }, 5000));
    EXPECT_EQ(ranOn.back(), uiThread);

    // A closure still queued when the browser goes never runs.
    bool late = false;
    std::thread([&] { browser->Dispatch([&] { late = true; }); }).join();
    browser.reset();
    // Gives the loop a turn after the browser is gone, so a closure left in the queue would have
    // its chance to run and set `late`.
    loop.runOnce(10);
    EXPECT_FALSE(late);
    EXPECT_FALSE(engine.browserRunning());
}

TEST(ChromiumBrowserSetupTest, ABrowserThatCannotStartLeavesNoWindow) {
    PollEventLoop loop;
    HeadlessDesktop desktop;
    FakeBrowserEngine engine;
    engine.refuseToStart = true;
    const WindowId host = desktop.createWindow("host", platform::window::kNoWindow, nullptr);
    EXPECT_EQ(CreateBrowser(desktop, loop, engine, host, false, nullptr), nullptr);
    // The null result alone would not show a leftover child window, so the host is searched for
    // one.
    EXPECT_EQ(desktop.findChild(host, "webview"), platform::window::kNoWindow);
}

}  // namespace
}  // namespace CorvaneEQ::webhost
