#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/ui_event_loop.h"
#include "platform/window/window_system.h"

struct xcb_connection_t;
struct xcb_screen_t;

namespace CorvaneEQ::platform::window {

// Windows on an X11 display, on an XCB connection of this object's own.
// Every request reports its error back to its caller: a window that is
// gone answers kNoWindow, false or zeros. Xlib is never touched, so its
// process-wide error handler (which exits by default) is neither replaced
// nor triggered, whatever the host does with it.
//
// UI thread only. The connection's descriptor is watched on the loop given
// at connect(); events that arrive while a reply is awaited are queued by
// XCB and no longer make the descriptor readable, so after each reply they
// are taken over and handled from a timer on the same loop. Handlers thus
// never run inside a call of this object (resize's onSize aside, which the
// window model makes synchronous).
class X11WindowSystem final : public WindowSystem {
public:
    // Null when the display cannot be opened. `display` empty: $DISPLAY.
    // `loop` may be null; processEvents() then has to be called.
    static std::unique_ptr<X11WindowSystem> connect(const std::string& display, browser::UiEventLoop* loop);
    ~X11WindowSystem() override;

    X11WindowSystem(const X11WindowSystem&) = delete;
    X11WindowSystem& operator=(const X11WindowSystem&) = delete;

    // Handles every event that has arrived.
    void processEvents();
    // The connection failed for good (the server went away).
    bool broken() const;

    // What the embedding needs beyond the window model.
    // The _NET_WM_PID of a window; 0 when it has none.
    pid_t windowPid(WindowId window) const;
    // Direct children, bottom of the stack first.
    std::vector<WindowId> children(WindowId window) const;
    // The window's top-left corner on the root window.
    std::optional<Point> rootPosition(WindowId window) const;
    // A synthetic ConfigureNotify telling the window's client where the
    // window sits on the screen, so its popups open in place.
    void sendScreenPosition(WindowId window);
    // Keyboard focus to the window (it must be viewable).
    bool focus(WindowId window);
    // Calls `onGone` once on the UI thread when a window that is not ours
    // is destroyed; replaces an earlier watch of the same window. False
    // when the window does not exist.
    bool watchDestruction(WindowId window, std::function<void()> onGone);
    void unwatchDestruction(WindowId window);
    // Blocks until the server has handled everything sent so far.
    void sync();

    // What embedding another client's top-level window needs.
    // A mapped top-level window (or the client inside a window manager's
    // frame) whose WM_CLASS class is `windowClass` and whose _NET_WM_PID is
    // `pid`; kNoWindow when there is none yet.
    WindowId findClientWindow(const std::string& windowClass, pid_t pid) const;
    // Calls `onMoved` on the UI thread whenever a window above `window`
    // (up to the root) is moved or resized, so the window's screen position
    // may have changed; replaces an earlier watch of the same window.
    void watchAncestorMoves(WindowId window, std::function<void()> onMoved);
    void unwatchAncestorMoves(WindowId window);
    // Takes a top-level window off the screen the way its client would
    // (unmapped, and the window manager told), so a window manager lets go
    // of it.
    void withdraw(WindowId window);
    // True while a window manager holds the window: inside its frame, or
    // in the normal or iconic state it keeps on the window.
    bool managed(WindowId window) const;

    // WindowSystem
    WindowId createWindow(const std::string& className, WindowId parent, WindowEvents* events) override;
    void destroyWindow(WindowId window) override;
    bool isWindow(WindowId window) const override;
    std::string className(WindowId window) const override;
    bool setParent(WindowId window, WindowId parent) override;
    WindowId parentOf(WindowId window) const override;
    WindowId desktopWindow() const override;
    WindowId findChild(WindowId parent, const std::string& className) const override;
    void setTitle(WindowId window, const std::string& utf8Title) override;
    void move(WindowId window, int x, int y) override;
    void resize(WindowId window, int width, int height) override;
    Rect clientRect(WindowId window) const override;
    void setResizable(WindowId window, bool resizable) override;
    bool isResizable(WindowId window) const override;
    void setVisible(WindowId window, bool visible) override;
    bool isVisible(WindowId window) const override;
    std::optional<Point> cursorPosition() const override;
    // One monitor, the root window: its work area from _NET_WORKAREA when
    // the window manager sets it, else the whole root.
    MonitorId monitorFromPoint(Point) const override { return kRootMonitor; }
    MonitorId monitorFromWindow(WindowId window) const override;
    MonitorId primaryMonitor() const override { return kRootMonitor; }
    std::optional<MonitorInfo> monitorInfo(MonitorId monitor) const override;
    // The desktop's font DPI (Xft.dpi), which the toolkits and the browser
    // scale by, else 96; the server's millimetre figures are not used (a
    // virtual server says 100, many monitors nothing true).
    int monitorDpi(MonitorId monitor) const override;
    int systemDpi() const override;
    int windowDpi(WindowId window) const override;
    // A synthetic KeyPress or KeyRelease (XSendEvent, propagating) to the
    // window: the keycode of the virtual key's keysym in the server's
    // keymap, else the scan code + 8; Control and Mod1 from the message,
    // Shift and Lock as the server has them. False when the window is gone.
    // Hosts must accept synthetic key events for it to have an effect.
    bool postKeyMessage(WindowId target, const KeyMessage& message) override;

private:
    static constexpr MonitorId kRootMonitor = 1;

    struct OwnWindow {
        std::string className;
        WindowEvents* events = nullptr;
        int width = 640;
        int height = 480;
        bool resizable = true;
    };

    X11WindowSystem(xcb_connection_t* connection, int screen, browser::UiEventLoop* loop);
    std::uint32_t atom(const char* name) const;
    void setSizeHints(WindowId window, int width, int height, bool fixed);
    // After every reply: takes the events XCB queued meanwhile and has them
    // handled soon.
    void afterReply() const;
    void dispatch();
    void handle(void* event);  // an xcb_generic_event_t
    void forget(WindowId window);
    bool handleAncestorEvent(const void* event);  // an xcb_generic_event_t
    void selectAncestors(WindowId window);
    // 0 when the server's keymap has no key for the keysym.
    std::uint8_t keycodeForKeysym(std::uint32_t keysym) const;

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
    browser::UiEventLoop* loop_;
    browser::UiEventLoop::WatchId watch_ = 0;
    std::map<WindowId, OwnWindow> own_;
    std::map<WindowId, std::function<void()>> destructionWatches_;
    struct MoveWatch {
        std::vector<WindowId> ancestors;
        std::function<void()> onMoved;
    };
    std::map<WindowId, MoveWatch> moveWatches_;
    mutable std::deque<std::unique_ptr<void, void (*)(void*)>> pending_;  // events, malloc'd by XCB
    mutable std::map<std::string, std::uint32_t> atoms_;
    mutable browser::UiEventLoop::WatchId pendingTimer_ = 0;
    bool dispatching_ = false;
};

}  // namespace CorvaneEQ::platform::window
