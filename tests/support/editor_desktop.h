/*
 * Lets an editor view run on a simulated desktop while its resizes are recorded. EditorHost owns
 * the desktop, the log and the scale callback, and the factory from its services() builds a new
 * EditorDesktop, fake engine and event loop at each call and hands them to the caller. The wrapper
 * only borrows from the host, so the host must outlive the services made from it.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/fake_browser.h"
#include "platform/browser/ui_event_loop.h"
#include "platform/window/headless_desktop.h"
#include "webview/view_services.h"

// A host's desktop for the editor view's tests: a headless desktop with one
// monitor and the host's top-level window, the fake browser engine, and a
// log of every child-window resize with the browser's scale at that moment
// (so a test sees whether the scale changed before or after the window).
namespace CorvaneEQ::test {

// Passes every call on to the borrowed desktop, and only resize() adds something of its own. The
// windows themselves live in that desktop, so they don't depend on the lifetime of one wrapper.
class EditorDesktop final : public platform::window::WindowSystem {
public:
    using Rect = platform::window::Rect;
    using WindowId = platform::window::WindowId;
    using Point = platform::window::Point;

    explicit EditorDesktop(platform::window::HeadlessDesktop& desktop) : d_(desktop) {}

    // May stay empty, in which case the log shows a scale of 0.00.
    std::function<double()> currentScale;  // the browser's scale, for the log
    // Not owned; null turns the recording off and leaves the resize itself unchanged.
    std::vector<std::string>* log = nullptr;

    WindowId createWindow(const std::string& c, WindowId p, platform::window::WindowEvents* e) override {
        return d_.createWindow(c, p, e);
    }
    void destroyWindow(WindowId w) override { d_.destroyWindow(w); }
    bool isWindow(WindowId w) const override { return d_.isWindow(w); }
    std::string className(WindowId w) const override { return d_.className(w); }
    bool setParent(WindowId w, WindowId p) override { return d_.setParent(w, p); }
    WindowId parentOf(WindowId w) const override { return d_.parentOf(w); }
    WindowId desktopWindow() const override { return d_.desktopWindow(); }
    WindowId findChild(WindowId p, const std::string& c) const override { return d_.findChild(p, c); }
    void setTitle(WindowId w, const std::string& t) override { d_.setTitle(w, t); }
    void move(WindowId w, int x, int y) override { d_.move(w, x, y); }
    // The entry is written before the size is passed on, so it holds the scale in force when the
    // resize was requested. The scale is cut to four characters: 800 by 600 at 1.5 becomes
    // "1.500000", then "1.50", and is logged as "resize 800x600 at 1.50".
    void resize(WindowId w, int width, int height) override {
        if (log != nullptr)
            log->push_back("resize " + std::to_string(width) + "x" + std::to_string(height) + " at " +
                           std::to_string(currentScale ? currentScale() : 0.0).substr(0, 4));
        d_.resize(w, width, height);
    }
    Rect clientRect(WindowId w) const override { return d_.clientRect(w); }
    void setResizable(WindowId w, bool r) override { d_.setResizable(w, r); }
    bool isResizable(WindowId w) const override { return d_.isResizable(w); }
    void setVisible(WindowId w, bool v) override { d_.setVisible(w, v); }
    bool isVisible(WindowId w) const override { return d_.isVisible(w); }
    std::optional<Point> cursorPosition() const override { return d_.cursorPosition(); }
    platform::window::MonitorId monitorFromPoint(Point p) const override { return d_.monitorFromPoint(p); }
    platform::window::MonitorId monitorFromWindow(WindowId w) const override { return d_.monitorFromWindow(w); }
    platform::window::MonitorId primaryMonitor() const override { return d_.primaryMonitor(); }
    std::optional<platform::window::MonitorInfo> monitorInfo(platform::window::MonitorId m) const override {
        return d_.monitorInfo(m);
    }
    int monitorDpi(platform::window::MonitorId m) const override { return d_.monitorDpi(m); }
    int systemDpi() const override { return d_.systemDpi(); }
    int windowDpi(WindowId w) const override { return d_.windowDpi(w); }
    bool postKeyMessage(WindowId t, const platform::window::KeyMessage& m) override { return d_.postKeyMessage(t, m); }

private:
    platform::window::HeadlessDesktop& d_;
};

// What one attach of a view runs on. The headless desktop outlives every
// attach (the test reads it after a removal); each attach gets a fresh
// engine and the wrapper above.
struct EditorHost {
    platform::window::HeadlessDesktop desktop;
    platform::window::WindowId hostWindow = platform::window::kNoWindow;
    // The engine of the latest services() call, null before the first. The returned ViewServices
    // owns it, so this pointer is good only while that owner keeps the engine alive.
    platform::browser::FakeBrowserEngine* engine = nullptr;
    std::vector<std::string> log;
    std::function<double()> currentScale;

    // The host window is placed relative to the monitor's own corner, so it starts on that monitor
    // even when the monitor is not at the origin: with left 1920 and top 0 it goes to (1930, 10).
    EditorHost(const platform::window::Rect& monitor, const platform::window::Rect& workArea, int dpi) {
        desktop.addMonitor(monitor, workArea, dpi, true);
        hostWindow = desktop.createWindow("host", platform::window::kNoWindow, nullptr);
        desktop.setScreenPosition(hostWindow, {monitor.left + 10, monitor.top + 10});
    }

    // The factory captures this, so the EditorHost must stay at the same address for as long as
    // the factory or the services from it are used. The plug frame argument is ignored.
    webhost::ViewServicesFactory services() {
        return [this](Steinberg::IPlugFrame*) {
            webhost::ViewServices made;
            auto windows = std::make_unique<EditorDesktop>(desktop);
            windows->log = &log;
            // Reads the member at each call instead of copying it, so a test can set or replace
            // currentScale after the view is attached.
            windows->currentScale = [this] { return currentScale ? currentScale() : 0.0; };
            auto fake = std::make_unique<platform::browser::FakeBrowserEngine>();
            // Taken before the move below, after which the local pointer is null.
            engine = fake.get();
            made.loop = std::make_unique<platform::browser::PollEventLoop>();
            made.windows = std::move(windows);
            made.engine = std::move(fake);
            return std::optional<webhost::ViewServices>(std::move(made));
        };
    }
    // Carries the numeric window id in the pointer form of a native parent handle. The step
    // through uintptr_t gives the integer the width of a pointer before the cast.
    void* parent() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(hostWindow)); }
};

}  // namespace CorvaneEQ::test
