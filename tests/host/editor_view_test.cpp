#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/plug_frame.h"
#include "host/plugin_instance.h"
#include "platform/browser/chromium_engine.h"
#include "platform/browser/ui_event_loop.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_paths.h"
#include "tests/support/x_display.h"

namespace CorvaneEQ {
namespace {

using host::HandlerCall;
using Steinberg::kResultOk;

// The page answers getParameterCount through an edit the host sees, so the
// whole route (host frame, run loop, browser, bridge, controller) is in it.
constexpr const char* kRoundTripPage = R"(<!doctype html>
<html><body style="margin:0;background:#2080c0">
<script>
getParameterCount().then(n => { beginEdit(2002); performEdit(2002, n / 100000); endEdit(2002); });
</script></body></html>)";

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

class EditorViewModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::browser::PollEventLoop probeLoop;
        if (platform::browser::ChromiumEngine(probeLoop).browserExecutable().empty())
            GTEST_SKIP() << "no chromium installed";
        // Characters that must be percent-encoded in the page's URL.
        bundle = folder.path() + "/a b#%/CorvaneEQ.vst3";
        std::filesystem::create_directories(folder.path() + "/a b#%");
        std::filesystem::copy(test::bundleDir(), bundle, std::filesystem::copy_options::recursive);
        std::ofstream(bundle + "/Contents/Resources/index.html", std::ios::trunc) << kRoundTripPage;
        std::string error;
        ASSERT_TRUE(module.load(bundle, &error)) << error;
        ASSERT_TRUE(instance.create(module.factory(), &error)) << error;
    }

    bool profileLeft() const {
        std::error_code ignored;
        for (const auto& module : std::filesystem::directory_iterator(folder.path() + "/webhost", ignored))
            for (const auto& entry : std::filesystem::directory_iterator(module.path(), ignored))
                if (entry.path().filename().string().rfind("browser-", 0) == 0) return true;
        return false;
    }
    // Waits on the host's loop, as a host would keep running it, until the
    // profile of the ended browser is removed.
    bool profileRemoved(host::PlugFrame& frame) const {
        return frame.runUntil([&] { return !profileLeft(); }, std::chrono::seconds(10));
    }

    bool answered() {
        for (const HandlerCall& call : instance.handler().calls())
            if (call.kind == HandlerCall::Kind::PerformEdit && call.id == 2002) return true;
        return false;
    }
    double answer() {
        for (const HandlerCall& call : instance.handler().calls())
            if (call.kind == HandlerCall::Kind::PerformEdit && call.id == 2002) return call.value;
        return -1;
    }

    test::TempFolder folder;
    std::string bundle;
    ScopedEnv dataHome{"XDG_DATA_HOME", nullptr};
    host::LoadedModule module;
    host::PluginInstance instance;
};

