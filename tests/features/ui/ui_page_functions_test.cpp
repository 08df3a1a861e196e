// The ui feature's page functions, called as the page calls them: through a
// test web view without an editor, and through the browser of an attached
// editor on a headless desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_state_registry.h"
#include "editor/eq_editor_view.h"
#include "features/ui/ui_bindings.h"
#include "host/plug_frame.h"
#include "platform/user_data_folder.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/editor_desktop.h"
#include "tests/support/recording_webview.h"

namespace CorvaneEQ::ui {
namespace {

using editor::EditorState;
using editor::EditorStateRegistry;
using editor::kAutoMode;
using editor::kFixedMode;
using platform::window::KeyMessage;
using webhost::Json;

// Sends JSON calls to the ui functions and reads each answer back out of the script that the
// bridge runs in the page. A call goes either through a recording page with no editor or, after
// attach(), through the browser of an editor on a simulated desktop, and both ways share one
// sequence counter that pairs answers with calls. The tests then check the answer against its
// effects: the remembered editor state, the view's state, the resize requests and the keys posted
// to the host's window. An Answer with resolved false means that no resolving script was found for
// the call.
struct Answer {
    bool resolved = false;
    Json value;
};

// The answer script of call `seq` among `scripts`.
Answer answerIn(const std::vector<std::string>& scripts, int seq) {
    // Call 7 is answered by "window._rpc[7].resolve(...); delete window._rpc[7]", with the JSON
    // value between the brackets. The closing bracket in the head keeps call 1 from matching the
    // answer to call 12.
    const std::string entry = "window._rpc[" + std::to_string(seq) + "]";
    const std::string head = entry + ".resolve(";
    const std::string tail = "); delete " + entry;
    // The prefix test comes first, then the length test, which keeps the unsigned subtraction for
    // substr from wrapping on a short script. The tail is cut off by its length and not compared.
    for (const std::string& s : scripts)
        if (s.rfind(head, 0) == 0 && s.size() >= head.size() + tail.size())
            return {true, Json::parse(s.substr(head.size(), s.size() - head.size() - tail.size()))};
    return {};
}

// The params are pasted in as raw JSON text, so a test can send wrong types or an object where an
// array belongs. The text must still be valid JSON.
std::string message(int seq, const std::string& method, const std::string& params) {
    return "{\"id\":" + std::to_string(seq) + ",\"method\":\"" + method + "\",\"params\":" + params + "}";
}

// Holds one controller with its ui functions bound to the recording page. A test that needs an
// editor calls attach() first; call() and answerOf() use its view and must not run before that.
class UiPageFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = Steinberg::owned(new Steinberg::Vst::EditController());
        EditorStateRegistry::instance().attachController(controller);
        bindings.emplace(controller.get());
        bindings->Bind(&page);
    }
    // The view is detached and released while its host window and controller still exist; the
    // registry entry goes last. Tests that never attach have no view to remove.
    void TearDown() override {
        if (view) view->removed();
        view = nullptr;
        EditorStateRegistry::instance().eraseController(controller);
    }

