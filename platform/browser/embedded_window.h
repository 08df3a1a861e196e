#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/browser/ui_event_loop.h"
#include "platform/window/window_system.h"

namespace CorvaneEQ::platform::window {
class X11WindowSystem;
}

namespace CorvaneEQ::platform::browser {

// The browser's own X11 window, taken out of the desktop and put into a
// window of ours, where it is sized, shown, hidden and focused through the
// window backend. The browser's window commands would not do: they work in
// its device-independent units and in screen positions, and no window
// manager manages, sizes or focuses a window embedded in another.
//
// UI thread only; `loop` and `display` must outlive the object.
class EmbeddedWindow {
public:
    EmbeddedWindow(UiEventLoop& loop, window::X11WindowSystem& display, window::WindowId parent);
    ~EmbeddedWindow();

    EmbeddedWindow(const EmbeddedWindow&) = delete;
    EmbeddedWindow& operator=(const EmbeddedWindow&) = delete;

    // Looks for the mapped top-level window of `windowClass` and `pid`
    // until it appears, then puts it at (0, 0) of the parent and answers
    // true; false when the parent is gone. `done` is called once, from the
    // loop; `gone` later, once, when the embedded window is destroyed (the
    // browser closed it, or the parent went with the host's window).
    void embed(const std::string& windowClass, pid_t pid, std::function<void(bool ok)> done,
               std::function<void()> gone);

    bool embedded() const { return window_ != window::kNoWindow; }
    window::WindowId window() const { return window_; }

    // Physical pixels; the browser lays its page out in them divided by
    // the scale it was started with.
    void setSize(int width, int height);
    void setVisible(bool visible);
    // Keyboard focus to the browser, which no window manager gives it.
    void focus();

private:
    void look();
    void stopLooking();
    void takeOver(window::WindowId found);
    void tellPosition();

    UiEventLoop& loop_;
    window::X11WindowSystem& display_;
    window::WindowId parent_;
    window::WindowId window_ = window::kNoWindow;
    window::WindowId candidate_ = window::kNoWindow;  // found, being withdrawn
    std::string windowClass_;
    pid_t pid_ = 0;
    std::function<void(bool)> done_;
    std::function<void()> gone_;
    UiEventLoop::WatchId lookTimer_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool visible_ = true;
    // Expires with the object, for handlers that may outlive it.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace CorvaneEQ::platform::browser
