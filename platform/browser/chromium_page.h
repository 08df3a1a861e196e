#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/browser/chromium_session.h"
#include "platform/browser/embedded_window.h"
#include "platform/browser/web_view.h"

namespace CorvaneEQ::platform::browser {

class PendingController;

// A page target of the browser: controller, web view and settings in one.
// Made by the environment on the UI thread, and used and destroyed there;
// every callback it makes (web messages, permission requests, script
// results, its creation's completion) comes from the session's loop, and a
// handler may destroy the page.
class ChromiumPage final : public BrowserController, public BrowserWebView, public BrowserSettings, public SessionPage {
public:
    ChromiumPage(std::shared_ptr<BrowserSession> session, WindowId parent, std::string contentRoot)
        : session_(std::move(session)), parent_(parent), contentRoot_(std::move(contentRoot)) {}
    ~ChromiumPage() override;

    void beginSetup(PendingController* pending);
    void cancelSetup() { pending_ = nullptr; }

    // SessionPage
    void onTargetCreated(const std::string& targetId) override { targetId_ = targetId; }
    void onAttached(const std::string& sessionId) override;
    void onEvent(const std::string& method, const nlohmann::json& params) override;
    void onDetached() override;

    // BrowserController
    BrowserWebView* webView() override { return closed_ ? nullptr : this; }
    void setVisible(bool visible) override;
    bool isVisible() const override { return visible_; }
    void setBounds(const Rect& bounds) override;
    Rect bounds() const override { return bounds_; }
    void setRasterizationScale(double scale) override;
    double rasterizationScale() const override { return scale_; }
    bool scalesLive() const override { return !session_->embedded(); }
    void setShouldDetectMonitorScaleChanges(bool detect) override { detectScale_ = detect; }
    bool shouldDetectMonitorScaleChanges() const override { return detectScale_; }
    void close() override;

    // BrowserWebView
    BrowserSettings& settings() override { return *this; }
    void navigate(const std::string& uriOrPath) override;
    std::string source() const override { return documentUrl_; }
    void addScriptToExecuteOnDocumentCreated(const std::string& script) override;
    void executeScript(const std::string& script, ScriptCompleted completed) override;
    void postWebMessageAsString(const std::string& text) override;
    EventToken addWebMessageReceived(WebMessageHandler handler) override;
    void removeWebMessageReceived(EventToken token) override { messageHandlers_.erase(token); }
    EventToken addPermissionRequested(PermissionHandler handler) override;
    void removePermissionRequested(EventToken token) override { permissionHandlers_.erase(token); }
    bool openDevToolsWindow() override;

    // BrowserSettings
    void setZoomControlEnabled(bool enabled) override;
    bool zoomControlEnabled() const override { return zoomControl_; }
    void setPinchZoomEnabled(bool enabled) override;
    bool pinchZoomEnabled() const override { return pinchZoom_; }

private:
    bool usable() const { return ready_ && !closed_ && !session_->dead(); }
    void setupStepDone(bool ok);
    void failSetup();
    void applyWindowState();
    void applySize();
    void updateZoomLock();
    void onRequestPaused(const nlohmann::json& params);
    void onBindingCalled(const nlohmann::json& params);
    void grantThenContinue(const std::string& requestId, const std::string& url);
    void embedWindow();

    std::shared_ptr<BrowserSession> session_;
    WindowId parent_;
    std::string contentRoot_;
    PendingController* pending_ = nullptr;
    std::uint64_t setupDeadline_ = 0;
    std::string targetId_;
    std::string sessionId_;
    long long windowId_ = 0;
    int setupLeft_ = 0;
    bool setupFailed_ = false;
    bool ready_ = false;
    bool closed_ = false;
    std::int64_t mainContext_ = -1;
    std::string documentUrl_ = "about:blank";
    bool visible_ = true;
    Rect bounds_{};
    double scale_ = 1.0;
    bool detectScale_ = true;
    bool zoomControl_ = true;
    bool pinchZoom_ = true;
    std::string zoomScriptId_;
    EventToken nextToken_ = 1;
    std::map<EventToken, std::shared_ptr<WebMessageHandler>> messageHandlers_;
    std::map<EventToken, std::shared_ptr<PermissionHandler>> permissionHandlers_;
    // The browser's window inside the parent, when the session is embedded.
    std::unique_ptr<EmbeddedWindow> embedded_;
    // Expires with the page, so code after a handler can tell whether the
    // handler destroyed the page.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// A controller being made: destroying it before it completes cancels the
// page, which closes once its last reference is gone. UI thread only.
class PendingController final : public PendingCreation {
public:
    PendingController(std::shared_ptr<ChromiumPage> page, BrowserEnvironment::ControllerCompleted completed)
        : page_(std::move(page)), completed_(std::move(completed)) {}
    ~PendingController() override {
        if (page_) page_->cancelSetup();
    }
    void finish(bool ok) {
        auto page = std::move(page_);
        auto completed = std::move(completed_);
        page->cancelSetup();
        if (ok) {
            completed(true, page);
        } else {
            page->close();
            page.reset();
            completed(false, nullptr);
        }
    }

private:
    std::shared_ptr<ChromiumPage> page_;
    BrowserEnvironment::ControllerCompleted completed_;
};

}  // namespace CorvaneEQ::platform::browser
