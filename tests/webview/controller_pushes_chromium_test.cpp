// Pushes of subscribed parameters from the real edit controller (test host
// context, recording handler and connection) into pages in real headless
// Chromium, counted by the pages themselves.
#include <gtest/gtest.h>

#include "host/host_context.h"
#include "plugin/controller.h"
#include "pluginterfaces/gui/iplugview.h"
#include "plugin/processor_state.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/support/browser_webview.h"
#include "tests/support/chromium_pages.h"
#include "tests/support/recording_connection.h"
#include "webview/bindings.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::webhost {
namespace {

using platform::browser::BrowserWebView;

constexpr ParamID kFreqId = 2002;  // Band 1 Freq

const char* const kPage = R"(<script>
    window.pushes = [];
    function notifyParameterChange(p) { window.pushes.push(p); }
    </script>)";

class ControllerPushesChromiumTest : public ::testing::Test {
protected:
    struct Page {
        BrowserWebView* view = nullptr;
        std::unique_ptr<test::BrowserWebviewAdapter> webview;
        Steinberg::IPtr<Steinberg::IPlugView> editor;
    };

    void SetUp() override {
        if (!pages.available()) GTEST_SKIP() << "no chromium installed";
        pages.write("index.html", kPage);
        controller = owned(new CorvaneEQController());
        ASSERT_EQ(controller->initialize(&context), kResultOk);
        controller->setComponentHandler(&handler);
        ASSERT_EQ(controller->connect(&peer), kResultOk);
    }
    void TearDown() override {
        if (!controller) return;
        controller->disconnect(&peer);
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }

    // An editor: the host asks for the view, its web view is made, bound
    // and loaded.
    void openEditor(Page& page) {
        page.editor = owned(controller->createView("editor"));
        ASSERT_NE(page.editor, nullptr);
        page.view = pages.open();
        ASSERT_NE(page.view, nullptr);
        page.webview = std::make_unique<test::BrowserWebviewAdapter>(*page.view, pages.root());
        for (Bindings* bindings : controller->editorBindings()) bindings->Bind(page.webview.get());
        ASSERT_TRUE(pages.load(*page.view, "index.html"));
    }
    // Runs the page's script to its end, awaiting every call in it.
    void run(Page& page, const std::string& body) {
        pages.eval(*page.view,
                   "window.ran = false; (async () => { " + body + " })().then(() => { window.ran = true; })");
        ASSERT_TRUE(pages.runUntil([&] { return pages.eval(*page.view, "window.ran") == "true"; }));
    }
    // What the page has been pushed so far, once everything sent has
    // arrived.
    Json pushes(Page& page) {
        pages.eval(*page.view, "0");
        return Json::parse(pages.eval(*page.view, "window.pushes"));
    }
    tresult loadStateWithFrequency(float normalized) {
        const Bytes bytes = writeProcessorStateCore([&](ParamId id) {
            return id == kFreqId ? normalized : static_cast<float>(controller->getParamNormalized(id));
        });
        IPtr<MemoryStream> stream = owned(new MemoryStream);
        int32 written = 0;
        stream->write(const_cast<std::uint8_t*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        return controller->setComponentState(stream);
    }

    test::ChromiumPages pages;
    host::HostContext context;
    host::RecordingComponentHandler handler;
    test::RecordingConnection peer;
    IPtr<CorvaneEQController> controller;
};

TEST_F(ControllerPushesChromiumTest, EachChangeOfASubscribedValueIsPushedOnceToTheAttachedPage) {
    Page first;
    openEditor(first);
    run(first, "await subscribeParameter(2002); await subscribeParameter(2002); await setParamNormalized(2002, 0.25);");
    Json seen = pushes(first);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["info"]["id"], kFreqId);
    EXPECT_EQ(seen[0]["normalized"], 0.25);

    // The same value again, or an edit reported to the host alone: nothing.
    run(first,
        "await setParamNormalized(2002, 0.25); await beginEdit(2002); await performEdit(2002, 0.9); "
        "await endEdit(2002);");
    controller->setParamNormalized(kFreqId, 0.25);
    EXPECT_EQ(pushes(first).size(), 1u);

    // A host change and a state load push as well.
    controller->setParamNormalized(kFreqId, 0.5);
    ASSERT_EQ(loadStateWithFrequency(0.75f), kResultOk);
    seen = pushes(first);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1]["normalized"], 0.5);
    EXPECT_EQ(seen[2]["normalized"], static_cast<double>(0.75f));

    // The editor closes and another opens: its page hears of the first
    // page's subscription, the first page no more.
    controller->editorDestroyed(nullptr);
    controller->setParamNormalized(kFreqId, 0.1);
    Page second;
    openEditor(second);
    controller->setParamNormalized(kFreqId, 0.2);
    EXPECT_EQ(pushes(first).size(), 3u);
    seen = pushes(second);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["normalized"], 0.2);

    // After terminate nothing is subscribed, also once initialised again.
    controller->terminate();
    ASSERT_EQ(controller->initialize(&context), kResultOk);
    controller->setParamNormalized(kFreqId, 0.3);
    EXPECT_EQ(pushes(second).size(), 1u);
}

}  // namespace
}  // namespace CorvaneEQ::webhost
