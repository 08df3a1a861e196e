#pragma once

#include <string>

#include "platform/browser/web_view.h"
#include "webview/webview.h"

// The page bridge over a browser web view of the platform layer, for tests
// and benchmarks until the editor's own browser class exists: the transport
// first in every document, Init and EvalJS on the web view's scripts, every
// text message into OnMessage and echoed back to the page, objects ignored.
// Single-threaded: Dispatch runs its closure at once, on whichever thread
// calls it.
namespace CorvaneEQ::test {

class BrowserWebviewAdapter final : public webhost::Webview {
public:
    BrowserWebviewAdapter(platform::browser::BrowserWebView& view, std::string contentRoot);
    ~BrowserWebviewAdapter() override;

    void SetTitle(const std::string&) override {}
    void SetSize(int, int, webhost::SizeHint) override {}
    std::string GetContentRoot() override { return contentRoot_; }
    void Navigate(const std::string& url) override { view_.navigate(url); }
    // The result as parsed JSON; null when the script could not run or its
    // result is not JSON.
    void EvalJS(const std::string& script, ScriptCallback callback) override;
    void Init(const std::string& script) override { view_.addScriptToExecuteOnDocumentCreated(script); }
    platform::window::WindowId GetWindowHandle() override { return platform::window::kNoWindow; }
    void Terminate() override {}
    void Dispatch(std::function<void()> closure) override { closure(); }

private:
    platform::browser::BrowserWebView& view_;
    std::string contentRoot_;
    platform::browser::EventToken messages_ = 0;
};

}  // namespace CorvaneEQ::test
