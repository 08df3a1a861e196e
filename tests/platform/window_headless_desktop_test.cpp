/*
 * Exercises the in-memory desktop that stands in for a real window system, and the table that
 * turns virtual keys into scan codes. Each desktop test builds its own HeadlessDesktop, sets up
 * windows or monitors, and then reads the result back through the same object. Owners hear of size
 * changes and destruction through WindowEvents, and are asked for their limits when a user
 * resizes. Switches on the desktop make posting or monitor queries fail, so that failure answers
 * can be checked too.
 */
#include <gtest/gtest.h>

#include "platform/window/headless_desktop.h"
#include "platform/window/virtual_keys.h"

namespace CorvaneEQ::platform::window {
namespace {

// A window owner that applies size limits the way an editor window does.
struct LimitedWindow final : WindowEvents {
    Point minSize, maxSize;
    std::vector<std::pair<int, int>> sizes;
    int destroyed = 0;
    void onSize(int w, int h) override { sizes.emplace_back(w, h); }
    void onGetMinMaxInfo(MinMaxInfo& info) override {
        // A limit counts when both of its halves are positive; otherwise the defaults in info stay
        // as they came.
        if (maxSize.x > 0 && maxSize.y > 0) info.maxSize = info.maxTrackSize = maxSize;
        if (minSize.x > 0 && minSize.y > 0) info.minTrackSize = minSize;
    }
    void onDestroy() override { ++destroyed; }
};

TEST(WindowHeadlessDesktopTest, ChildWindowsKeepSizeHintsAndLimits) {
    HeadlessDesktop desktop;
    const WindowId host = desktop.createWindow("host", kNoWindow, nullptr);
    LimitedWindow events;
    const WindowId child = desktop.createWindow("webview", host, &events);
    ASSERT_NE(child, kNoWindow);
    EXPECT_EQ(desktop.parentOf(child), host);
    EXPECT_EQ(desktop.parentOf(host), desktop.desktopWindow());
    EXPECT_EQ(desktop.findChild(host, "webview"), child);
    EXPECT_EQ(desktop.clientRect(child), (Rect{0, 0, 640, 480}));
    // No window has the id 999, so creation fails instead of giving a window without a parent.
    EXPECT_EQ(desktop.createWindow("webview", 999, nullptr), kNoWindow);

    desktop.setResizable(child, false);
    // The flag does not hold back a resize made by code: 1400x900 takes effect while the child is
    // not resizable.
    desktop.resize(child, 1400, 900);
    EXPECT_FALSE(desktop.isResizable(child));
    EXPECT_EQ(desktop.clientRect(child), (Rect{0, 0, 1400, 900}));
    desktop.setResizable(child, true);
    EXPECT_TRUE(desktop.isResizable(child));

    struct Case {
        Point minSize, maxSize;
        int w, h, expectW, expectH;
    } cases[] = {
        {{800, 600}, {0, 0}, 500, 400, 800, 600},  // minimum holds
        {{800, 600}, {1600, 1000}, 2000, 1200, 1600, 1000},
        {{0, 0}, {0, 500}, 3000, 3000, 3000, 3000},  // half a maximum is none
        {{800, 0}, {0, 0}, 100, 100, 100, 100},      // half a minimum is none
    };
    for (const auto& c : cases) {
        events.minSize = c.minSize;
        events.maxSize = c.maxSize;
        // A user's resize asks the owner for its limits first: 500x400 under a minimum of 800x600
        // comes back through onSize as 800x600.
        desktop.userResize(child, c.w, c.h);
        EXPECT_EQ(events.sizes.back(), std::make_pair(c.expectW, c.expectH)) << c.w << "x" << c.h;
    }

    // Destroying the host alone must take the child along and tell the child's owner exactly once.
    desktop.destroyWindow(host);
    EXPECT_EQ(events.destroyed, 1);
    EXPECT_FALSE(desktop.isWindow(child));
    EXPECT_FALSE(desktop.isWindow(host));
}

TEST(WindowHeadlessDesktopTest, MonitorsAnswerWorkAreaAndDpiForPointsAndWindows) {
    HeadlessDesktop desktop;
    EXPECT_EQ(desktop.monitorFromPoint({0, 0}), kNoMonitor);
    const MonitorId left = desktop.addMonitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true);
    // Rectangles are left, top, right, bottom, so the width is 5760 - 1920 = 3840. The primary
    // flag is left out, which makes this a secondary monitor.
    const MonitorId right = desktop.addMonitor({1920, 0, 5760, 2160}, {1920, 0, 5760, 2100}, 192);

