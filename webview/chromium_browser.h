#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/ui_event_loop.h"
#include "platform/browser/web_view.h"
#include "webview/webview_window.h"

namespace CorvaneEQ::webhost {

// The browser half of the editor's browser, over the platform's browser
// engine: the environment on the module's own profile folder, a controller
// on the child window confined to the content root, and its web view with
// the page bridge's transport, web messages and permissions.
//
// UI thread only, except Dispatch. The engine's completions and events run
// on the UI thread through its loop.
class ChromiumBrowser final : public WebviewWindow {
public:
    // `windows`, `loop` and `engine` must outlive the browser.
    ChromiumBrowser(platform::window::WindowSystem& windows, platform::browser::UiEventLoop& loop,
                    platform::browser::BrowserEngine& engine, platform::window::WindowId parent, bool debug,
                    ReadyCallback ready);
    ~ChromiumBrowser() override;

    // Webview
    void Navigate(const std::string& url) override;
    // `callback` gets the script's parsed result; it is not called when the
    // script could not run or its result does not parse.
    void EvalJS(const std::string& script, ScriptCallback callback) override;
    void Init(const std::string& script) override;
    void SetVisible(bool visible) override;
    void SetContentScale(double scale) override;
    // At once on the UI thread; queued for it from any other thread.
    void Dispatch(std::function<void()> closure) override;

    // WebviewWindow
    bool CreateEnvironment() override;
    void Resize() override;

    const std::string& profileFolder() const { return profileFolder_; }
    double contentScale() const { return contentScale_; }
    // The web view once the set-up has reached it; null before.
    platform::browser::BrowserWebView* webView() const { return webView_; }

protected:
    // Ends the browser: its process would otherwise run on without a
    // window.
    void OnWindowDestroyed() override { endBrowser(); }

private:
    void endBrowser();
    void onEnvironmentCompleted(bool ok, std::shared_ptr<platform::browser::BrowserEnvironment> environment);
    void onControllerCompleted(bool ok, std::shared_ptr<platform::browser::BrowserController> controller);
    void runDispatched();
    // A controller that keeps the scale its browser started with gets a
    // new browser when the scale has changed since; true when it did.
    bool restartForScale();

    platform::browser::UiEventLoop& loop_;
    platform::browser::BrowserEngine& engine_;
    const std::thread::id uiThread_ = std::this_thread::get_id();
    std::string profileFolder_;
    double contentScale_ = 1.0;
    double startedScale_ = 1.0;  // of the browser started last

    std::unique_ptr<platform::browser::PendingCreation> pending_;
    std::shared_ptr<platform::browser::BrowserEnvironment> environment_;
    std::shared_ptr<platform::browser::BrowserController> controller_;
    platform::browser::BrowserWebView* webView_ = nullptr;  // the controller's
    platform::browser::EventToken messageToken_ = 0;
    platform::browser::EventToken permissionToken_ = 0;

    // Closures from other threads; the descriptor wakes the UI thread.
    std::mutex dispatchMutex_;
    std::vector<std::function<void()>> dispatched_;
    int wakeFd_ = -1;
    platform::browser::UiEventLoop::WatchId wakeWatch_ = 0;
};

// A browser on `parent` with its environment creation started at
// `contentScale`; null when it cannot start (its child window is gone with
// it).
std::unique_ptr<ChromiumBrowser> CreateBrowser(platform::window::WindowSystem& windows,
                                               platform::browser::UiEventLoop& loop,
                                               platform::browser::BrowserEngine& engine,
                                               platform::window::WindowId parent, bool debug,
                                               WebviewWindow::ReadyCallback ready, double contentScale = 1.0);

}  // namespace CorvaneEQ::webhost
