#pragma once

#include <map>
#include <optional>
#include <vector>

#include "platform/window/window_system.h"

namespace CorvaneEQ::platform::window {

// A desktop without a display: windows are records, monitors, DPI and the
// pointer are whatever the test sets up, and posted key messages are kept.
// Also the backend when no display is present.
class HeadlessDesktop final : public WindowSystem {
public:
    struct PostedKey {
        WindowId target = kNoWindow;
        KeyMessage message;
        friend bool operator==(const PostedKey&, const PostedKey&) = default;
    };

    HeadlessDesktop();
    ~HeadlessDesktop() override;

    // Scripting the desktop.
    MonitorId addMonitor(const Rect& area, const Rect& workArea, int dpi, bool primary = false);
    void setMonitorDpi(MonitorId monitor, int dpi);
    // Makes monitorInfo fail for every monitor (a display that went away).
    void setMonitorInfoFails(bool fails) { monitorInfoFails_ = fails; }
    void setCursor(std::optional<Point> position) { cursor_ = position; }
    void setSystemDpi(int dpi) { systemDpi_ = dpi; }
    // Key messages are refused (a host window that stopped taking them).
    void setPostingFails(bool fails) { postingFails_ = fails; }
    // Where a top-level window sits on the desktop.
    void setScreenPosition(WindowId window, Point topLeft);
    // The user drags the window to a size: the window's handler is asked
    // for its limits first, as a window manager does.
    void userResize(WindowId window, int width, int height);

    const std::vector<PostedKey>& postedKeys() const { return posted_; }
    std::string title(WindowId window) const;
    Point position(WindowId window) const;

    // WindowSystem
    WindowId createWindow(const std::string& className, WindowId parent, WindowEvents* events) override;
    void destroyWindow(WindowId window) override;
    bool isWindow(WindowId window) const override;
    std::string className(WindowId window) const override;
    bool setParent(WindowId window, WindowId parent) override;
    WindowId parentOf(WindowId window) const override;
    WindowId desktopWindow() const override { return kDesktop; }
    WindowId findChild(WindowId parent, const std::string& className) const override;
    void setTitle(WindowId window, const std::string& utf8Title) override;
    void move(WindowId window, int x, int y) override;
    void resize(WindowId window, int width, int height) override;
    Rect clientRect(WindowId window) const override;
    void setResizable(WindowId window, bool resizable) override;
    bool isResizable(WindowId window) const override;
    void setVisible(WindowId window, bool visible) override;
    bool isVisible(WindowId window) const override;
    std::optional<Point> cursorPosition() const override { return cursor_; }
    MonitorId monitorFromPoint(Point point) const override;
    MonitorId monitorFromWindow(WindowId window) const override;
    MonitorId primaryMonitor() const override;
    std::optional<MonitorInfo> monitorInfo(MonitorId monitor) const override;
    int monitorDpi(MonitorId monitor) const override;
    int systemDpi() const override { return systemDpi_; }
    int windowDpi(WindowId window) const override;
    bool postKeyMessage(WindowId target, const KeyMessage& message) override;

private:
    static constexpr WindowId kDesktop = 1;

    struct Window {
        std::string className;
        std::string title;
        WindowId parent = kNoWindow;  // kDesktop for a top-level window
        WindowEvents* events = nullptr;
        Point position;
        int width = 640;
        int height = 480;
        bool resizable = true;
        bool visible = false;
    };
    struct Monitor {
        MonitorInfo info;
        int dpi = 96;
    };

    const Window* find(WindowId window) const;
    Window* find(WindowId window);
    Rect screenRect(WindowId window) const;
    MonitorId nearestMonitor(const Rect& rect) const;

    std::map<WindowId, Window> windows_;
    std::map<MonitorId, Monitor> monitors_;
    std::vector<PostedKey> posted_;
    std::optional<Point> cursor_;
    WindowId nextWindow_ = kDesktop + 1;
    MonitorId nextMonitor_ = 1;
    int systemDpi_ = 96;
    bool monitorInfoFails_ = false;
    bool postingFails_ = false;
};

}  // namespace CorvaneEQ::platform::window
