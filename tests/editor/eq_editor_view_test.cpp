/*
 * Drives the editor view through the calls a plug-in host makes, on a simulated desktop with a
 * browser engine that is completed by hand. A scripted frame plays the host's side of a resize:
 * the view calls resizeView, the frame answers in one of several ways, often calling back into the
 * view before it returns, and the tests check that rectangle, scale, wanted size and registry
 * entry still agree. A view needs its controller in the registry before it can store a state, and
 * must be gone before its frame is.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/editor_size_file.h"
#include "editor/editor_state_registry.h"
#include "editor/eq_editor_view.h"
#include "platform/user_data_folder.h"
#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/editor_desktop.h"

namespace CorvaneEQ::editor {
namespace {

using platform::window::HeadlessDesktop;
using platform::window::Rect;
using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::ViewRect;

// How the host answers resizeView.
enum class Host {
    OnSizeInside,          // calls onSize, then answers ok
    OkWithoutOnSize,       // answers ok and never calls onSize
    OnSizeLater,           // answers ok, calls onSize later from its loop
    ConstraintThenOnSize,  // asks checkSizeConstraint, then onSize with its own clamp
    Refuses,               // answers false
    ScaleInside,           // sends a content scale factor inside, then onSize
    SetterInside,          // the page changes the size inside, then onSize
    ClampsAndRescales,     // clamps the size and sends a new scale on every call
};

// Below the 1600 the page asks for, so the clamp takes effect, and above the starting width of
// 1400.
constexpr int kHostMaxWidth = 1500;

// Answers as the chosen Host value says and counts the requests. It is owned by the test and not
// by references, which is why addRef and release return a constant and delete nothing.
class ScriptedFrame final : public Steinberg::IPlugFrame {
public:
    explicit ScriptedFrame(Host host) : host_(host) {}

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, ViewRect* size) override {
        ++calls;
        auto* editor = dynamic_cast<EqEditorView*>(view);
        // Works on a copy, so that a host's clamp reaches the view through onSize alone and not
        // through the rectangle the view passed in.
        ViewRect given = *size;
        switch (host_) {
            case Host::OnSizeInside: return view->onSize(&given);
            case Host::OkWithoutOnSize: return kResultOk;
            // Copied by value because the view's rectangle need not outlive this call; the test
            // delivers it afterwards.
            case Host::OnSizeLater: later = given; return kResultOk;
            case Host::ConstraintThenOnSize:
                view->checkSizeConstraint(&given);
                given.right = given.left + std::min(given.getWidth(), kHostMaxWidth);
                return view->onSize(&given);
            case Host::Refuses: return kResultFalse;
            case Host::ScaleInside:
                // On the first call only, so the follow-up request for the new scale gets a plain
                // answer. The view must take this change while its own request is still open.
                if (calls == 1) editor->setContentScaleFactor(1.25f);
                return view->onSize(&given);
            case Host::SetterInside:
                // Re-enters the view with a different size while the outer request still waits for
                // its answer; the inner call's result is kept for the test to check.
                if (calls == 1) setterAnswer = editor->setLogicalSize(1200, 700);
                return view->onSize(&given);
            case Host::ClampsAndRescales:
                // Every request brings another scale, 2.0 on odd calls and 1.0 on even ones, so
                // the exchange would never settle by itself and the view has to stop it.
                editor->setContentScaleFactor(calls % 2 == 1 ? 2.0f : 1.0f);
                given.right = given.left + std::min(given.getWidth(), kHostMaxWidth);
                return view->onSize(&given);
        }
        return kResultFalse;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void**) override {
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    int calls = 0;
    std::optional<ViewRect> later;
    bool setterAnswer = false;

private:
    Host host_;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Holds one controller, one host window and at most one view at a time. The user data folder is a
// temporary one, so removing a view writes its size file there.
class EqEditorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = Steinberg::owned(new Steinberg::Vst::EditController());
        // Done before any view exists, because storeState does nothing for a controller without an
        // entry. The temporary folder is still empty, so the entry starts from the default.
        EditorStateRegistry::instance().attachController(controller);
    }
    void TearDown() override {
        // An attached view is removed before it is released, and the flag keeps a view that was
        // never attached, or was already removed, from being removed again. The controller's entry
        // goes last, as the view uses it until then.
        if (view && attached) view->removed();
        view = nullptr;
        EditorStateRegistry::instance().eraseController(controller);
    }

    // A 1920 x 1080 monitor at 96 DPI: an available area of 1800 x 960.
    void make(HeadlessDesktop& creationDesktop) {
        // The 640 x 480 passed here does not decide the size: the tests find 1400 x 900 times the
        // scale. The creation desktop supplies the monitors for that first layout, while the
        // host's services serve the view afterwards.
        auto* made =
            createEditorView(controller, "CorvaneEQ", {}, ViewRect(0, 0, 640, 480), creationDesktop, host.services());
        view = Steinberg::owned(dynamic_cast<EqEditorView*>(made));
        ASSERT_TRUE(view);
        // Looks the view up at each call, so it follows whichever view the fixture holds and gives
        // 0.0 while there is no browser.
        host.currentScale = [this] { return view->browser() ? view->browser()->contentScale() : 0.0; };
    }
    // The frame lives in the fixture: the view holds it until it goes.
    void makeAndAttach(std::optional<Host> answers) {
        HeadlessDesktop creation;
        creation.addMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96, true);
        make(creation);
        // Without an answer the view gets no frame at all, which is a case of its own and not the
        // same as a host that refuses.
        if (answers) {
            frame.emplace(*answers);
            view->setFrame(&*frame);
        }
        // The creation desktop ends with this function while the view lives on, so from here the
        // view depends on the host's desktop.
        ASSERT_EQ(view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID), kResultOk);
        attached = true;
        // The ready browser sizes its window to the view.
        ASSERT_TRUE(host.engine->completeEnvironment(true));
        // The browser starts in two steps, environment and then controller, and the test finishes
        // each by hand so that nothing depends on timing.
        ASSERT_TRUE(host.engine->completeController(true));
    }
    ViewRect size() const {
        ViewRect rect;
        view->getSize(&rect);
        return rect;
    }
    EditorState stored() const {
        EditorState state;
        EXPECT_TRUE(EditorStateRegistry::instance().readState(controller, state));
        return state;
    }

    test::TempFolder temp;
    platform::ScopedUserDataFolder userData{temp.path()};
    test::EditorHost host{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96};
    Steinberg::IPtr<Steinberg::Vst::EditController> controller;
    std::optional<ScriptedFrame> frame;
    Steinberg::IPtr<EqEditorView> view;
    bool attached = false;
};

TEST_F(EqEditorViewTest, CreationTakesTheScaleOfTheMonitorUnderThePointer) {
    struct Case {
        const char* what;
        bool cursor;
        int monitorDpi;
        int systemDpi;
        double scale;
    };
    // The scale is DPI over 96, as 144 / 96 = 1.5. A DPI of 0 means unknown and passes the
    // question on, first to the system's value and then to 1.0.
    const Case cases[] = {
        {"the pointer on a 144-DPI monitor", true, 144, 96, 1.5},
        {"no pointer: the primary monitor", false, 120, 96, 1.25},
        {"a monitor without DPI: the system's", true, 0, 192, 2.0},
        {"neither: 1.0", true, 0, 0, 1.0},
    };
    for (const Case& c : cases) {
        HeadlessDesktop creation;
        // The primary one is small and at 96 DPI; the second, under the
        // pointer, is large enough for any scale here.
        creation.addMonitor({0, 0, 3840, 2400}, {0, 0, 3840, 2400}, c.cursor ? 96 : c.monitorDpi, true);
        creation.addMonitor({3840, 0, 7680, 4800}, {3840, 0, 7680, 4800}, c.cursor ? c.monitorDpi : 96);
        creation.setSystemDpi(c.systemDpi);
        creation.setCursor(c.cursor ? std::optional<platform::window::Point>({5000, 100}) : std::nullopt);
        make(creation);
        EXPECT_DOUBLE_EQ(view->autoScale(), c.scale) << c.what;
        EXPECT_DOUBLE_EQ(view->effectiveScale(), c.scale) << c.what;
        EXPECT_EQ(size().getWidth(), std::lround(1400 * c.scale)) << c.what;
        // Each row needs a view created from its own desktop, so the old one is released while
        // that desktop still exists.
        view = nullptr;
    }
}

TEST_F(EqEditorViewTest, CreationStartsFromTheRegistryElseTheFile) {
    // Written after SetUp attached the controller, so the existing entry does not pick it up and
    // the two sources hold different states.
    writeEditorSizeFile({kFixedMode, 1.25, 1200, 700});
    HeadlessDesktop creation;  // no monitors: no work area
    EditorStateRegistry::instance().storeState(controller, {kFixedMode, 1.5, 1600, 1000});
    make(creation);
    EXPECT_EQ(view->state(), (EditorState{kFixedMode, 1.5, 1600, 1000}));
    // With no monitor there is no work area to fit, so the width is simply 1600 * 1.5.
    EXPECT_EQ(size().getWidth(), 2400);
    view = nullptr;

    // Once the entry is gone the view falls back to the file: 1200 * 1.25 = 1500.
    EditorStateRegistry::instance().eraseController(controller);
    make(creation);
    EXPECT_EQ(view->state(), (EditorState{kFixedMode, 1.25, 1200, 700}));
    EXPECT_EQ(size().getWidth(), 1500);
}

// One row per way a host answers resizeView. The page asks for 1600 x 940
// at 1.0 on a 1800 x 960 area, from 1400 x 900.
TEST_F(EqEditorViewTest, EveryHostAnswerLeavesAConsistentView) {
    struct Case {
        const char* what;
        std::optional<Host> host;  // none: no frame
        bool answer;
        int calls;
        int width, height;  // the rectangle the host sees
        double scale;
        int logicalWidth, logicalHeight;
        int wantedWidth, wantedHeight;
    };
    // The last two columns are the wanted size, which outlives what the host allows: after its own
    // clamp the view shows 1500 x 940 but still wants 1600 x 940. A refusal takes the wish back to
    // 1400 x 900, and a setter inside replaces it, since the page's newer request wins over the
    // one still open.
    const Case cases[] = {
        {"onSize inside", Host::OnSizeInside, true, 1, 1600, 940, 1.0, 1600, 940, 1600, 940},
        {"ok without onSize", Host::OkWithoutOnSize, true, 1, 1600, 940, 1.0, 1600, 940, 1600, 940},
        {"onSize later", Host::OnSizeLater, true, 1, 1600, 940, 1.0, 1600, 940, 1600, 940},
        {"its own clamp", Host::ConstraintThenOnSize, true, 1, 1500, 940, 1.0, 1500, 940, 1600, 940},
        {"refuses", Host::Refuses, false, 1, 1400, 900, 1.0, 1400, 900, 1400, 900},
        // 1.25 on 1800 x 960: 1440 x 768 logical.
        {"a scale inside", Host::ScaleInside, true, 2, 1800, 960, 1.25, 1440, 768, 1600, 940},
        {"a setter inside", Host::SetterInside, true, 2, 1200, 700, 1.0, 1200, 700, 1200, 700},
        // Bounded: the first request and four follow-ups, then what the
        // host gave last stays.
        {"clamps and rescales", Host::ClampsAndRescales, true, 5, 1500, 940, 1.0, 1500, 940, 1600, 940},
        {"no frame", std::nullopt, true, 0, 1600, 940, 1.0, 1600, 940, 1600, 940},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeAndAttach(c.host);
        ASSERT_EQ(size().getWidth(), 1400);  // the attach needed no request
        ASSERT_EQ(frame ? frame->calls : 0, 0);

        EXPECT_EQ(view->setLogicalSize(1600, 940), c.answer);
        if (c.host == Host::SetterInside) {
            EXPECT_TRUE(frame->setterAnswer);
        }
        EXPECT_EQ(frame ? frame->calls : 0, c.calls);
        EXPECT_EQ(size().getWidth(), c.width);
        EXPECT_EQ(size().getHeight(), c.height);
        EXPECT_DOUBLE_EQ(view->effectiveScale(), c.scale);
        EXPECT_EQ(view->logicalWidth(), c.logicalWidth);
        EXPECT_EQ(view->logicalHeight(), c.logicalHeight);
        EXPECT_EQ(view->state().width, c.wantedWidth);
        EXPECT_EQ(view->state().height, c.wantedHeight);
        // In auto mode the stored scale is the effective one, after fitting to the work area.
        EXPECT_EQ(stored(), (EditorState{kAutoMode, c.scale, c.wantedWidth, c.wantedHeight}));
        // The child window follows the rectangle.
        const auto child = host.desktop.findChild(host.hostWindow, "webview");
        if (c.host) {
            EXPECT_EQ(host.desktop.clientRect(child), (Rect{0, 0, c.width, c.height}));
        }

        if (c.host == Host::OnSizeLater) {
            // The host's own loop delivers the same size: nothing changes.
            ASSERT_TRUE(frame->later);
            EXPECT_EQ(view->onSize(&*frame->later), kResultOk);
            EXPECT_EQ(view->state().width, 1600);
            EXPECT_EQ(view->logicalWidth(), 1600);
        }
        view->removed();
        attached = false;
        // The view goes before the frame, to which it holds a plain pointer. The entry is then set
        // back to the default so the next row starts at 1400 x 900; the file that removal wrote
        // does not matter, as an entry takes precedence over it.
        view = nullptr;
        frame.reset();
        EditorStateRegistry::instance().storeState(controller, {});
    }
}

TEST_F(EqEditorViewTest, TheScaleChangesBeforeAShrinkAndAfterAGrowth) {
    makeAndAttach(Host::OnSizeInside);
    ASSERT_NE(view->browser(), nullptr);
    host.log.clear();
    // Fixed 1.5 on 1800 x 960: 1200 x 640 logical, 1800 x 960 physical.
    ASSERT_TRUE(view->setFixedScale(1.5));
    ASSERT_TRUE(view->setFixedScale(0.75));
    // The first resize still runs at the old 1.00 and the second already at the new 0.75. In the
    // other order the page would be squeezed for a moment: 1400 pixels at 1.5 are about 933
    // logical ones, below the minimum of 1000.
    EXPECT_EQ(host.log, (std::vector<std::string>{"resize 1800x960 at 1.00", "resize 1050x675 at 0.75"}));
    EXPECT_DOUBLE_EQ(view->browser()->contentScale(), 0.75);
}

TEST_F(EqEditorViewTest, AUserDragSetsTheWantedSizeAtTheEffectiveScale) {
    makeAndAttach(Host::OnSizeInside);
    ASSERT_EQ(view->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_DOUBLE_EQ(view->effectiveScale(), 1.5);
    // The work area had held the view to 1200 x 640 logical at 1.5. A drag may go past that area:
    // 2100 / 1.5 = 1400 and 1350 / 1.5 = 900, and this becomes the wanted size.
    ViewRect dragged(0, 0, 2100, 1350);
    ASSERT_EQ(view->onSize(&dragged), kResultOk);
    EXPECT_EQ(view->logicalWidth(), 1400);
    EXPECT_EQ(view->logicalHeight(), 900);
    EXPECT_EQ(stored(), (EditorState{kAutoMode, 1.5, 1400, 900}));
}

TEST_F(EqEditorViewTest, AFixedScaleIgnoresTheHostFactorUntilAutoMode) {
    makeAndAttach(Host::OnSizeInside);
    ASSERT_TRUE(view->setFixedScale(1.0));
    const int calls = frame->calls;
    // The factor is accepted and remembered but causes no request; it takes effect when auto mode
    // returns below, where 1.5 is also just what the area can fit.
    EXPECT_EQ(view->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_EQ(frame->calls, calls);
    EXPECT_DOUBLE_EQ(view->effectiveScale(), 1.0);
    EXPECT_EQ(size().getWidth(), 1400);
    ASSERT_TRUE(view->setAutoScaleMode());
    EXPECT_DOUBLE_EQ(view->effectiveScale(), 1.5);
    EXPECT_EQ(view->state().mode, kAutoMode);
}

TEST_F(EqEditorViewTest, BadArgumentsChangeNothing) {
    makeAndAttach(Host::OnSizeInside);
    for (const float factor :
         {std::numeric_limits<float>::quiet_NaN(), 0.0f, -1.0f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(view->setContentScaleFactor(factor), kResultFalse) << factor;
    EXPECT_DOUBLE_EQ(view->autoScale(), 1.0);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
    EXPECT_EQ(size().getWidth(), 1400);
    // Neither a refused factor nor a null rectangle may send the host a resize request.
    EXPECT_EQ(frame->calls, 0);
    EXPECT_EQ(view->canResize(), Steinberg::kResultTrue);
    EXPECT_EQ(view->onKeyDown(0, 0, 0), kResultFalse);
}

TEST_F(EqEditorViewTest, RemovalWritesTheFileAndDestructionClearsTheRegistry) {
    makeAndAttach(Host::OnSizeInside);
    ASSERT_TRUE(view->setFixedScale(1.25));
    EXPECT_EQ(EditorStateRegistry::instance().viewOf(controller), view.get());
    view->removed();
    attached = false;
    EXPECT_EQ(EditorStateRegistry::instance().viewOf(controller), nullptr);
    // The file keeps the wanted height of 900, although at 1.25 the area of 960 pixels has room
    // for only 768 logical ones.
    EXPECT_EQ(readAll(editorSizePath()), "1400 900 fixed 125\n");

    // Attached again, then let go without a removal.
    ASSERT_EQ(view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(EditorStateRegistry::instance().viewOf(controller), view.get());
    // Here no removed() comes first, so releasing the view must itself clear the registry's
    // pointer, which would otherwise outlive the view.
    view->setFrame(nullptr);
    view = nullptr;
    EXPECT_EQ(EditorStateRegistry::instance().viewOf(controller), nullptr);
}

// Two editors in one host window (hosts that tab plug-ins in one window):
// each resizes its own browser window, never the first "webview" child.
TEST_F(EqEditorViewTest, EachEditorResizesItsOwnWindow) {
    makeAndAttach(Host::OnSizeInside);
    // Looked up while it is the only such child; once both windows exist, a search by this name
    // could not tell them apart.
    const auto first = host.desktop.findChild(host.hostWindow, "webview");
    auto other = Steinberg::owned(new Steinberg::Vst::EditController());
    EditorStateRegistry::instance().attachController(other);
    HeadlessDesktop creation;
    creation.addMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96, true);
    auto second = Steinberg::owned(
        dynamic_cast<EqEditorView*>(createEditorView(other, "CorvaneEQ", {}, ViewRect(), creation, host.services())));
    ASSERT_TRUE(second);
    // A local declared after the second view, so it would be destroyed first. The test therefore
    // detaches it and releases the view by hand before the end.
    ScriptedFrame secondFrame(Host::OnSizeInside);
    second->setFrame(&secondFrame);
    ASSERT_EQ(second->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_TRUE(host.engine->completeEnvironment(true));
    ASSERT_TRUE(host.engine->completeController(true));

    ASSERT_TRUE(second->setLogicalSize(1200, 700));
    // The first window keeps its size, which shows that the second view reached its own browser's
    // window and not the first match under the shared parent.
    EXPECT_EQ(host.desktop.clientRect(first), (Rect{0, 0, 1400, 900}));
    const auto secondWindow = second->browser()->GetWindowHandle();
    ASSERT_NE(secondWindow, first);
    EXPECT_EQ(host.desktop.clientRect(secondWindow), (Rect{0, 0, 1200, 700}));

    second->removed();
    second->setFrame(nullptr);
    second = nullptr;
    EditorStateRegistry::instance().eraseController(other);
}

}  // namespace
}  // namespace CorvaneEQ::editor
