#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/browser/chromium_settings.h"
#include "platform/browser/devtools_connection.h"
#include "platform/browser/ui_event_loop.h"

namespace CorvaneEQ::platform::window {
class X11WindowSystem;
}

namespace CorvaneEQ::platform::browser {

class BrowserProcess;
class BrowserProfile;

// What a session tells one of its pages about the page's target. The
// session holds pages by plain pointer: a page leaves the session
// (forgetPage) before it is destroyed.
class SessionPage {
public:
    // The target the page asked for exists; it is attached next.
    virtual void onTargetCreated(const std::string& targetId) = 0;
    // The target is attached, paused before it runs anything, under this
    // protocol session.
    virtual void onAttached(const std::string& sessionId) = 0;
    virtual void onEvent(const std::string& method, const nlohmann::json& params) = 0;
    // The target is gone (or was never made): the browser closed it or
    // died. The page has left the session already.
    virtual void onDetached() = 0;

protected:
    ~SessionPage() = default;
};

// One browser process and its debugging-protocol connection over the
// process's pipe. Shared by the environment, its controllers and their
// pending creations; the process ends with the last of them.
//
// Everything runs on the UI thread of `loop`: the calls below, the
// replies and events they lead to, and the destructor. Replies and page
// calls may destroy pages, never the session itself while it is
// dispatching.
class BrowserSession : public std::enable_shared_from_this<BrowserSession> {
public:
    // With a `display` (and not headless) the browser is embedded: it
    // starts with one app window, drawn at `deviceScale` for its whole life,
    // which its one page claims and puts into the page's parent window.
    BrowserSession(UiEventLoop& loop, const ChromiumSettings& settings, bool headless, bool developerTools,
                   window::X11WindowSystem* display = nullptr, double deviceScale = 1.0);
    // Asks the browser to close, gives it settings.closeTimeoutMs to end by
    // itself, kills what is left of it and then removes its profile.
    ~BrowserSession();

    // Starts the browser on `profile`; false when it cannot be started.
    // The ready handler is told once the browser answers, from the loop.
    bool start(const std::string& executable, std::unique_ptr<BrowserProfile> profile);
    // Called once: true when the browser has answered its first commands,
    // false when it died, hung or went away before. Set to empty by an
    // owner that goes away first.
    void setReadyHandler(std::function<void(bool ok)> ready) { ready_ = std::move(ready); }

    bool dead() const { return dead_; }
    bool headless() const { return headless_; }
    bool developerTools() const { return developerTools_; }
    // The browser's process id; -1 once it has ended.
    pid_t pid() const;
    const ChromiumSettings& settings() const { return settings_; }
    UiEventLoop& loop() const { return loop_; }

    bool embedded() const { return display_ != nullptr; }
    window::X11WindowSystem* display() const { return display_; }
    // The WM_CLASS class of the browser's windows, unique to this session.
    const std::string& windowClass() const { return windowClass_; }
    double deviceScale() const { return deviceScale_; }
    // Ends the browser from outside, as if it had died (its window is gone).
    void end() { die(); }

    // A command to the browser (`sessionId` empty) or to one of its
    // targets. `reply` is called once, later, from the loop; with a null
    // result when the browser is gone.
    void send(const std::string& method, nlohmann::json params, const std::string& sessionId = {},
              DevToolsConnection::Reply reply = nullptr);

    // Calls `expired` after ms on the injectable clock, from the loop,
    // unless cancelled first. A session that died drops them all.
    using DeadlineId = std::uint64_t;
    DeadlineId addDeadline(int ms, std::function<void()> expired);
    void cancelDeadline(DeadlineId id);

    // Asks for a new page target for `page`; the page hears onTargetCreated
    // and onAttached, or onDetached when the browser refused.
    void createTarget(SessionPage* page);
    // Embedded: gives `page` the app window's target, now or once it is
    // attached; a second page is refused (onDetached, from the loop).
    void claimAppTarget(SessionPage* page);
    void forgetPage(SessionPage* page);

private:
    void onReadable();
    void onTimer();
    void die();
    void tellReady(bool ok);
    void updateTimer();
    void onEvent(const std::string& method, const nlohmann::json& params, const std::string& sessionId);
    void onAttached(const nlohmann::json& params);
    void attachPage(const std::string& sessionId, SessionPage* page) { pages_[sessionId] = page; }
    SessionPage* anyPage() const;
    void claim(const std::string& targetId, SessionPage* page);
    void refuseTarget(const std::string& targetId);
    void releaseTarget(const std::string& sessionId);
    void refuseUnclaimed();
    void handOverAppTarget();

    UiEventLoop& loop_;
    ChromiumSettings settings_;
    bool headless_;
    bool developerTools_;
    bool dead_ = false;
    window::X11WindowSystem* display_;
    double deviceScale_;
    std::string windowClass_;
    std::string appUrl_;
    std::string appTargetId_;  // the app window's page, once attached
    std::string appSessionId_;
    SessionPage* appClaimant_ = nullptr;  // waiting for the app target
    bool appClaimed_ = false;
    std::function<void(bool)> ready_;
    // Outlives the process: removed only after the browser has ended.
    std::unique_ptr<BrowserProfile> profile_;
    std::unique_ptr<BrowserProcess> process_;
    std::unique_ptr<DevToolsConnection> connection_;
    UiEventLoop::WatchId socketWatch_ = 0;
    UiEventLoop::WatchId exitWatch_ = 0;
    UiEventLoop::WatchId timer_ = 0;
    std::map<DeadlineId, std::pair<std::int64_t, std::function<void()>>> deadlines_;
    DeadlineId nextDeadline_ = 1;
    std::map<std::string, SessionPage*> pages_;            // by protocol session
    std::map<std::string, SessionPage*> waitingTargets_;   // created, not attached yet
    std::map<std::string, std::string> unclaimedTargets_;  // attached page targets, by target id
    std::vector<SessionPage*> creating_;                   // target asked for, not named yet
    int outstandingCreates_ = 0;
};

}  // namespace CorvaneEQ::platform::browser