    // Without an editor: through the test web view.
    Answer callUnattached(const std::string& method, const std::string& params) {
        // Drawn from the same counter as in call(), so a number is not used twice within a test
        // and an older script cannot pass for this answer.
        const int seq = ++lastSeq;
        page.receive(message(seq, method, params));
        // The scripts are read only after the page has been drained.
        page.drain();
        return answerIn(page.evaluatedScripts(), seq);
    }
    // An editor of this controller attached to the host's window at
    // `dpi`, its browser ready and the functions bound to it.
    void attach(int dpi, void* parent = nullptr) {
        // The work area equals the whole monitor, so no taskbar reduces the room for the editor.
        host.emplace(platform::window::Rect{0, 0, 1920, 1080}, platform::window::Rect{0, 0, 1920, 1080}, dpi);
        // A second desktop with the same monitor and DPI, used for creating the view; the host's
        // own services take over from there.
        platform::window::HeadlessDesktop creation;
        creation.addMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, dpi, true);
        view = Steinberg::owned(dynamic_cast<editor::EqEditorView*>(editor::createEditorView(
            controller, "CorvaneEQ", {&*bindings}, Steinberg::ViewRect(), creation, host->services())));
        ASSERT_TRUE(view);
        // The frame is set before attaching, so it is in place to record any size the view asks
        // for.
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(parent != nullptr ? parent : host->parent(), Steinberg::kPlatformTypeX11EmbedWindowID),
                  Steinberg::kResultOk);
        // The simulated engine finishes its start in two steps, and only when told to: first the
        // environment, then the controller. Calls need the browser that results.
        ASSERT_TRUE(host->engine->completeEnvironment(true));
        ASSERT_TRUE(host->engine->completeController(true));
    }
    Answer call(const std::string& method, const std::string& params) {
        const int seq = ++lastSeq;
        view->browser()->OnMessage(message(seq, method, params));
        std::vector<std::string> scripts;
        // The engine records every script run so far, not just the new ones; answerIn picks out
        // the one for this call.
        for (const auto& executed : host->engine->lastWebView()->executedScripts()) scripts.push_back(executed.script);
        return answerIn(scripts, seq);
    }
    // For calls that must resolve. A missing answer is recorded as a failure, and the test goes on
    // with a null value.
    Json answerOf(const std::string& method, const std::string& params) {
        const Answer answer = call(method, params);
        EXPECT_TRUE(answer.resolved) << method << params;
        return answer.value;
    }

    test::TempFolder temp;
    // Declared after the folder it points to, so it is destroyed first. It keeps the test away
    // from the real user data folder.
    platform::ScopedUserDataFolder userData{temp.path()};
    Steinberg::IPtr<Steinberg::Vst::EditController> controller;
    // Optional because it needs the controller, which exists only from SetUp on.
    std::optional<UiBindings> bindings;
    test::RecordingWebview page;
    std::optional<test::EditorHost> host;
    host::PlugFrame frame;
    Steinberg::IPtr<editor::EqEditorView> view;
    int lastSeq = 0;
};

TEST_F(UiPageFunctionsTest, WithoutAnEditorTheRememberedStateAnswers) {
    const Answer size = callUnattached("eqGetEditorSize", "[]");
    ASSERT_TRUE(size.resolved);
    // With nothing stored, the defaults answer: 1400 x 900 at scale 1, with the full pixel limits
    // as maximum.
    EXPECT_EQ(size.value, (Json{{"width", 1400},
                                {"height", 900},
                                {"minWidth", 1000},
                                {"minHeight", 640},
                                {"maxWidth", 3840},
                                {"maxHeight", 2400},
                                {"resizable", false}}));

    // The maximum is in logical units and shrinks as the scale grows: at 2.0, 3840 / 2 = 1920 and
    // 2400 / 2 = 1200. With no monitor to measure, the stored scale is also reported as the
    // automatic and the fitting one.
    EditorStateRegistry::instance().storeState(controller, {kFixedMode, 2.0, 1600, 1000});
    const Answer ui = callUnattached("eqGetUiSize", "[]");
    ASSERT_TRUE(ui.resolved);
    EXPECT_EQ(ui.value["mode"], "fixed");
    EXPECT_EQ(ui.value["scale"], 2.0);
    EXPECT_EQ(ui.value["autoScale"], 2.0);
    EXPECT_EQ(ui.value["fitScale"], 2.0);
    EXPECT_EQ(ui.value["maxWidth"], 1920);
    EXPECT_EQ(ui.value["maxHeight"], 1200);
    EXPECT_EQ(ui.value["width"], 1600);
    EXPECT_EQ(ui.value["resizable"], false);

    // Valid arguments throughout, so the false answers come from the missing editor. The calls
    // still resolve instead of being rejected, and the stored state stays as it was.
    const std::pair<const char*, const char*> setters[] = {
        {"eqSetEditorSize", "[1600, 1000]"}, {"eqSetUiScale", "[\"auto\"]"}, {"eqSetUiScale", "[1.5]"}};
    for (const auto& [method, params] : setters) {
        const Answer set = callUnattached(method, params);
        ASSERT_TRUE(set.resolved) << method << params;
        EXPECT_EQ(set.value, false) << method << params;
    }
    EditorState state;
    ASSERT_TRUE(EditorStateRegistry::instance().readState(controller, state));
    EXPECT_EQ(state, (EditorState{kFixedMode, 2.0, 1600, 1000}));
}

