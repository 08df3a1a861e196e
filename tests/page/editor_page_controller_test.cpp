// The shipped editor page in real headless Chromium on the real edit
// controller and every page function it binds: a drag reaches the host as
// one gesture over frequency and gain, and the drawn curve follows a value
// the host sets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host_context.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/controller.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/support/browser_webview.h"
#include "tests/support/chromium_pages.h"
#include "tests/support/recording_connection.h"
#include "tests/support/test_paths.h"
#include "webview/bindings.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using host::HandlerCall;
using platform::browser::BrowserWebView;

// Joins a real controller to the shipped page in a headless browser and checks both directions
// between them. SetUp() copies the bundle's resources to the page root and gives the controller a
// flat bell; openEditor() then creates the view, binds the page functions, loads the page and
// waits for a drawn curve. One test plays pointer events in the page and reads the calls recorded
// by the handler. The other sets a value on the controller and polls the page until the curve
// shows it.
const ParamId kEnabled = bandParamId(kBandBase, 0, kBandEnabled);
const ParamId kFreq = bandParamId(kBandBase, 0, kBandFreq);
const ParamId kGain = bandParamId(kBandBase, 0, kBandGain);

class EditorPageControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pages.available()) GTEST_SKIP() << "no chromium installed";
        // The page as the bundle ships it.
        const std::filesystem::path resources = test::bundleDir() + "/Contents/Resources";
        // The iterator yields a directory before its contents, so the folder exists by the time
        // its files are written.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(resources)) {
            const std::filesystem::path relative = std::filesystem::relative(entry.path(), resources);
            if (entry.is_directory()) {
                std::filesystem::create_directories(pages.root() + relative.string());
                continue;
            }
            // Binary mode keeps images, fonts and line ends byte for byte.
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            pages.write(relative.string(), text.str());
        }
        // owned() takes over the reference that new created without adding one, so the IPtr's
        // release balances it.
        controller = owned(new CorvaneEQController());
        ASSERT_EQ(controller->initialize(&context), kResultOk);
        controller->setComponentHandler(&handler);
        ASSERT_EQ(controller->connect(&peer), kResultOk);
        // One bell at 1 kHz, 0 dB, before the editor opens.
        controller->setParamNormalized(kEnabled, 1.0);
        controller->setParamNormalized(kFreq, mapping::normFrequency(1000.0));
        controller->setParamNormalized(kGain, mapping::normGain(0.0));
    }
    void TearDown() override {
        // TearDown() runs even when SetUp() skips, and then there is no controller to take down.
        if (!controller) return;
        controller->disconnect(&peer);
        controller->setComponentHandler(nullptr);
        controller->terminate();
    }

    void openEditor() {
        editor = owned(controller->createView("editor"));
        ASSERT_NE(editor, nullptr);
        view = pages.open();
        ASSERT_NE(view, nullptr);
        webview = std::make_unique<test::BrowserWebviewAdapter>(*view, pages.root());
        // Bound before the page loads, so that its scripts find the functions when they first run.
        for (webhost::Bindings* bindings : controller->editorBindings()) bindings->Bind(webview.get());
        ASSERT_TRUE(pages.load(*view, "index.html"));
        // The ready class alone is not enough: the tests read the curve, so it must hold points
        // too.
        ASSERT_TRUE(until("document.body.classList.contains('ready') && CorvaneEQ.editor.view.curve.length > 0"))
            << pages.eval(*view, "document.body.className");
    }
    bool until(const std::string& condition) {
        // The double negation turns a truthy result into a boolean, so that the text to compare is
        // "true".
        return pages.runUntil([&] { return pages.eval(*view, "!!(" + condition + ")") == "true"; });
    }
    std::string eval(const std::string& script) { return pages.eval(*view, script); }

    // The summed curve's level the page holds nearest to a frequency.
    double drawnDbNear(double hz) {
        // Distance is measured on a log scale, as ratios: from 1000 Hz, 500 and 2000 are equally
        // far. An empty curve gives null, which std::stod can't convert, so openEditor() has to
        // come first.
        const std::string script =
            "(() => { let best = null; for (const p of CorvaneEQ.editor.view.curve) "
            "if (!best || Math.abs(Math.log(p.freqHz / " +
            std::to_string(hz) + ")) < Math.abs(Math.log(best.freqHz / " + std::to_string(hz) +
            "))) best = p; return best ? best.db : null; })()";
        return std::stod(eval(script));
    }

    // Members are destroyed in reverse order: the adapter goes before the pages that own its view,
    // and the controller's reference is released before the peer, handler and context it was
    // given.
    test::ChromiumPages pages;
    host::HostContext context;
    host::RecordingComponentHandler handler;
    test::RecordingConnection peer;
    IPtr<CorvaneEQController> controller;
    IPtr<IPlugView> editor;
    BrowserWebView* view = nullptr;
    std::unique_ptr<test::BrowserWebviewAdapter> webview;
};