    // Right and bottom edges are exclusive: x 1919 is still left, 1920 is right. Points off both
    // monitors, such as {-500, 300}, go to the nearest one.
    struct PointCase {
        Point p;
        MonitorId expect;
    } points[] = {{{10, 10}, left},    {{1919, 1079}, left}, {{1920, 0}, right},
                  {{-500, 300}, left}, {{9000, 100}, right}, {{3000, 2500}, right}};
    for (const auto& c : points) EXPECT_EQ(desktop.monitorFromPoint(c.p), c.expect) << c.p.x << "," << c.p.y;

    // A window straddling both monitors belongs to the one with more of it.
    const WindowId host = desktop.createWindow("host", kNoWindow, nullptr);
    desktop.resize(host, 1000, 500);
    // The host now spans x 1500 to 2500: 420 pixels on the left monitor and 580 on the right.
    desktop.setScreenPosition(host, {1500, 100});
    EXPECT_EQ(desktop.monitorFromWindow(host), right);
    const WindowId child = desktop.createWindow("webview", host, nullptr);
    desktop.resize(child, 1000, 500);
    EXPECT_EQ(desktop.windowDpi(child), 192);
    // Now x 1000 to 2000, with 920 pixels on the left and 80 on the right. The child moves with
    // its host, so its DPI changes without a call on the child.
    desktop.setScreenPosition(host, {1000, 100});
    EXPECT_EQ(desktop.monitorFromWindow(child), left);
    EXPECT_EQ(desktop.windowDpi(child), 96);

    const auto info = desktop.monitorInfo(right);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->workArea.width(), 3840);
    EXPECT_EQ(info->workArea.height(), 2100);
    EXPECT_FALSE(info->primary);
    EXPECT_EQ(desktop.primaryMonitor(), left);

    desktop.setMonitorDpi(right, 0);
    // A zero is handed back as it was set, not replaced by a default.
    EXPECT_EQ(desktop.monitorDpi(right), 0);
    desktop.setSystemDpi(120);
    EXPECT_EQ(desktop.systemDpi(), 120);
    desktop.setMonitorInfoFails(true);
    EXPECT_FALSE(desktop.monitorInfo(left).has_value());
    EXPECT_FALSE(desktop.cursorPosition().has_value());
    desktop.setCursor(Point{5, 6});
    EXPECT_EQ(desktop.cursorPosition(), (Point{5, 6}));
}

TEST(WindowHeadlessDesktopTest, PostedKeysAreRecordedForTheirTarget) {
    HeadlessDesktop desktop;
    const WindowId host = desktop.createWindow("host", kNoWindow, nullptr);
    const KeyMessage down{kKeyDown, 32, (0x39 << 16) | 1};
    // Bits 30 and 31 mark a key that was down and is released, bit 29 is Alt, the scan code starts
    // at bit 16 and the low bits hold the repeat count. The 64-bit 3 is needed because 3 << 30
    // does not fit a 32-bit int.
    const KeyMessage up{kSysKeyUp, 65, (std::int64_t{3} << 30) | (1 << 29) | (0x1E << 16) | 1};
    EXPECT_TRUE(desktop.postKeyMessage(host, down));
    EXPECT_TRUE(desktop.postKeyMessage(host, up));
    EXPECT_FALSE(desktop.postKeyMessage(12345, down));
    desktop.setPostingFails(true);
    EXPECT_FALSE(desktop.postKeyMessage(host, down));
    const std::vector<HeadlessDesktop::PostedKey> expected{{host, down}, {host, up}};
    // The two refused posts, one to an unknown window and one while posting fails, leave no
    // record.
    EXPECT_EQ(desktop.postedKeys(), expected);
}

TEST(WindowVirtualKeysTest, ScanCodesFollowTheSetOneTable) {
    // Make codes of the PC/AT set-1 table for a US keyboard.
    struct Case {
        // Arrow and Delete codes come without their extended prefix (0x25 gives 0x4B). Keys
        // without an entry give 0, and so does 0x1000, which lies beyond the one-byte range.
        std::uint32_t vk, scan;
    } cases[] = {{0x20, 0x39}, {0x41, 0x1E}, {0x5A, 0x2C}, {0x30, 0x0B}, {0x31, 0x02}, {0x0D, 0x1C},
                 {0x1B, 0x01}, {0x79, 0x44}, {0x70, 0x3B}, {0x7B, 0x58}, {0x25, 0x4B}, {0x2E, 0x53},
                 {0xBA, 0x27}, {0xC0, 0x29}, {0xA1, 0x36}, {0x00, 0x00}, {0xFF, 0x00}, {0x1000, 0x00}};
    for (const auto& c : cases) EXPECT_EQ(scanCodeForVirtualKey(c.vk), c.scan) << std::hex << c.vk;
}

}  // namespace
}  // namespace CorvaneEQ::platform::window
