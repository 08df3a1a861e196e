/*
 * Walks a fake browser engine through its setup steps: an environment first, then a controller
 * that carries a web view, with both creations finished only by an explicit call from the test.
 * Callbacks store what they receive in locals, and later checks read those locals or the lists the
 * fakes record.
 */
#include <gtest/gtest.h>

#include "platform/browser/fake_browser.h"

namespace CorvaneEQ::platform::browser {
namespace {

TEST(BrowserFakeTest, SetUpCompletesOnDemandOrNeverAndRecordsThePage) {
    FakeBrowserEngine engine;
    std::shared_ptr<BrowserEnvironment> environment;
    // The returned handle keeps the request open, and the callback runs during
    // completeEnvironment, which is why environment is filled in right after that call.
    auto pending = engine.createEnvironment({"/profiles", false}, [&](bool ok, auto env) {
        EXPECT_TRUE(ok);
        environment = env;
    });
    EXPECT_TRUE(engine.browserRunning());
    // No controller has been asked for yet, so there is nothing to complete and the call answers
    // false.
    EXPECT_FALSE(engine.completeController(true));
    ASSERT_TRUE(engine.completeEnvironment(true));
    ASSERT_NE(environment, nullptr);

    std::shared_ptr<BrowserController> controller;
    pending = environment->createController(7, "/bundle/Resources/", [&](bool ok, auto c) {
        EXPECT_TRUE(ok);
        controller = c;
    });
    ASSERT_TRUE(engine.completeController(true));
    FakeWebView& view = *engine.lastWebView();
    EXPECT_EQ(view.parentWindow(), 7u);

    std::vector<std::string> texts;
    view.addWebMessageReceived([&](BrowserWebView&, const WebMessageReceivedArgs& args) {
        std::string t;
        if (args.tryGetWebMessageAsString(t)) texts.push_back(t);
    });
    // Nothing is delivered until a content-root document is shown.
    EXPECT_FALSE(view.pageMessage("early"));
    view.navigate("/elsewhere/index.html");
    view.navigate("/bundle/Resources/index.html");
    EXPECT_EQ(view.refusedNavigations(), std::vector<std::string>{"file:///elsewhere/index.html"});
    EXPECT_EQ(view.navigations(), std::vector<std::string>{"file:///bundle/Resources/index.html"});
    EXPECT_TRUE(view.pageMessage("call"));
    // An object message is delivered as well, so this answers true, but it does not read as a
    // string and the handler leaves it out of texts.
    EXPECT_TRUE(view.pageObjectMessage(R"({"a":1})"));
    EXPECT_EQ(texts, std::vector<std::string>{"call"});

    std::vector<std::string> results;
    view.executeScript("1+1", [&](bool ok, const std::string& r) { results.push_back(ok ? r : "failed"); });
    view.executeScript("x", [&](bool ok, const std::string& r) { results.push_back(ok ? r : "failed"); });
    // Scripts finish in the order they were started: "1+1" gets "2", "x" gets the failure, and a
    // third completion finds none waiting.
    EXPECT_TRUE(view.completeScript(true, "2"));
    EXPECT_TRUE(view.completeScript(false, ""));
    EXPECT_FALSE(view.completeScript(true, "3"));
    EXPECT_EQ(results, (std::vector<std::string>{"2", "failed"}));

    view.addPermissionRequested([](BrowserWebView&, PermissionRequestedArgs& args) {
        if (args.permissionKind() == PermissionKind::clipboardRead) args.setState(PermissionState::allow);
    });
    EXPECT_EQ(view.requestPermission(PermissionKind::clipboardRead), PermissionState::allow);
    EXPECT_EQ(view.requestPermission(PermissionKind::microphone), PermissionState::defaultState);

    controller->setBounds({0, 0, 1400, 900});
    // A negative scale is not taken over, so the controller still reports 1.0.
    controller->setRasterizationScale(-1);
    EXPECT_EQ(controller->bounds().width(), 1400);
    EXPECT_EQ(controller->rasterizationScale(), 1.0);

    controller->close();
    EXPECT_EQ(controller->webView(), nullptr);
    environment.reset();
    pending.reset();
    controller.reset();
    EXPECT_FALSE(engine.browserRunning());
}

TEST(BrowserFakeTest, ACreationThatNeverCompletesEndsWhenCancelled) {
    FakeBrowserEngine engine;
    auto pending = engine.createEnvironment({"/p", true}, [](bool, auto) { ADD_FAILURE(); });
    EXPECT_TRUE(engine.browserRunning());
    EXPECT_TRUE(engine.environmentRequests().at(0).developerTools);
    pending.reset();
    EXPECT_FALSE(engine.browserRunning());
    // Dropping the handle withdrew the request, so nothing is left to complete; had the callback
    // run anyway, its ADD_FAILURE would fail the test.
    EXPECT_FALSE(engine.completeEnvironment(true));
    engine.refuseToStart = true;
    EXPECT_EQ(engine.createEnvironment({"/p", false}, [](bool, auto) {}), nullptr);
}

}  // namespace
}  // namespace CorvaneEQ::platform::browser