TEST_F(UiPageFunctionsTest, AnAttachedEditorReportsItsLayout) {
    attach(144);  // 1.5 on 1920 x 1080
    const Json ui = answerOf("eqGetUiSize", "[]");
    // 144 DPI over 96 gives 1.5, and the limits become 3840 / 1.5 = 2560 and 2400 / 1.5 = 1600.
    // The monitor offers 1280 x 720 logical units, too few for the default 1400 x 900, so the
    // editor opens smaller, with its height at the minimum.
    EXPECT_EQ(ui, (Json{{"kind", "reflow"},
                        {"mode", "auto"},
                        {"scale", 1.5},
                        {"autoScale", 1.5},
                        {"fitScale", 1.5},
                        {"presets", {0.75, 1.0, 1.25, 1.5, 1.75, 2.0}},
                        {"scalable", true},
                        {"minWidth", 1000},
                        {"minHeight", 640},
                        {"maxWidth", 2560},
                        {"maxHeight", 1600},
                        {"width", 1200},
                        {"height", 640},
                        {"defaultWidth", 1400},
                        {"defaultHeight", 900},
                        {"resizable", true}}));
    EXPECT_EQ(answerOf("eqGetEditorSize", "[]")["resizable"], true);
}

TEST_F(UiPageFunctionsTest, SettersTakeNumbersAndScales) {
    attach(96);
    struct Case {
        const char* method;
        const char* params;
        bool answer;
        EditorState state;  // afterwards
    };
    // Must describe the same mode and size as the reset at the top of the loop, since refused
    // calls are expected to leave exactly that.
    const EditorState start{};
    // Numbers are rounded to the nearest whole: 1000.6 becomes 1001. Sizes below the minimum and
    // scales outside 0.75 to 2.0 are pulled to the limit and still answer true, while zero,
    // 100000.5, missing arguments and other types answer false and change nothing. "auto" is
    // case-sensitive.
    const Case cases[] = {
        {"eqSetEditorSize", "[1600.4, 1000.6]", true, {kAutoMode, 1.0, 1600, 1001}},
        {"eqSetEditorSize", "[0, 900]", false, start},
        {"eqSetEditorSize", "[\"1600\", 900]", false, start},
        {"eqSetEditorSize", "[1600]", false, start},
        {"eqSetEditorSize", "[1600, 100000.5]", false, start},
        {"eqSetEditorSize", "[true, 900]", false, start},
        {"eqSetEditorSize", "[500, 300]", true, {kAutoMode, 1.0, 1000, 640}},
        {"eqSetUiScale", "[2.5]", true, {kFixedMode, 2.0, 1400, 900}},
        {"eqSetUiScale", "[0.7]", true, {kFixedMode, 0.75, 1400, 900}},
        {"eqSetUiScale", "[\"Auto\"]", false, start},
        {"eqSetUiScale", "[]", false, start},
        {"eqSetUiScale", "{}", false, start},
        {"eqSetUiScale", "[0]", false, start},
        {"eqSetUiScale", "[true]", false, start},
        {"eqSetUiScale", "[null]", false, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + c.params);
        // Undoes the previous case, so that each row starts in auto mode at 1400 x 900.
        ASSERT_TRUE(view->setAutoScaleMode());
        ASSERT_TRUE(view->setLogicalSize(1400, 900));
        const Answer answer = call(c.method, c.params);
        ASSERT_TRUE(answer.resolved);
        EXPECT_EQ(answer.value, c.answer);
        // An auto state's own scale is only what was stored last.
        EXPECT_EQ(view->state().mode, c.state.mode);
        if (c.state.mode == kFixedMode) {
            EXPECT_DOUBLE_EQ(view->state().scale, c.state.scale);
        }
        EXPECT_EQ(view->state().width, c.state.width);
        EXPECT_EQ(view->state().height, c.state.height);
    }
    // [500, 300] asked the host for the minimum size.
    EXPECT_TRUE(std::any_of(frame.resizeRequests().begin(), frame.resizeRequests().end(),
                            [](const Steinberg::ViewRect& r) { return r.getWidth() == 1000 && r.getHeight() == 640; }));
    // Leaves auto mode first; otherwise the switch back to it would prove nothing.
    ASSERT_TRUE(view->setFixedScale(1.0));
    EXPECT_EQ(answerOf("eqSetUiScale", "[\"auto\"]"), true);
    EXPECT_EQ(view->state().mode, kAutoMode);
    // An object where the array belongs is the bridge's rejection.
    EXPECT_FALSE(call("eqSetUiScale", "{\"scale\": 1}").resolved);
}

