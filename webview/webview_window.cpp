/*
 * Owns one child window for a browser and turns that window's events into calls on the derived
 * class. Construction creates and shows the window; size events then lead to Resize, and its
 * destruction to OnWindowDestroyed. The state they share is window_: while it is kNoWindow, after
 * a failed creation or once the window is gone, SetTitle, SetSize and Terminate do nothing.
 */
#include "webview/webview_window.h"

#include "platform/browser/content_root.h"
#include "platform/module_path.h"

namespace CorvaneEQ::webhost {

using platform::window::kNoWindow;
using platform::window::MinMaxInfo;
using platform::window::WindowId;
using platform::window::WindowSystem;

WebviewWindow::WebviewWindow(WindowSystem& windows, WindowId parent, bool debug, ReadyCallback ready)
    : windows_(windows), debug_(debug), ready_(std::move(ready)) {
    window_ = windows_.createWindow("webview", parent, this);
    if (window_ != kNoWindow) windows_.setVisible(window_, true);
}

// The derived part is already destroyed here, so onDestroy reaches the empty base
// OnWindowDestroyed; a derived class that relies on its own override must call Terminate from its
// own destructor.
WebviewWindow::~WebviewWindow() { Terminate(); }

void WebviewWindow::SetTitle(const std::string& title) {
    if (window_ != kNoWindow) windows_.setTitle(window_, title);
}

void WebviewWindow::SetSize(int width, int height, SizeHint hint) {
    if (window_ == kNoWindow) return;
    windows_.setResizable(window_, hint != SizeHint::fixed);
    if (hint == SizeHint::minimum) {
        minWidth_ = width;
        minHeight_ = height;
    } else if (hint == SizeHint::maximum) {
        maxWidth_ = width;
        maxHeight_ = height;
    } else {
        windows_.resize(window_, width, height);
        Resize();
    }
}

std::string contentRootFor(const std::string& modulePath) {
    const std::string folder = platform::parentFolder(modulePath);
    if (folder.empty() || folder[0] != '/') return {};
    // A folder "/opt/eq/bin" gives "/opt/eq/Resources/".
    const std::string root = platform::browser::normalisePath(folder + "/../Resources");
    return root == "/" ? root : root + "/";
}

std::string WebviewWindow::GetContentRoot() { return contentRootFor(platform::modulePath()); }

void WebviewWindow::Terminate() {
    if (window_ == kNoWindow) return;
    // Cleared first: destroying it reports back through onDestroy.
    const WindowId window = window_;
    window_ = kNoWindow;
    windows_.destroyWindow(window);
}

void WebviewWindow::onSize(int, int) { Resize(); }

void WebviewWindow::onGetMinMaxInfo(MinMaxInfo& info) {
    // A limit applies only when both sides are positive: a stored 800 by 0 leaves info's maximum
    // untouched.
    if (maxWidth_ > 0 && maxHeight_ > 0) {
        info.maxSize = {maxWidth_, maxHeight_};
        info.maxTrackSize = {maxWidth_, maxHeight_};
    }
    if (minWidth_ > 0 && minHeight_ > 0) info.minTrackSize = {minWidth_, minHeight_};
}

// Destroyed by the host with its own window, or by Terminate.
void WebviewWindow::onDestroy() {
    window_ = kNoWindow;
    OnWindowDestroyed();
}

}  // namespace CorvaneEQ::webhost
