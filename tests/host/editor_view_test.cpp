#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/module_loader.h"
#include "host/plug_frame.h"
#include "host/plugin_instance.h"
#include "platform/browser/chromium_engine.h"
#include "platform/browser/ui_event_loop.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "tests/platform/child_process.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/chromium_installed.h"
#include "tests/support/private_profile.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"
#include "tests/support/x_display.h"

namespace CorvaneEQ {
namespace {

using host::HandlerCall;
using Steinberg::kResultOk;
using Steinberg::tresult;

// The page answers getParameterCount through an edit the host sees, so the
// whole route (host frame, run loop, browser, bridge, controller) is in it.
// Its title reports its layout, what was typed into its field and where it
// believes it is on the screen (no event tells of a move, so it looks
// often), and the browser shows the title on its window.
constexpr const char* kRoundTripPage = R"(<!doctype html>
<html><body style="margin:0;background:#2080c0">
<input id="field" style="position:absolute;left:100px;top:100px;width:200px;height:30px;border:0">
<script>
const field = document.getElementById('field');
function report() {
  document.title = innerWidth + 'x' + innerHeight + '@' + devicePixelRatio + ':' + field.value + '|' + screenX + ',' + screenY;
}
addEventListener('resize', report);
field.addEventListener('input', report);
setInterval(report, 50);
report();
getParameterCount().then(n => { beginEdit(2002); performEdit(2002, n / 100000); endEdit(2002); });
</script></body></html>)";

using test::ScopedEnv;

class EditorViewModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::chromiumInstalled()) GTEST_SKIP() << "no chromium installed";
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
    // The view saves its size in the profile; a shared one would start
    // the next test at the size this one left.
    test::PrivateProfile ownProfile{folder.path()};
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