TEST_F(EditorPageControllerTest, DraggingAHandleIsOneGestureOverFrequencyAndGain) {
    openEditor();
    // A press on the band's handle, one move to 2 kHz and +6 dB on the
    // display's axes, and the release.
    const std::string drag = R"((() => {
        const canvas = document.getElementById('display');
        const r = canvas.getBoundingClientRect();
        const x = (hz) => r.left + Math.log(hz / 10) / Math.log(CorvaneEQ.editor.geometry.highHz / 10) * r.width;
        const y = (db) => r.top + (30 - db) / 60 * r.height;
        const at = (type, hz, db) => canvas.dispatchEvent(new PointerEvent(type,
            {bubbles: true, pointerId: 1, button: 0, buttons: type === 'pointerup' ? 0 : 1, clientX: x(hz), clientY: y(db)}));
        at('pointerdown', 1000, 0); at('pointermove', 2000, 6); at('pointerup', 2000, 6);
        return true; })())";
    // Drops calls recorded so far, so that the list below holds only what the drag caused.
    handler.clear();
    // On the script's vertical axis 0 dB lies at (30 - 0) / 60 = 0.5 of the height and +6 dB at
    // 0.4, so the pointer moves up by a tenth of the display.
    ASSERT_EQ(eval(drag), "true");
    // The end of the gain edit is the last call expected, so once it arrives the sequence can be
    // compared.
    ASSERT_TRUE(pages.runUntil([&] {
        for (const HandlerCall& call : handler.calls())
            if (call.kind == HandlerCall::Kind::EndEdit && call.id == kGain) return true;
        return false;
    }));
    std::vector<std::pair<HandlerCall::Kind, ParamId>> seen;
    for (const HandlerCall& call : handler.calls()) seen.emplace_back(call.kind, call.id);
    using K = HandlerCall::Kind;
    // Frequency comes before gain in each phase, and one move gives one PerformEdit per parameter.
    // Comparing the whole list also rejects a second edit on release.
    const std::vector<std::pair<K, ParamId>> expected = {{K::BeginEdit, kFreq},   {K::BeginEdit, kGain},
                                                         {K::PerformEdit, kFreq}, {K::PerformEdit, kGain},
                                                         {K::EndEdit, kFreq},     {K::EndEdit, kGain}};
    EXPECT_EQ(seen, expected);
    // The values pass through display coordinates, hence a tolerance: 1% of 2000 is 20 Hz.
    EXPECT_NEAR(mapping::frequencyHz(controller->getParamNormalized(kFreq)), 2000.0, 2000.0 * 0.01);
    EXPECT_NEAR(mapping::gainDb(controller->getParamNormalized(kGain)), 6.0, 0.1);
}

TEST_F(EditorPageControllerTest, TheDrawnCurveFollowsAValueTheHostSets) {
    openEditor();
    EXPECT_NEAR(drawnDbNear(1000.0), 0.0, 0.01);
    // Automation: the host sets the controller's value; the page is pushed
    // the change and asks for the curve again.
    controller->setParamNormalized(kGain, mapping::normGain(12.0));
    // The limit is below 12 because no curve point needs to fall exactly on the bell's peak.
    ASSERT_TRUE(until("CorvaneEQ.editor.view.curve.some((p) => p.db > 11)"));
    EXPECT_NEAR(drawnDbNear(1000.0), 12.0, 0.5);
    // A decade below the bell the curve must stay flat, which tells a redrawn bell from a curve
    // that moved as a whole.
    EXPECT_NEAR(drawnDbNear(100.0), 0.0, 0.5);
    // The handler was not cleared in this test, so this also covers opening the editor.
    EXPECT_TRUE(handler.calls().empty()) << "a change from the host is no edit of the page";
}

}  // namespace
}  // namespace CorvaneEQ