// Scan codes of PC/AT set 1, the oracle.
constexpr std::int64_t kSpace = 0x39 << 16;
// The scan code sits in bits 16 to 23 of a Windows key message's lParam, above the repeat count in
// the low 16 bits.
constexpr std::int64_t kA = 0x1E << 16;
constexpr std::int64_t kF10 = 0x44 << 16;
constexpr std::int64_t kExtended = 1 << 24;
// Bit 29 is the context code, set while Alt is held.
constexpr std::int64_t kAltBit = 1 << 29;
// Set when the key was already down: on each release, and on a press that is a repeat.
constexpr std::int64_t kPrevious = 1 << 30;
// Bit 31 marks a release. The shift is done in 64 bits because the result does not fit a 32-bit
// int; releasing space thus gives 0xC0390001, a positive value.
constexpr std::int64_t kTransition = std::int64_t{1} << 31;

TEST_F(UiPageFunctionsTest, KeysArePostedToTheHostWindow) {
    attach(96);
    struct Case {
        const char* params;
        std::optional<KeyMessage> posted;
    };
    using platform::window::kKeyDown;
    using platform::window::kKeyUp;
    using platform::window::kSysKeyDown;
    using platform::window::kSysKeyUp;
    // Alt turns a key into a system key message unless the sixth argument is set too, and F10 is a
    // system key even without Alt. Numbers serve as flags, arguments beyond the sixth are ignored
    // and 65.9 is cut to 65. Codes 0 and 255, text, fewer than six arguments and values outside
    // the integer range post nothing.
    const Case cases[] = {
        {"[true, 32, false, false, false, false]", KeyMessage{kKeyDown, 32, kSpace | 1}},
        {"[false, 32, false, false, false, false]", KeyMessage{kKeyUp, 32, kSpace | 1 | kPrevious | kTransition}},
        {"[true, 65, false, false, true, false]", KeyMessage{kSysKeyDown, 65, kA | 1 | kAltBit, false, true}},
        {"[false, 65, false, false, true, false]",
         KeyMessage{kSysKeyUp, 65, kA | 1 | kAltBit | kPrevious | kTransition, false, true}},
        {"[true, 65, false, false, true, true]", KeyMessage{kKeyDown, 65, kA | 1 | kAltBit, true, true}},
        {"[true, 65, false, false, false, true]", KeyMessage{kKeyDown, 65, kA | 1, true, false}},
        {"[true, 121, false, false, false, false]", KeyMessage{kSysKeyDown, 0x79, kF10 | 1}},
        {"[1, 65, 1, 1, 0, 0, \"extra\"]", KeyMessage{kKeyDown, 65, kA | 1 | kExtended | kPrevious}},
        {"[true, 65.9, false, false, false, false]", KeyMessage{kKeyDown, 65, kA | 1}},
        {"[true, 0, false, false, false, false]", std::nullopt},
        {"[true, 255, false, false, false, false]", std::nullopt},
        {"[true, 32, false, false, false]", std::nullopt},
        {"[true, 1e20, false, false, false, false]", std::nullopt},
        {"[true, -1e20, false, false, false, false]", std::nullopt},
        {"[true, 4294967328, false, false, false, false]", std::nullopt},  // 2^32 + 32 is not space
        {"[true, \"32\", false, false, false, false]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // The desktop keeps the keys of all earlier cases, so only the growth in their number
        // tells what this call posted.
        const std::size_t before = host->desktop.postedKeys().size();
        EXPECT_EQ(answerOf("forwardKeyToHost", c.params), c.posted.has_value());
        // Fatal on a mismatch, because back() below needs the new entry to exist.
        ASSERT_EQ(host->desktop.postedKeys().size(), before + (c.posted ? 1 : 0));
        if (c.posted) {
            EXPECT_EQ(host->desktop.postedKeys().back().target, host->hostWindow);
            EXPECT_EQ(host->desktop.postedKeys().back().message, *c.posted);
        }
    }
    // The same call succeeded as the first case, so false here reports the failed post. It comes
    // last because the setting stays on.
    host->desktop.setPostingFails(true);
    EXPECT_EQ(answerOf("forwardKeyToHost", "[true, 32, false, false, false, false]"), false);
}

TEST_F(UiPageFunctionsTest, AKeyFromATopLevelWindowGoesNowhere) {
    // A parent the desktop does not know: the browser's window is then a
    // top-level one.
    attach(96, reinterpret_cast<void*>(std::uintptr_t{999}));
    // A key that is posted when the parent is known, so the refusal is due to the window and not
    // to the arguments.
    EXPECT_EQ(answerOf("forwardKeyToHost", "[true, 32, false, false, false, false]"), false);
    EXPECT_TRUE(host->desktop.postedKeys().empty());
}

}  // namespace
}  // namespace CorvaneEQ::ui
