#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Windows and displays as the editor sees them: a child window inside the
// host's editor window, its size and size limits, the monitors with their
// work areas and DPI, and key messages posted to the host's window. The
// shapes follow the desktop window model the editor was designed against
// (client rectangles, nearest monitor, posted key messages) so editor code
// keeps its effects on every backend.
namespace CorvaneEQ::platform::window {

// Opaque window handle; 0 is no window. On X11 it is the window id the host
// passes with kPlatformTypeX11EmbedWindowID.
using WindowId = std::uint64_t;
inline constexpr WindowId kNoWindow = 0;

using MonitorId = std::uint32_t;
inline constexpr MonitorId kNoMonitor = 0;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct MonitorInfo {
    Rect area;      // the whole monitor, desktop coordinates
    Rect workArea;  // without task bars and docks
    bool primary = false;
};

// Limits asked of a window's handler whenever its size is about to change
// by the user (or the window manager); 0 leaves a limit unset.
struct MinMaxInfo {
    Point maxSize;       // size when maximised
    Point minTrackSize;  // smallest size the user can drag to
    Point maxTrackSize;  // largest size the user can drag to
};

// What a window tells its owner. Called on the UI thread.
class WindowEvents {
public:
    virtual void onSize(int width, int height) = 0;
    virtual void onGetMinMaxInfo(MinMaxInfo& info) = 0;
    // The window is being destroyed; it still exists during the call.
    virtual void onDestroy() = 0;

protected:
    ~WindowEvents() = default;
};

// Key message identifiers, as the host's key handling expects them.
inline constexpr std::uint32_t kKeyDown = 0x100;
inline constexpr std::uint32_t kKeyUp = 0x101;
inline constexpr std::uint32_t kSysKeyDown = 0x104;
inline constexpr std::uint32_t kSysKeyUp = 0x105;

struct KeyMessage {
    std::uint32_t message = 0;  // kKeyDown, kKeyUp, kSysKeyDown or kSysKeyUp
    std::uint64_t wParam = 0;   // virtual key
    std::int64_t lParam = 0;    // repeat count, scan code and flag bits
    // The page's modifiers: lParam carries alt (bit 29) but has no bit for
    // ctrl, and a backend that makes real key events needs both.
    bool ctrl = false;
    bool alt = false;
    friend bool operator==(const KeyMessage&, const KeyMessage&) = default;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // A window of `className` with a 640 x 480 client area: a child at
    // (0, 0) of `parent`, or a top-level window when parent is kNoWindow.
    // kNoWindow when it cannot be made (for example a parent that does not
    // exist). `events` may be null and must outlive the window.
    virtual WindowId createWindow(const std::string& className, WindowId parent, WindowEvents* events) = 0;
    // Destroys the window and its children (each gets onDestroy first).
    virtual void destroyWindow(WindowId window) = 0;
    virtual bool isWindow(WindowId window) const = 0;
    virtual std::string className(WindowId window) const = 0;

    // Makes `window` a child of `parent` at its current position.
    virtual bool setParent(WindowId window, WindowId parent) = 0;
    // The parent of a child window, the desktop window for a top-level
    // window, kNoWindow for a window that does not exist.
    virtual WindowId parentOf(WindowId window) const = 0;
    virtual WindowId desktopWindow() const = 0;
    // The first direct child of `parent` of that class.
    virtual WindowId findChild(WindowId parent, const std::string& className) const = 0;

    virtual void setTitle(WindowId window, const std::string& utf8Title) = 0;
    // Position relative to the parent's client area.
    virtual void move(WindowId window, int x, int y) = 0;
    // Client size; the window's handler gets onSize.
    virtual void resize(WindowId window, int width, int height) = 0;
    // Client rectangle: (0, 0, width, height); all zero for no window.
    virtual Rect clientRect(WindowId window) const = 0;
    // Sizing border and maximise box on (true) or off.
    virtual void setResizable(WindowId window, bool resizable) = 0;
    virtual bool isResizable(WindowId window) const = 0;
    // Shown (mapped) or hidden; a new window is hidden.
    virtual void setVisible(WindowId window, bool visible) = 0;
    virtual bool isVisible(WindowId window) const = 0;

    // Pointer position in desktop coordinates; none when it cannot be read.
    virtual std::optional<Point> cursorPosition() const = 0;
    // The monitor holding the point, else the nearest one.
    virtual MonitorId monitorFromPoint(Point point) const = 0;
    // The monitor sharing most area with the window, else the nearest one.
    virtual MonitorId monitorFromWindow(WindowId window) const = 0;
    virtual MonitorId primaryMonitor() const = 0;
    virtual std::optional<MonitorInfo> monitorInfo(MonitorId monitor) const = 0;
    // Effective DPI of a monitor (96 is scale 1.0); 0 when it cannot be read.
    virtual int monitorDpi(MonitorId monitor) const = 0;
    virtual int systemDpi() const = 0;
    virtual int windowDpi(WindowId window) const = 0;

    // Queues a key message for the window's owner without waiting for it
    // to be handled; false when it could not be queued.
    virtual bool postKeyMessage(WindowId target, const KeyMessage& message) = 0;
};

}  // namespace CorvaneEQ::platform::window