// What the test sees of the display, on a connection of its own: window
// trees, properties, and the pixels on the screen.
class XClient {
public:
    explicit XClient(const std::string& display) : x_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(x_) == 0) screen_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
    }
    ~XClient() { xcb_disconnect(x_); }
    bool ok() const { return screen_ != nullptr; }
    xcb_connection_t* connection() const { return x_; }
    xcb_window_t root() const { return screen_->root; }

    xcb_window_t createHostWindow(int width, int height, std::uint32_t colour) {
        const xcb_window_t window = xcb_generate_id(x_);
        const std::uint32_t values[] = {colour};
        xcb_create_window(x_, XCB_COPY_FROM_PARENT, window, screen_->root, 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(x_, window);
        sync();
        return window;
    }
    // Everything sent so far has been handled by the server.
    void sync() { std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr)); }

    std::vector<xcb_window_t> children(xcb_window_t window) {
        std::vector<xcb_window_t> ids;
        if (auto* tree = xcb_query_tree_reply(x_, xcb_query_tree(x_, window), nullptr)) {
            const xcb_window_t* first = xcb_query_tree_children(tree);
            ids.assign(first, first + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return ids;
    }
    std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        std::string value;
        if (auto* reply = xcb_get_property_reply(x_, xcb_get_property(x_, 0, window, name, type, 0, 1024), nullptr)) {
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
            std::free(reply);
        }
        return value;
    }
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }
    // The class half of WM_CLASS.
    std::string windowClass(xcb_window_t window) {
        const std::string both = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        const auto end = both.find('\0');
        return end == std::string::npos ? std::string() : std::string(both.c_str() + end + 1);
    }
    std::string title(xcb_window_t window) { return property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING")); }
    pid_t pid(xcb_window_t window) {
        const std::string value = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        std::uint32_t pid = 0;
        if (value.size() == 4) std::memcpy(&pid, value.data(), 4);
        return static_cast<pid_t>(pid);
    }
    bool mapped(xcb_window_t window) {
        auto* reply = xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, window), nullptr);
        const bool mapped = reply != nullptr && reply->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(reply);
        return mapped;
    }
    std::pair<int, int> size(xcb_window_t window) {
        auto* reply = xcb_get_geometry_reply(x_, xcb_get_geometry(x_, window), nullptr);
        std::pair<int, int> size{0, 0};
        if (reply != nullptr) size = {reply->width, reply->height};
        std::free(reply);
        return size;
    }
    std::pair<int, int> onRoot(xcb_window_t window, int x, int y) {
        auto* reply = xcb_translate_coordinates_reply(
            x_,
            xcb_translate_coordinates(x_, window, screen_->root, static_cast<std::int16_t>(x),
                                      static_cast<std::int16_t>(y)),
            nullptr);
        std::pair<int, int> at{-1, -1};
        if (reply != nullptr) at = {reply->dst_x, reply->dst_y};
        std::free(reply);
        return at;
    }
    // The colour shown on the screen at (x, y) of `window`, 0xRRGGBB.
    std::uint32_t pixel(xcb_window_t window, int x, int y) {
        const auto [rx, ry] = onRoot(window, x, y);
        auto* image =
            xcb_get_image_reply(x_,
                                xcb_get_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                                              static_cast<std::int16_t>(rx), static_cast<std::int16_t>(ry), 1, 1, ~0u),
                                nullptr);
        std::uint32_t colour = 0xffffffffu;
        if (image != nullptr && xcb_get_image_data_length(image) >= 4) {
            std::memcpy(&colour, xcb_get_image_data(image), 4);
            colour &= 0xffffff;
        }
        std::free(image);
        return colour;
    }
    xcb_window_t focus() {
        auto* reply = xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr);
        const xcb_window_t focus = reply != nullptr ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
        std::free(reply);
        return focus;
    }
    // A press and release of a pointer button or key through XTest.
    void click(xcb_window_t window, int x, int y) {
        const auto [rx, ry] = onRoot(window, x, y);
        xcb_test_fake_input(x_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, static_cast<std::int16_t>(rx),
                            static_cast<std::int16_t>(ry), 0);
        xcb_test_fake_input(x_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    void type(const std::string& lowercase) {
        const xcb_setup_t* setup = xcb_get_setup(x_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            x_, xcb_get_keyboard_mapping(x_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
        ASSERT_NE(map, nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (char c : lowercase) {
            std::uint8_t code = 0;
            for (int k = 0; k < count && code == 0; ++k)
                if (syms[k * map->keysyms_per_keycode] == static_cast<xcb_keysym_t>(c))
                    code = static_cast<std::uint8_t>(setup->min_keycode + k);
            ASSERT_NE(code, 0) << c;
            xcb_test_fake_input(x_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(x_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        std::free(map);
        sync();
    }

private:
    xcb_connection_t* x_;
    const xcb_screen_t* screen_ = nullptr;
};

// The command line of a process; empty once it has ended (a zombie has
// none) or when it is gone while being read.
std::string commandLine(pid_t pid) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Process ids of the browsers (and their helpers) running on profiles
// below `folder`.
std::vector<pid_t> browsersBelow(const std::string& folder) {
    std::vector<pid_t> pids;
    const std::string marker = "--user-data-dir=" + folder;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (commandLine(pid).find(marker) != std::string::npos) pids.push_back(pid);
    }
    return pids;
}

// The profile folder a browser process runs on.
std::string profileOf(pid_t pid) {
    const std::string text = commandLine(pid);
    for (std::size_t at = 0; at < text.size(); at = text.find('\0', at) + 1) {
        const std::string argument(text.c_str() + at);
        if (argument.rfind("--user-data-dir=", 0) == 0) return argument.substr(16);
        if (text.find('\0', at) == std::string::npos) break;
    }
    return {};
}

constexpr std::uint32_t kPageColour = 0x2080c0;
constexpr std::uint32_t kHostColour = 0xff00ff;
constexpr int kHostWidth = 1700;
constexpr int kHostHeight = 1050;

enum class WindowManager { none, openbox };

// The real module's view in a host window on a private X server, with or
// without a window manager running: the browser's own window sits inside
// the child window "webview", and the page shows there.
class EmbeddedEditorTest : public EditorViewModuleTest, public ::testing::WithParamInterface<WindowManager> {
protected:
    void SetUp() override {
        EditorViewModuleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        onDisplay.emplace("DISPLAY", display.name().c_str());
        ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
        x.emplace(display.name());
        ASSERT_TRUE(x->ok());
        if (windowManager() == WindowManager::openbox) {
            openbox.emplace(std::vector<std::string>{"openbox", "--sm-disable"});
            // Running once it has claimed the screen: it then frames every
            // window mapped after.
            const xcb_atom_t check = x->atom("_NET_SUPPORTING_WM_CHECK");
            ASSERT_TRUE(frame.runUntil([&] { return !x->property(x->root(), check, XCB_ATOM_WINDOW).empty(); },
                                       std::chrono::seconds(20)));
        }
        hostWindow = x->createHostWindow(kHostWidth, kHostHeight, kHostColour);
        view = Steinberg::owned(instance.controller()->createView("editor"));
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
    }
    void TearDown() override {
        if (view) {
            view->removed();
            view->setFrame(nullptr);
            view = nullptr;
        }
    }

    WindowManager windowManager() const {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return info != nullptr && info->value_param() != nullptr ? GetParam() : WindowManager::none;
    }

    tresult attach() {
        return view->attached(reinterpret_cast<void*>(std::uintptr_t{hostWindow}),
                              Steinberg::kPlatformTypeX11EmbedWindowID);
    }
    xcb_window_t webviewWindow() {
        const auto inHost = x->children(hostWindow);
        return inHost.size() == 1 ? inHost[0] : xcb_window_t{XCB_WINDOW_NONE};
    }
    xcb_window_t browserWindow() {
        const xcb_window_t webview = webviewWindow();
        if (webview == XCB_WINDOW_NONE) return XCB_WINDOW_NONE;
        const auto inWebview = x->children(webview);
        return inWebview.size() == 1 ? inWebview[0] : xcb_window_t{XCB_WINDOW_NONE};
    }
    // Mapped top-level windows of `pid`, also inside a window manager's
    // frames.
    int mappedTopLevelsOf(pid_t pid) {
        int count = 0;
        for (xcb_window_t top : x->children(x->root())) {
            if (x->pid(top) == pid && x->mapped(top)) ++count;
            for (xcb_window_t inner : x->children(top))
                if (x->pid(inner) == pid && x->mapped(inner)) ++count;
        }
        return count;
    }
    // The page reports its layout in its title, which the browser gives
    // its window.
    std::string pageTitle() {
        const xcb_window_t browser = browserWindow();
        const std::string title = browser != XCB_WINDOW_NONE ? x->title(browser) : std::string();
        return title.substr(0, title.find('|'));
    }
    std::pair<int, int> pageScreenPosition() {
        const xcb_window_t browser = browserWindow();
        const std::string title = browser != XCB_WINDOW_NONE ? x->title(browser) : std::string();
        std::pair<int, int> at{-1, -1};
        if (const auto bar = title.find('|'); bar != std::string::npos)
            std::sscanf(title.c_str() + bar + 1, "%d,%d", &at.first, &at.second);
        return at;
    }
    bool shows(int width, int height) {
        const xcb_window_t webview = webviewWindow();
        return webview != XCB_WINDOW_NONE && x->size(webview) == std::pair{width, height} &&
               x->size(browserWindow()) == std::pair{width, height} &&
               x->pixel(webview, width / 2, height / 2) == kPageColour;
    }
    // What the host's window shows, for failure messages.
    std::string describe() {
        const xcb_window_t webview = webviewWindow();
        const xcb_window_t browser = browserWindow();
        const auto [ww, wh] = x->size(webview);
        const auto [bw, bh] = x->size(browser);
        char text[256];
        std::snprintf(text, sizeof text, "webview %u %dx%d, browser %u %dx%d mapped %d, centre #%06x, title '%s'",
                      webview, ww, wh, browser, bw, bh, browser != XCB_WINDOW_NONE && x->mapped(browser),
                      webview != XCB_WINDOW_NONE ? x->pixel(webview, ww / 2, wh / 2) : 0u, pageTitle().c_str());
        return text;
    }
    bool waitUntil(const std::function<bool()>& done, int seconds = 30) {
        return frame.runUntil(done, std::chrono::seconds(seconds));
    }

    test::XDisplay display;
    std::optional<ScopedEnv> onDisplay;
    std::optional<XClient> x;
    std::optional<test::BackgroundProcess> openbox;
    host::PlugFrame frame;
    xcb_window_t hostWindow = XCB_WINDOW_NONE;
    Steinberg::IPtr<Steinberg::IPlugView> view;
};

TEST_P(EmbeddedEditorTest, AttachShowsThePageInsideTheHostsWindowAndFollowsSizes) {
    const auto attachedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_NE(webviewWindow(), XCB_WINDOW_NONE);
    EXPECT_EQ(x->windowClass(webviewWindow()), "webview");
    ASSERT_TRUE(waitUntil([&] { return shows(1400, 900); })) << describe();
    const auto shownAt = std::chrono::steady_clock::now();
    RecordProperty("attachToShownMs",
                   std::chrono::duration_cast<std::chrono::milliseconds>(shownAt - attachedAt).count());

    // The browser's window is the one inside "webview", and the browser
    // shows nothing else on the desktop.
    const pid_t browser = x->pid(browserWindow());
    const auto running = browsersBelow(folder.path());
    EXPECT_NE(std::find(running.begin(), running.end(), browser), running.end());
    EXPECT_EQ(mappedTopLevelsOf(browser), 0);
    EXPECT_EQ(x->pixel(hostWindow, kHostWidth - 20, kHostHeight - 20), kHostColour);

    ASSERT_TRUE(waitUntil([&] { return answered(); }));
    EXPECT_DOUBLE_EQ(answer(), instance.controller()->getParameterCount() / 100000.0);
    for (const HandlerCall& call : instance.handler().calls()) EXPECT_EQ(call.thread, std::this_thread::get_id());

    struct Size {
        int width, height;
    };
    for (const Size size : {Size{1000, 700}, Size{1600, 1000}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        Steinberg::ViewRect rect(0, 0, size.width, size.height);
        ASSERT_EQ(view->onSize(&rect), kResultOk);
        const std::string layout = std::to_string(size.width) + "x" + std::to_string(size.height) + "@1:";
        ASSERT_TRUE(waitUntil([&] { return shows(size.width, size.height) && pageTitle() == layout; })) << describe();
        const xcb_window_t webview = webviewWindow();
        for (const auto& [cx, cy] : {std::pair{2, 2}, std::pair{size.width - 3, 2}, std::pair{2, size.height - 3},
                                     std::pair{size.width - 3, size.height - 3}})
            EXPECT_EQ(x->pixel(webview, cx, cy), kPageColour) << cx << "," << cy;
        EXPECT_EQ(x->pixel(hostWindow, size.width + 20, size.height + 20), kHostColour);
    }
}

// No window manager focuses a window embedded in another: the page's own
// pointer-down has the browser take the keyboard.
TEST_P(EmbeddedEditorTest, AClickThenKeysReachAnInput) {
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_TRUE(waitUntil([&] { return shows(1400, 900) && pageTitle() == "1400x900@1:"; })) << describe();
    x->click(webviewWindow(), 200, 115);
    // Keys go wherever the focus is when they come.
    const xcb_window_t browser = browserWindow();
    ASSERT_TRUE(waitUntil([&] { return x->focus() == browser; })) << describe();
    x->type("abc");
    EXPECT_TRUE(waitUntil([&] { return pageTitle() == "1400x900@1:abc"; })) << describe();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, EmbeddedEditorTest,
                         ::testing::Values(WindowManager::none, WindowManager::openbox),
                         [](const auto& info) { return info.param == WindowManager::none ? "Bare" : "Openbox"; });

// The page lays out in the view's pixels over the scale. A scale set before
// the attach is the one the browser starts with; a later one, which an
// embedded browser cannot take, starts a new browser with it.
TEST_F(EmbeddedEditorTest, TheScaleIsThePagesPixelRatioSetBeforeTheAttachOrAfter) {
    Steinberg::FUnknownPtr<Steinberg::IPlugViewContentScaleSupport> scaling(view);
    ASSERT_TRUE(scaling);
    // The view's size follows the scale (fitted to the screen); the page
    // lays out in that size over the scale, which the browser rounds to
    // whole CSS pixels.
    const auto viewSize = [&] {
        Steinberg::ViewRect rect;
        EXPECT_EQ(view->getSize(&rect), kResultOk);
        return std::pair{rect.getWidth(), rect.getHeight()};
    };
    const auto laidOutAt = [&](double scale) {
        const auto [w, h] = viewSize();
        int width = 0, height = 0;
        double ratio = 0;
        return std::sscanf(pageTitle().c_str(), "%dx%d@%lf", &width, &height, &ratio) == 3 && ratio == scale &&
               std::abs(width - w / scale) < 1.0 && std::abs(height - h / scale) < 1.0;
    };
    const auto showsAt = [&](double scale) {
        const auto [w, h] = viewSize();
        return shows(w, h) && laidOutAt(scale);
    };
    ASSERT_EQ(scaling->setContentScaleFactor(1.5f), Steinberg::kResultTrue);
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_TRUE(waitUntil([&] { return showsAt(1.5); })) << describe();
    const std::string firstProfile = profileOf(x->pid(browserWindow()));
    ASSERT_FALSE(firstProfile.empty());

    // Smaller: a larger one would not fit the screen and be fitted back.
    ASSERT_EQ(scaling->setContentScaleFactor(1.25f), Steinberg::kResultTrue);
    EXPECT_TRUE(waitUntil([&] { return showsAt(1.25); })) << describe();
    EXPECT_NE(profileOf(x->pid(browserWindow())), firstProfile);
    EXPECT_TRUE(waitUntil([&] { return browsersBelow(firstProfile).empty(); }, 10));
}

// Popups of the page open where the page is: the browser learns its
// screen position when the host's window moves, which moves nothing inside
// it.
TEST_P(EmbeddedEditorTest, TheBrowserKnowsWhereItIsWhenTheHostsWindowMoves) {
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_TRUE(waitUntil([&] { return shows(1400, 900); })) << describe();
    struct Move {
        int x, y;
    };
    for (const Move move : {Move{150, 100}, Move{40, 60}}) {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(move.x), static_cast<std::uint32_t>(move.y)};
        xcb_configure_window(x->connection(), hostWindow, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        x->sync();
        // Where the window manager put it, if one runs.
        EXPECT_TRUE(waitUntil([&] {
            const auto onScreen = x->onRoot(browserWindow(), 0, 0);
            return onScreen != std::pair{0, 0} && pageScreenPosition() == onScreen;
        })) << describe();
    }
}

TEST_F(EmbeddedEditorTest, LosingTheFocusHidesThePageAndRegainingItShowsItFitted) {
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_TRUE(waitUntil([&] { return shows(1400, 900); })) << describe();
    const xcb_window_t browser = browserWindow();
    ASSERT_EQ(view->onFocus(false), kResultOk);
    EXPECT_TRUE(waitUntil([&] { return !x->mapped(browser); })) << describe();
    // Resized while hidden: shown again, it fits the new size.
    Steinberg::ViewRect smaller(0, 0, 1000, 700);
    ASSERT_EQ(view->onSize(&smaller), kResultOk);
    ASSERT_EQ(view->onFocus(true), kResultOk);
    EXPECT_TRUE(waitUntil([&] { return x->mapped(browser) && shows(1000, 700) && pageTitle() == "1000x700@1:"; }))
        << describe();
}

// Two editors on one display, as two instances in one host: each browser's
// window goes into its own view, never into the other's.
TEST_F(EmbeddedEditorTest, TwoEditorsEachEmbedTheirOwnBrowser) {
    host::PluginInstance second;
    std::string error;
    ASSERT_TRUE(second.create(module.factory(), &error)) << error;
    const xcb_window_t secondHost = x->createHostWindow(460, 400, kHostColour);
    const std::uint32_t at[] = {1450, 0};
    xcb_configure_window(x->connection(), secondHost, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    x->sync();
    auto secondView = Steinberg::owned(second.controller()->createView("editor"));
    ASSERT_NE(secondView, nullptr);
    ASSERT_EQ(secondView->setFrame(&frame), kResultOk);

    ASSERT_EQ(attach(), kResultOk);
    ASSERT_EQ(secondView->attached(reinterpret_cast<void*>(std::uintptr_t{secondHost}),
                                   Steinberg::kPlatformTypeX11EmbedWindowID),
              kResultOk);
    const auto secondBrowser = [&]() -> xcb_window_t {
        const auto inHost = x->children(secondHost);
        if (inHost.size() != 1) return XCB_WINDOW_NONE;
        const auto inWebview = x->children(inHost[0]);
        return inWebview.size() == 1 ? inWebview[0] : xcb_window_t{XCB_WINDOW_NONE};
    };
    // Each browser window has its own view's size; the second host window
    // shows the left part of its editor.
    const auto sizeOf = [](Steinberg::IPlugView* v) {
        Steinberg::ViewRect rect;
        EXPECT_EQ(v->getSize(&rect), kResultOk);
        return std::pair{rect.getWidth(), rect.getHeight()};
    };
    EXPECT_TRUE(waitUntil([&] {
        const xcb_window_t other = secondBrowser();
        const auto [width, height] = sizeOf(view);
        return shows(width, height) && other != XCB_WINDOW_NONE && x->size(other) == sizeOf(secondView) &&
               x->pixel(other, 200, 150) == kPageColour;
    })) << describe();
    EXPECT_NE(x->pid(browserWindow()), x->pid(secondBrowser()));
    EXPECT_EQ(x->children(x->children(hostWindow).at(0)).size(), 1u);

    ASSERT_EQ(secondView->removed(), kResultOk);
    ASSERT_EQ(secondView->setFrame(nullptr), kResultOk);
    secondView = nullptr;
    // The first goes on.
    Steinberg::ViewRect smaller(0, 0, 1000, 700);
    ASSERT_EQ(view->onSize(&smaller), kResultOk);
    EXPECT_TRUE(waitUntil([&] { return shows(1000, 700); })) << describe();
}

// Removed before the browser is ready: nothing is bound and no browser
// stays; attached again, the view shows a new browser.
TEST_F(EmbeddedEditorTest, RemovedBeforeReadyLeavesNothingAndAttachedAgainShowsTheNewPage) {
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(waitUntil([&] { return browsersBelow(folder.path()).empty(); }, 10));
    EXPECT_FALSE(answered());
    EXPECT_TRUE(x->children(hostWindow).empty());

    ASSERT_EQ(attach(), kResultOk);
    EXPECT_TRUE(waitUntil([&] { return shows(1400, 900) && answered(); }));
}

TEST_F(EmbeddedEditorTest, RemovedAndReleasedLeavesNoProcessWindowOrProfile) {
    ASSERT_EQ(attach(), kResultOk);
    ASSERT_TRUE(waitUntil([&] { return shows(1400, 900) && answered(); }));
    const auto removing = std::chrono::steady_clock::now();
    ASSERT_EQ(view->removed(), kResultOk);
    ASSERT_EQ(view->setFrame(nullptr), kResultOk);
    view = nullptr;
    RecordProperty(
        "removeAndReleaseMs",
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - removing).count());
    EXPECT_TRUE(waitUntil([&] { return browsersBelow(folder.path()).empty(); }, 10));
    x->sync();
    EXPECT_TRUE(x->children(hostWindow).empty());
    EXPECT_TRUE(profileRemoved(frame));
    EXPECT_EQ(frame.registrations(), 0u);
}

// The host destroys its window (and so "webview" and the browser's window)
// before it removes the view, or someone destroys the browser's window
// alone: either way the browser ends by itself, and the removal after does
// not hang.
TEST_F(EmbeddedEditorTest, AWindowDestroyedUnderTheBrowserEndsIt) {
    for (const bool hostsOwn : {true, false}) {
        SCOPED_TRACE(hostsOwn ? "the host's window" : "the browser's window");
        if (!hostsOwn) {
            hostWindow = x->createHostWindow(kHostWidth, kHostHeight, kHostColour);
            view = Steinberg::owned(instance.controller()->createView("editor"));
            ASSERT_EQ(view->setFrame(&frame), kResultOk);
        }
        ASSERT_EQ(attach(), kResultOk);
        ASSERT_TRUE(waitUntil([&] { return shows(1400, 900); })) << describe();
        xcb_destroy_window(x->connection(), hostsOwn ? hostWindow : browserWindow());
        x->sync();
        EXPECT_TRUE(waitUntil([&] { return browsersBelow(folder.path()).empty(); }, 10));
        ASSERT_EQ(view->removed(), kResultOk);
        ASSERT_EQ(view->setFrame(nullptr), kResultOk);
        view = nullptr;
        EXPECT_TRUE(profileRemoved(frame));
        EXPECT_EQ(frame.registrations(), 0u);
    }
}

// Anything but an X11 window id would be taken for one.
TEST_F(EmbeddedEditorTest, AttachRefusesOtherPlatformTypesAndANullParent) {
    struct Case {
        const char* name;
        void* parent;
        Steinberg::FIDString type;
    };
    void* host = reinterpret_cast<void*>(std::uintptr_t{hostWindow});
    for (const Case& c :
         {Case{"HWND", host, Steinberg::kPlatformTypeHWND}, Case{"NSView", host, Steinberg::kPlatformTypeNSView},
          Case{"null parent", nullptr, Steinberg::kPlatformTypeX11EmbedWindowID}}) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(view->attached(c.parent, c.type), kResultOk);
        EXPECT_TRUE(x->children(hostWindow).empty());
    }
    EXPECT_EQ(frame.registrations(), 0u);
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