TEST_F(EditorViewModuleTest, WithoutADisplayTheViewRunsItsPageHeadlessOnTheHostsLoop) {
    ScopedEnv noDisplay("DISPLAY", nullptr);
    ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    host::PlugFrame frame;
    {
        auto view = Steinberg::owned(instance.controller()->createView("editor"));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->isPlatformTypeSupported(Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
        EXPECT_NE(view->isPlatformTypeSupported(Steinberg::kPlatformTypeHWND), Steinberg::kResultTrue);
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        const auto attachedAt = std::chrono::steady_clock::now();
        ASSERT_EQ(
            view->attached(reinterpret_cast<void*>(std::uintptr_t{0x200001}), Steinberg::kPlatformTypeX11EmbedWindowID),
            kResultOk);
        EXPECT_GT(frame.registrations(), 0u);
        ASSERT_TRUE(frame.runUntil([&] { return answered(); }, std::chrono::seconds(30)));
        const auto answeredAt = std::chrono::steady_clock::now();
        EXPECT_DOUBLE_EQ(answer(), instance.controller()->getParameterCount() / 100000.0);

        ASSERT_EQ(view->removed(), kResultOk);
        ASSERT_EQ(view->setFrame(nullptr), kResultOk);
        view = nullptr;
        const auto releasedAt = std::chrono::steady_clock::now();
        // Figures for the record, never asserted.
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        RecordProperty("attachToAnswerMs", duration_cast<milliseconds>(answeredAt - attachedAt).count());
        RecordProperty("removeAndReleaseMs", duration_cast<milliseconds>(releasedAt - answeredAt).count());
    }
    // Nothing of the view stays on the host's loop, and the browser's
    // profile goes once its processes have ended, off the UI thread.
    EXPECT_EQ(frame.registrations(), 0u);
    EXPECT_TRUE(profileRemoved(frame));
}

// A host window on a private X server: the view puts its child window
// "webview" into it, runs the page, and survives the host destroying the
// window under it.
TEST_F(EditorViewModuleTest, OnAnXDisplayTheViewLivesInTheHostsWindow) {
    test::XDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ScopedEnv onDisplay("DISPLAY", display.name().c_str());
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    xcb_connection_t* x = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t hostWindow = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, hostWindow, screen->root, 0, 0, 1400, 900, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(x, hostWindow);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    const auto children = [&](xcb_window_t window) {
        std::vector<xcb_window_t> ids;
        if (auto* tree = xcb_query_tree_reply(x, xcb_query_tree(x, window), nullptr)) {
            const xcb_window_t* first = xcb_query_tree_children(tree);
            ids.assign(first, first + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return ids;
    };
    const auto wmClass = [&](xcb_window_t window) {
        std::string value;
        if (auto* reply = xcb_get_property_reply(
                x, xcb_get_property(x, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr)) {
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            std::free(reply);
        }
        return value;
    };

    host::PlugFrame frame;
    {
        auto view = Steinberg::owned(instance.controller()->createView("editor"));
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{hostWindow}),
                                 Steinberg::kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        const auto inHost = children(hostWindow);
        ASSERT_EQ(inHost.size(), 1u);
        EXPECT_EQ(wmClass(inHost[0]), std::string("webview\0webview\0", 16));
        ASSERT_TRUE(frame.runUntil([&] { return answered(); }, std::chrono::seconds(30)));
        EXPECT_DOUBLE_EQ(answer(), instance.controller()->getParameterCount() / 100000.0);

        // The window once sized by the ready browser: the view's size.
        auto* geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, inHost[0]), nullptr);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(geometry->width, 1400);
        EXPECT_EQ(geometry->height, 900);
        std::free(geometry);

        xcb_destroy_window(x, hostWindow);
        std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        for (int i = 0; i < 10; ++i) frame.runOnce(10);
        ASSERT_EQ(view->removed(), kResultOk);
        ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    }
    EXPECT_EQ(frame.registrations(), 0u);
    EXPECT_TRUE(profileRemoved(frame));
    xcb_disconnect(x);
}

// The size file of a user data folder of the test's own: a new instance's
// editor opens at the size it remembers, and closing the editor writes the
// size the user dragged it to.
TEST_F(EditorViewModuleTest, TheEditorOpensAtTheRememberedSizeAndClosingWritesIt) {
    test::XDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ScopedEnv onDisplay("DISPLAY", display.name().c_str());
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    const std::string data = folder.path() + "/profile/Documents/CorvaneEQ";
    std::filesystem::create_directories(data);
    std::ofstream(data + "/update-settings.json") << R"({"enabled":false,"remindUntil":0,"skippedVersion":""})";
    std::ofstream(data + "/editor-size.txt") << "1600 900 auto 100\n";
    ScopedEnv profile("USERPROFILE", (folder.path() + "/profile").c_str());
    host::PluginInstance remembering;
    std::string error;
    ASSERT_TRUE(remembering.create(module.factory(), &error)) << error;

    xcb_connection_t* x = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t hostWindow = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, hostWindow, screen->root, 0, 0, 1400, 900, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(x, hostWindow);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));

    host::PlugFrame frame;
    {
        auto view = Steinberg::owned(remembering.controller()->createView("editor"));
        ASSERT_NE(view, nullptr);
        Steinberg::ViewRect size;
        ASSERT_EQ(view->getSize(&size), Steinberg::kResultTrue);
        EXPECT_EQ(size.getWidth(), 1600);
        EXPECT_EQ(size.getHeight(), 900);
        EXPECT_EQ(view->canResize(), Steinberg::kResultTrue);
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{hostWindow}),
                                 Steinberg::kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        // The child window of the browser takes the view's size once the
        // page has loaded.
        xcb_window_t child = 0;
        const auto childSize = [&] {
            std::pair<int, int> result{0, 0};
            if (auto* tree = xcb_query_tree_reply(x, xcb_query_tree(x, hostWindow), nullptr)) {
                if (xcb_query_tree_children_length(tree) > 0) child = xcb_query_tree_children(tree)[0];
                std::free(tree);
            }
            if (auto* g = xcb_get_geometry_reply(x, xcb_get_geometry(x, child), nullptr)) {
                result = {g->width, g->height};
                std::free(g);
            }
            return result;
        };
        ASSERT_TRUE(
            frame.runUntil([&] { return childSize() == std::pair<int, int>(1600, 900); }, std::chrono::seconds(30)));

        // The user drags the host's window larger.
        Steinberg::ViewRect dragged(0, 0, 1700, 950);
        ASSERT_EQ(view->onSize(&dragged), kResultOk);
        ASSERT_EQ(view->removed(), kResultOk);
        ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    }
    std::ifstream written(data + "/editor-size.txt");
    std::string line;
    std::getline(written, line);
    EXPECT_EQ(line, "1700 950 auto 100");
    EXPECT_TRUE(profileRemoved(frame));
    xcb_disconnect(x);
}

}  // namespace
}  // namespace CorvaneEQ
