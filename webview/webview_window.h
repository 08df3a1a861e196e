#pragma once

#include <functional>
#include <string>

#include "platform/window/window_system.h"
#include "webview/webview.h"

namespace CorvaneEQ::webhost {

// The window half of the editor's browser: the child window "webview"
// inside the host's editor window, its title and size hints, and the
// folder of the page's files. UI thread only.
class WebviewWindow : public Webview, protected platform::window::WindowEvents {
public:
    // Called once, on the UI thread, when the browser is set up.
    using ReadyCallback = std::function<void(Webview*)>;

    // Creates the child window "webview" at (0, 0) of `parent` (a top-level
    // window when parent is kNoWindow) and shows it. `windows` must outlive
    // the object.
    WebviewWindow(platform::window::WindowSystem& windows, platform::window::WindowId parent, bool debug,
                  ReadyCallback ready);
    ~WebviewWindow() override;

    void SetTitle(const std::string& title) override;
    // The fixed hint takes the sizing border away, any other gives it
    // back; minimum and maximum only store their limit, the others resize.
    void SetSize(int width, int height, SizeHint hint) override;
    // The folder "Resources" beside the module's folder, normalised, with a
    // trailing "/"; empty when the module's path is unknown.
    std::string GetContentRoot() override;
    platform::window::WindowId GetWindowHandle() override { return window_; }
    // Destroys the child window when it still exists.
    void Terminate() override;

    // Starts the browser; false when it cannot start.
    virtual bool CreateEnvironment() = 0;
    // Fits the browser to the window's client area.
    virtual void Resize() {}

protected:
    // The child window is gone (destroyed by Terminate, or by the host
    // with its own window): a browser without a window has nothing to show.
    virtual void OnWindowDestroyed() {}

    // WindowEvents
    void onSize(int width, int height) override;
    void onGetMinMaxInfo(platform::window::MinMaxInfo& info) override;
    void onDestroy() override;

    platform::window::WindowSystem& windows_;
    platform::window::WindowId window_ = platform::window::kNoWindow;
    const bool debug_;
    ReadyCallback ready_;
    int minWidth_ = 0;
    int minHeight_ = 0;
    int maxWidth_ = 0;
    int maxHeight_ = 0;
};

// The content root for a module at `modulePath` (see GetContentRoot).
std::string contentRootFor(const std::string& modulePath);

}  // namespace CorvaneEQ::webhost
