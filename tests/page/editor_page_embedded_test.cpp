// The shipped editor end to end: the real module's view in a host window
// on a private X server, the real page in the embedded browser, pointer
// input from xdotool as a user's, and what the screen shows read back from
// the X server. A drag on a band's handle reaches the host as one gesture
// over frequency and gain and the handle is redrawn where it was dropped;
// the handle follows a gain the host sets.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/plug_frame.h"
#include "host/plugin_instance.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "platform/browser/chromium_engine.h"
#include "platform/browser/ui_event_loop.h"
#include "pluginterfaces/gui/iplugview.h"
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

const ParamId kEnabled = bandParamId(kBandBase, 0, kBandEnabled);
const ParamId kFreq = bandParamId(kBandBase, 0, kBandFreq);
const ParamId kGain = bandParamId(kBandBase, 0, kBandGain);
constexpr int kWidth = 1400;
constexpr int kHeight = 900;
// The page's handle and summed-curve colour, and the ring of a selected
// handle.
constexpr std::uint32_t kHandle = 0xffc83d;
constexpr std::uint32_t kRing = 0xffffff;

// The host window's pixels as the X server shows them, 0xRRGGBB.
struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height ? pixels[static_cast<std::size_t>(y * width + x)] : 0;
    }
    // Written as a binary PPM, which any image viewer opens.
    void save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (std::uint32_t p : pixels) out.put(char(p >> 16)).put(char((p >> 8) & 0xff)).put(char(p & 0xff));
    }
};

struct Point {
    double x = -1, y = -1;
    bool found() const { return x >= 0; }
};

// The handle: the densest patch of its colours (a filled disc of radius
// 7, ringed when selected, where the curve is a line of 2.5 px), and its
// centre.
Point handleOn(const Screen& s) {
    constexpr int kHalf = 7;
    const auto mark = [&](int x, int y) {
        const std::uint32_t p = s.at(x, y);
        return p == kHandle || p == kRing;
    };
    int bestCount = 0, bestX = -1, bestY = -1;
    for (int y = kHalf; y < s.height - kHalf; ++y)
        for (int x = kHalf; x < s.width - kHalf; ++x) {
            if (s.at(x, y) != kHandle) continue;
            int count = 0;
            for (int dy = -kHalf; dy <= kHalf; ++dy)
                for (int dx = -kHalf; dx <= kHalf; ++dx) count += mark(x + dx, y + dy);
            if (count > bestCount) bestCount = count, bestX = x, bestY = y;
        }
    // Of the 225 pixels of the patch, a disc with its number (and ring)
    // marks about 100, a line at most 45.
    if (bestCount < 80) return {};
    double sx = 0, sy = 0;
    int n = 0;
    for (int dy = -9; dy <= 9; ++dy)
        for (int dx = -9; dx <= 9; ++dx)
            if (mark(bestX + dx, bestY + dy) && dx * dx + dy * dy <= 81) sx += bestX + dx, sy += bestY + dy, ++n;
    return {sx / n, sy / n};
}

// Whether the summed curve, drawn in the handle's colour, passes the
// handle: a bell's curve has its peak there, so a little to the side it is
// still within a few pixels of the handle's height, where a curve left
// flat is the gain's whole distance away.
bool curveThrough(const Screen& s, Point handle) {
    const int column = static_cast<int>(std::lround(handle.x + 14));
    for (int y = static_cast<int>(handle.y) - 8; y <= static_cast<int>(handle.y) + 8; ++y)
        if (s.at(column, y) == kHandle) return true;
    return false;
}

class EditorPageEmbeddedTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::chromiumInstalled()) GTEST_SKIP() << "no chromium installed";
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        onDisplay.emplace("DISPLAY", display.name().c_str());
        dataHome.emplace("XDG_DATA_HOME", folder.path().c_str());
        std::string error;
        ASSERT_TRUE(module.load(test::bundleDir(), &error)) << error;
        ASSERT_TRUE(instance.create(module.factory(), &error)) << error;
        x = xcb_connect(display.name().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(x), 0);
        screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        // At the root's origin, so window and screen coordinates agree.
        window = xcb_generate_id(x);
        xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(x, window);
        sync();
        // One bell at 1 kHz and 0 dB before the editor opens.
        auto* controller = instance.controller();
        controller->setParamNormalized(kEnabled, 1.0);
        controller->setParamNormalized(kFreq, mapping::normFrequency(1000.0));
        controller->setParamNormalized(kGain, mapping::normGain(0.0));
        view = Steinberg::owned(controller->createView("editor"));
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        ASSERT_EQ(
            view->attached(reinterpret_cast<void*>(std::uintptr_t{window}), Steinberg::kPlatformTypeX11EmbedWindowID),
            kResultOk);
    }
    void TearDown() override {
        if (view) {
            view->removed();
            view->setFrame(nullptr);
            view = nullptr;
        }
        if (x != nullptr) xcb_disconnect(x);
    }

    void sync() { std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr)); }

    Screen grab() {
        Screen s;
        auto* image = xcb_get_image_reply(
            x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, kWidth, kHeight, ~0u), nullptr);
        if (image == nullptr) return s;
        if (xcb_get_image_data_length(image) >= kWidth * kHeight * 4) {
            s.width = kWidth;
            s.height = kHeight;
            s.pixels.resize(static_cast<std::size_t>(kWidth * kHeight));
            std::memcpy(s.pixels.data(), xcb_get_image_data(image), s.pixels.size() * 4);
            for (std::uint32_t& p : s.pixels) p &= 0xffffff;
        }
        std::free(image);
        return s;
    }
    // Runs the host's loop until the summed curve on screen passes the
    // handle at `at`.
    bool waitForCurveThrough(Point at) {
        return frame.runUntil([&] { return curveThrough(grab(), at); }, std::chrono::seconds(30));
    }
    // Runs the host's loop until the screen shows the handle where
    // `wanted` accepts it; the last handle seen either way.
    Point waitForHandle(const std::function<bool(Point)>& wanted = [](Point) { return true; }) {
        Point seen;
        frame.runUntil(
            [&] {
                seen = handleOn(grab());
                return seen.found() && wanted(seen);
            },
            std::chrono::seconds(30));
        return seen;
    }
    static std::function<bool(Point)> near(Point target, double within) {
        return [=](Point p) { return std::hypot(p.x - target.x, p.y - target.y) <= within; };
    }
    bool xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }
    void saveScreen(const std::string& name) {
        const std::string dir = test::binaryDir() + "/page-artifacts";
        std::filesystem::create_directories(dir);
        grab().save(dir + "/" + name);
    }

    test::TempFolder folder;
    // The view saves its size there.
    test::PrivateProfile ownProfile{folder.path()};
    test::XDisplay display;
    std::optional<test::ScopedEnv> onDisplay, dataHome;
    host::LoadedModule module;
    host::PluginInstance instance;
    host::PlugFrame frame;
    xcb_connection_t* x = nullptr;
    const xcb_screen_t* screen = nullptr;
    xcb_window_t window = 0;
    Steinberg::IPtr<Steinberg::IPlugView> view;
};

