#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/web_view.h"

// An in-process browser for tests: it records what the code under test
// asks of it (scripts, navigations, sizes, visibility, messages), lets the
// test play the page (messages, script results, permission requests) and
// completes its creations only when the test says so, or never. The same
// content-root confinement as the real browser applies.
namespace CorvaneEQ::platform::browser {

class FakeWebView final : public BrowserController, public BrowserWebView, public BrowserSettings {
public:
    struct ExecutedScript {
        std::string script;
        ScriptCompleted completed;
    };

    FakeWebView(WindowId parent, std::string contentRoot) : parent_(parent), contentRoot_(std::move(contentRoot)) {}

    // What was asked.
    WindowId parentWindow() const { return parent_; }
    const std::string& contentRoot() const { return contentRoot_; }
    const std::vector<std::string>& documentScripts() const { return documentScripts_; }
    const std::vector<std::string>& navigations() const { return navigations_; }  // followed ones
    const std::vector<std::string>& refusedNavigations() const { return refused_; }
    const std::vector<std::string>& postedMessages() const { return posted_; }
    std::vector<ExecutedScript>& executedScripts() { return executed_; }
    bool closed() const { return closed_; }
    int devToolsOpened() const { return devTools_; }

    // Playing the page. Each answers whether the code under test got it.
    bool pageMessage(const std::string& text);        // postMessage(text)
    bool pageObjectMessage(const std::string& json);  // postMessage(object)
    // Completes the oldest script not completed yet.
    bool completeScript(bool ok, const std::string& resultJson);
    // The state the handlers chose for a request from the current document.
    PermissionState requestPermission(PermissionKind kind);

    // BrowserController
    BrowserWebView* webView() override { return closed_ ? nullptr : this; }
    void setVisible(bool visible) override { visible_ = visible; }
    bool isVisible() const override { return visible_; }
    void setBounds(const Rect& bounds) override { bounds_ = bounds; }
    Rect bounds() const override { return bounds_; }
    void setRasterizationScale(double scale) override {
        if (scale > 0) scale_ = scale;
    }
    double rasterizationScale() const override { return scale_; }
    bool scalesLive() const override { return scalesInBrowser; }
    void setShouldDetectMonitorScaleChanges(bool detect) override { detectScale_ = detect; }
    bool shouldDetectMonitorScaleChanges() const override { return detectScale_; }
    void close() override;

    // BrowserWebView
    BrowserSettings& settings() override { return *this; }
    void navigate(const std::string& uriOrPath) override;
    std::string source() const override { return source_; }
    void addScriptToExecuteOnDocumentCreated(const std::string& script) override;
    void executeScript(const std::string& script, ScriptCompleted completed) override;
    void postWebMessageAsString(const std::string& text) override;
    EventToken addWebMessageReceived(WebMessageHandler handler) override;
    void removeWebMessageReceived(EventToken token) override;
    EventToken addPermissionRequested(PermissionHandler handler) override;
    void removePermissionRequested(EventToken token) override;
    bool openDevToolsWindow() override;

    // BrowserSettings
    void setZoomControlEnabled(bool enabled) override { zoom_ = enabled; }
    bool zoomControlEnabled() const override { return zoom_; }
    void setPinchZoomEnabled(bool enabled) override { pinch_ = enabled; }
    bool pinchZoomEnabled() const override { return pinch_; }

    bool devToolsAvailable = true;
    // False plays a browser that keeps the scale it was started with.
    bool scalesInBrowser = true;

private:
    bool deliver(const WebMessageReceivedArgs& args);

    WindowId parent_;
    std::string contentRoot_;
    std::string source_ = "about:blank";
    std::vector<std::string> documentScripts_;
    std::vector<std::string> navigations_;
    std::vector<std::string> refused_;
    std::vector<std::string> posted_;
    std::vector<ExecutedScript> executed_;
    std::size_t nextToComplete_ = 0;
    std::vector<std::pair<EventToken, std::shared_ptr<WebMessageHandler>>> messageHandlers_;
    std::vector<std::pair<EventToken, std::shared_ptr<PermissionHandler>>> permissionHandlers_;
    EventToken nextToken_ = 1;
    bool visible_ = true;
    Rect bounds_{};
    double scale_ = 1.0;
    bool detectScale_ = true;
    bool zoom_ = true;
    bool pinch_ = true;
    bool closed_ = false;
    int devTools_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class FakeBrowserEngine final : public BrowserEngine {
public:
    FakeBrowserEngine();
    ~FakeBrowserEngine() override;

    // createEnvironment answers null (no browser installed).
    bool refuseToStart = false;
    // The web views made keep the scale their browser started with, as an
    // embedded one does.
    bool scalesFixedAtStart = false;

    std::unique_ptr<PendingCreation> createEnvironment(const EnvironmentOptions& options,
                                                       EnvironmentCompleted completed) override;

    // Completes the oldest waiting environment creation; false when none.
    bool completeEnvironment(bool ok);
    // Completes the oldest waiting controller creation; false when none.
    bool completeController(bool ok);

    const std::vector<EnvironmentOptions>& environmentRequests() const { return requests_; }
    // The web views made so far, oldest first (closed ones included).
    const std::vector<std::shared_ptr<FakeWebView>>& webViews() const { return views_; }
    FakeWebView* lastWebView() const { return views_.empty() ? nullptr : views_.back().get(); }
    // Whether a browser would still run: an environment, a controller in
    // use, or a creation not cancelled.
    bool browserRunning() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    std::vector<EnvironmentOptions> requests_;
    std::vector<std::shared_ptr<FakeWebView>> views_;
};

}  // namespace CorvaneEQ::platform::browser
