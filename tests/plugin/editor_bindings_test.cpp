// The page functions an editor gets from the real features: each answers a
// call through the bridge, bound in the features' registry order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_https_client.h"
#include "platform/user_data_folder.h"
#include "plugin/controller.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/in_process_plugin.h"
#include "tests/support/recording_webview.h"
#include "webview/page_scripts.h"

using namespace Steinberg;

namespace CorvaneEQ {
namespace {

TEST(EditorBindingsTest, EveryFeaturePageFunctionAnswersThroughTheBridge) {
    // Binding the update functions may start the day's check, and the page
    // functions write their files: both stay in this test.
    test::TempFolder folder;
    platform::ScopedUserDataFolder data(folder.path());
    platform::FakeHttpsClient server(platform::HttpResponse{true, 404, ""});
    platform::ScopedHttpsClient useServer(server);
    test::InProcessPlugin plugin;
    ASSERT_TRUE(plugin.create());
    auto* controller = dynamic_cast<CorvaneEQController*>(plugin.instance.controller());
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->makeEditorBindings());

    test::RecordingWebview webview;
    for (webhost::Bindings* bindings : controller->editorBindings()) bindings->Bind(&webview);

    // Each with arguments its function reads, answered with a value (a
    // rejection would mean the name is bound to the wrong reader).
    struct Case {
        const char* name;
        const char* params;
    } const cases[] = {
        {"resoGetReduction", "[]"},
        {"naturalHfInfo", "[]"},
        {"gmGetStatus", "[1e300]"},
        {"gmRequestFastAdapt", "[]"},
        {"instList", "[]"},
        {"instParams", "[0, 0]"},
        {"instEdit", "[0, 2002, 0.5]"},
        {"instGesture", "[0, 2002, \"begin\", 0.5]"},
        {"instSetLabel", "[0, \"x\"]"},
        {"eqUpdateGetState", "[]"},
        {"eqUpdateSetEnabled", "[\"x\"]"},
        {"eqUpdateRemindLater", "[]"},
        {"eqUpdateSkipVersion", "[]"},
    };
    std::int32_t seq = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++seq;
        const std::size_t before = webview.evaluations().size();
        webview.receive("{\"id\":" + std::to_string(seq) + ",\"method\":\"" + c.name + "\",\"params\":" + c.params +
                        "}");
        webview.drain();
        const std::vector<std::string> scripts = webview.evaluatedScripts();
        ASSERT_EQ(scripts.size(), before + 1);
        const std::string& answer = scripts.back();
        const std::string resolved = webhost::resolveScript(seq, nullptr);
        // The answer script up to its result is the resolve script's.
        EXPECT_EQ(answer.substr(0, resolved.find("null")), resolved.substr(0, resolved.find("null")));
    }
}

}  // namespace
}  // namespace CorvaneEQ