TEST_F(EditorPageEmbeddedTest, DraggingAHandleIsOneGestureAndTheHandleLandsWhereItWasDropped) {
    const Point start = waitForHandle();
    ASSERT_TRUE(start.found()) << "the page never showed its band's handle";
    saveScreen("embedded-one-band.ppm");
    instance.handler().clear();
    const int dx = 120, dy = 90;
    const auto at = [](double v) { return std::to_string(static_cast<int>(std::lround(v))); };
    ASSERT_TRUE(xdotool("mousemove --sync " + at(start.x) + " " + at(start.y) + " mousedown 1 mousemove --sync " +
                        at(start.x + dx) + " " + at(start.y - dy) + " mouseup 1"));
    const Point dropped = waitForHandle(near({start.x + dx, start.y - dy}, 3.0));
    ASSERT_TRUE(frame.runUntil(
        [&] {
            for (const HandlerCall& call : instance.handler().calls())
                if (call.kind == HandlerCall::Kind::EndEdit && call.id == kGain) return true;
            return false;
        },
        std::chrono::seconds(10)));
    // The curve follows the values the drag gave the controller.
    EXPECT_TRUE(waitForCurveThrough(dropped));
    saveScreen("embedded-dragged.ppm");
    EXPECT_NEAR(dropped.x, start.x + dx, 3.0);
    EXPECT_NEAR(dropped.y, start.y - dy, 3.0);

    // One gesture: both begins, then performs only, then both ends.
    using K = HandlerCall::Kind;
    std::vector<K> kinds;
    std::vector<ParamId> begun, ended;
    for (const HandlerCall& call : instance.handler().calls()) {
        if (call.id != kFreq && call.id != kGain) continue;
        if (kinds.empty() || kinds.back() != call.kind) kinds.push_back(call.kind);
        if (call.kind == K::BeginEdit) begun.push_back(call.id);
        if (call.kind == K::EndEdit) ended.push_back(call.id);
    }
    EXPECT_EQ(kinds, (std::vector<K>{K::BeginEdit, K::PerformEdit, K::EndEdit}));
    EXPECT_EQ(begun, (std::vector<ParamId>{kFreq, kGain}));
    EXPECT_EQ(ended, (std::vector<ParamId>{kFreq, kGain}));
    // Right and up: higher and louder.
    EXPECT_GT(mapping::frequencyHz(instance.controller()->getParamNormalized(kFreq)), 1100.0);
    EXPECT_GT(mapping::gainDb(instance.controller()->getParamNormalized(kGain)), 3.0);
}

TEST_F(EditorPageEmbeddedTest, TheHandleFollowsAGainTheHostSets) {
    const Point flat = waitForHandle();
    ASSERT_TRUE(flat.found()) << "the page never showed its band's handle";
    // Automation: the host sets the controller's value, nobody touches the
    // editor. Equal boosts and cuts move the handle by the same distance.
    auto* controller = instance.controller();
    controller->setParamNormalized(kGain, mapping::normGain(12.0));
    const Point up = waitForHandle([&](Point p) { return p.y < flat.y - 20; });
    ASSERT_LT(up.y, flat.y - 20);
    EXPECT_TRUE(waitForCurveThrough(up));
    saveScreen("embedded-host-boost.ppm");
    controller->setParamNormalized(kGain, mapping::normGain(-12.0));
    const Point down = waitForHandle([&](Point p) { return p.y > flat.y + 20; });
    EXPECT_NEAR(down.y - flat.y, flat.y - up.y, 2.0);
    EXPECT_TRUE(waitForCurveThrough(down));
    EXPECT_NEAR(down.x, flat.x, 1.0);
    for (const HandlerCall& call : instance.handler().calls())
        EXPECT_TRUE(call.kind != HandlerCall::Kind::BeginEdit && call.kind != HandlerCall::Kind::PerformEdit &&
                    call.kind != HandlerCall::Kind::EndEdit)
            << "a value set by the host is no edit of the page (parameter " << call.id << ")";
}

}  // namespace
}  // namespace CorvaneEQ
