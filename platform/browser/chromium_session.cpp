#include "platform/browser/chromium_session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/browser/browser_closer.h"
#include "platform/browser/browser_process.h"
#include "platform/browser/chromium_profile.h"
#include "platform/browser/content_root.h"
#include "platform/clock.h"

namespace CorvaneEQ::platform::browser {

using nlohmann::json;

namespace {

std::int64_t nowMs() { return platform::clock().monotonicMs(); }

// Flags that keep the browser quiet and off the network: nothing of its
// own is fetched, synced, reported or updated.
const char* const kQuietFlags[] = {
    "--remote-debugging-pipe",
    "--no-startup-window",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-default-apps",
    "--disable-extensions",
    "--disable-component-extensions-with-background-pages",
    "--disable-client-side-phishing-detection",
    "--disable-domain-reliability",
    "--disable-breakpad",
    "--disable-crash-reporter",
    "--metrics-recording-only",
    "--no-pings",
    "--password-store=basic",
    "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
};

// A class no other client's window has: the browser's window is found by
// it (and its process id), among every window on the display.
std::string uniqueWindowClass() {
    static std::atomic<unsigned> next{0};
    return "CorvaneEQ-" + std::to_string(::getpid()) + "-" + std::to_string(next.fetch_add(1) + 1);
}

std::string scaleFlag(double scale) {
    char text[64];
    std::snprintf(text, sizeof text, "--force-device-scale-factor=%.6g", scale);
    return text;
}

}  // namespace

BrowserSession::BrowserSession(UiEventLoop& loop, const ChromiumSettings& settings, bool headless, bool developerTools,
                               window::X11WindowSystem* display, double deviceScale)
    : loop_(loop),
      settings_(settings),
      headless_(headless),
      developerTools_(developerTools),
      display_(headless ? nullptr : display),
      deviceScale_(deviceScale > 0 && deviceScale < 100 ? deviceScale : 1.0) {}

bool BrowserSession::start(const std::string& executable, std::unique_ptr<BrowserProfile> profile) {
    profile_ = std::move(profile);
    std::vector<std::string> args(std::begin(kQuietFlags), std::end(kQuietFlags));
    args.push_back("--user-data-dir=" + profile_->path());
    if (embedded()) {
        // One app window on a blank file of our own: a window without tabs
        // or address bar, which the page claims (a target the browser
        // creates later would open a tabbed window). On X11 also in a
        // Wayland session, as the window goes into an X11 window. A
        // windowed page ignores emulated metrics, so the scale is the
        // browser's own, fixed at its start.
        const std::string blank = profile_->path() + "/blank.html";
        std::ofstream(blank, std::ios::trunc) << "<!doctype html><title></title>";
        appUrl_ = fileUrlFromPath(blank);
        windowClass_ = uniqueWindowClass();
        std::erase(args, std::string("--no-startup-window"));
        args.push_back("--app=" + appUrl_);
        args.push_back("--ozone-platform=x11");
        args.push_back("--class=" + windowClass_);
        args.push_back(scaleFlag(deviceScale_));
        // Off the screen until it is in our window, so no stray window
        // shows on the desktop meanwhile. The position is in its own units;
        // X11 coordinates are 16-bit.
        const std::string away = std::to_string(-static_cast<int>(30000 / deviceScale_));
        args.push_back("--window-position=" + away + "," + away);
        if (developerTools_) args.push_back("--auto-open-devtools-for-tabs");
    } else if (headless_) {
        args.push_back("--headless");
        args.push_back("--disable-gpu");
    } else if (developerTools_) {
        args.push_back("--auto-open-devtools-for-tabs");
    }
    // The browser's own sandbox refuses to start as root. Without the sandbox
    // it shows a warning bar over the top of the page unless it runs as a
    // test.
    if (::geteuid() == 0) {
        args.push_back("--no-sandbox");
        args.push_back("--test-type");
    }

    process_ = BrowserProcess::start(executable, args, profile_->path() + "/browser.log");
    if (!process_) {
        profile_.reset();
        return false;
    }
    connection_ = std::make_unique<DevToolsConnection>(process_->socket());
    std::weak_ptr<BrowserSession> weak = weak_from_this();
    connection_->setEventHandler([this](const std::string& method, const json& params, const std::string& sid) {
        onEvent(method, params, sid);
    });
    socketWatch_ = loop_.watchReadable(process_->socket(), [weak] {
        if (auto self = weak.lock()) self->onReadable();
    });
    if (process_->exitFd() >= 0)
        exitWatch_ = loop_.watchReadable(process_->exitFd(), [weak] {
            if (auto self = weak.lock()) self->onReadable();
        });

    // Ready once the browser answers; every later page is attached paused,
    // so a window the page opens can be refused before it runs anything.
    auto step = std::make_shared<int>(2);
    const DeadlineId deadline = addDeadline(settings_.setupTimeoutMs, [this] { die(); });
    auto reply = [this, step, deadline](const json* result, const json*) {
        if (result == nullptr) {
            die();
            return;
        }
        if (--*step > 0) return;
        cancelDeadline(deadline);
        tellReady(true);
    };
    send("Browser.getVersion", json::object(), {}, reply);
    send("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, {},
         reply);
    return true;
}

BrowserSession::~BrowserSession() {
    for (UiEventLoop::WatchId id : {socketWatch_, exitWatch_, timer_})
        if (id != 0) loop_.remove(id);
    if (connection_ && !connection_->broken()) {
        connection_->send("Browser.close", json::object());
        // Give the command a moment to leave; a browser that does not read
        // is killed below anyway.
        for (int i = 0; i < 20 && connection_->wantsWrite() && !connection_->broken(); ++i) {
            pollfd p{process_->socket(), POLLOUT, 0};
            ::poll(&p, 1, 10);
            connection_->pump();
        }
    }
    if (connection_) connection_->breakConnection(false);
    const int waitMs = connection_ && !dead_ ? settings_.closeTimeoutMs : 0;
    if (settings_.closeInBackground && process_) {
        // The connection reads the process's socket; it goes first.
        connection_.reset();
        BrowserCloser::instance().close(std::move(process_), std::move(profile_), waitMs);
        return;
    }
    if (process_) process_->waitThenKill(waitMs);
    process_.reset();
    profile_.reset();
}

pid_t BrowserSession::pid() const { return process_ && !process_->reaped() ? process_->pid() : -1; }

void BrowserSession::tellReady(bool ok) {
    if (!ready_) return;
    auto ready = std::move(ready_);
    ready_ = nullptr;
    ready(ok);
}

void BrowserSession::send(const std::string& method, json params, const std::string& sessionId,
                          DevToolsConnection::Reply reply) {
    if (!connection_) return;
    connection_->send(method, std::move(params), sessionId, std::move(reply));
    if (connection_->broken() && !dead_) {
        die();
        return;
    }
    updateTimer();
}

BrowserSession::DeadlineId BrowserSession::addDeadline(int ms, std::function<void()> expired) {
    const DeadlineId id = nextDeadline_++;
    deadlines_[id] = {nowMs() + ms, std::move(expired)};
    updateTimer();
    return id;
}

void BrowserSession::cancelDeadline(DeadlineId id) {
    deadlines_.erase(id);
    updateTimer();
}

void BrowserSession::updateTimer() {
    const bool needed = !dead_ && (!deadlines_.empty() || (connection_ && connection_->wantsWrite()));
    if (needed && timer_ == 0) {
        std::weak_ptr<BrowserSession> weak = weak_from_this();
        timer_ = loop_.addTimer(50, [weak] {
            if (auto self = weak.lock()) self->onTimer();
        });
    } else if (!needed && timer_ != 0) {
        loop_.remove(timer_);
        timer_ = 0;
    }
}

void BrowserSession::onReadable() {
    const auto self = shared_from_this();
    if (dead_) return;
    if (!connection_->pump() || process_->hasExited()) {
        die();
        return;
    }
    updateTimer();
}

void BrowserSession::onTimer() {
    const auto self = shared_from_this();
    if (dead_) return;
    if (!connection_->pump()) {
        die();
        return;
    }
    const std::int64_t now = nowMs();
    std::vector<DeadlineId> expired;
    for (const auto& [id, d] : deadlines_)
        if (d.first <= now) expired.push_back(id);
    for (DeadlineId id : expired) {
        const auto it = deadlines_.find(id);
        if (it == deadlines_.end()) continue;
        auto handler = std::move(it->second.second);
        deadlines_.erase(it);
        handler();
        if (dead_) return;
    }
    updateTimer();
}

// The browser crashed, hung in set-up or went away: no page from here on.
void BrowserSession::die() {
    if (dead_) return;
    const auto self = shared_from_this();
    dead_ = true;
    for (UiEventLoop::WatchId* id : {&socketWatch_, &exitWatch_, &timer_}) {
        if (*id != 0) loop_.remove(*id);
        *id = 0;
    }
    deadlines_.clear();
    if (process_) process_->kill();
    // Waiting creations fail through their replies.
    if (connection_) connection_->breakConnection(true);
    // A page's handlers may destroy other pages; each one leaves the maps
    // when it goes, so the next is always looked up afresh.
    while (SessionPage* page = anyPage()) {
        forgetPage(page);
        page->onDetached();
    }
    tellReady(false);
}

void BrowserSession::createTarget(SessionPage* page) {
    ++outstandingCreates_;
    creating_.push_back(page);
    send("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}}, {},
         [this, page](const json* result, const json*) {
             --outstandingCreates_;
             const std::string targetId = result != nullptr ? stringAt(*result, "targetId") : std::string();
             // A page destroyed meanwhile has left creating_ (forgetPage).
             const auto it = std::find(creating_.begin(), creating_.end(), page);
             if (it == creating_.end()) {
                 if (!targetId.empty()) refuseTarget(targetId);
             } else {
                 creating_.erase(it);
                 if (targetId.empty()) {
                     page->onDetached();
                 } else {
                     page->onTargetCreated(targetId);
                     claim(targetId, page);
                 }
             }
             if (outstandingCreates_ == 0) refuseUnclaimed();
         });
}

void BrowserSession::claim(const std::string& targetId, SessionPage* page) {
    const auto it = unclaimedTargets_.find(targetId);
    if (it != unclaimedTargets_.end()) {
        const std::string sessionId = it->second;
        unclaimedTargets_.erase(it);
        attachPage(sessionId, page);
        page->onAttached(sessionId);
    } else {
        waitingTargets_[targetId] = page;
    }
}

void BrowserSession::claimAppTarget(SessionPage* page) {
    if (appClaimed_ || appClaimant_ != nullptr) {
        // One window, one page. Refused from the loop: the page is still
        // being set up by its creator.
        creating_.push_back(page);
        addDeadline(0, [this, page] {
            const auto it = std::find(creating_.begin(), creating_.end(), page);
            if (it == creating_.end()) return;
            creating_.erase(it);
            page->onDetached();
        });
        return;
    }
    appClaimant_ = page;
    handOverAppTarget();
}

void BrowserSession::handOverAppTarget() {
    if (appClaimant_ == nullptr || appTargetId_.empty()) return;
    SessionPage* page = std::exchange(appClaimant_, nullptr);
    appClaimed_ = true;
    page->onTargetCreated(appTargetId_);
    attachPage(appSessionId_, page);
    page->onAttached(appSessionId_);
}

void BrowserSession::forgetPage(SessionPage* page) {
    if (appClaimant_ == page) appClaimant_ = nullptr;
    for (auto it = pages_.begin(); it != pages_.end();) it = it->second == page ? pages_.erase(it) : std::next(it);
    for (auto it = waitingTargets_.begin(); it != waitingTargets_.end();)
        it = it->second == page ? waitingTargets_.erase(it) : std::next(it);
    std::erase(creating_, page);
}

SessionPage* BrowserSession::anyPage() const {
    if (!pages_.empty()) return pages_.begin()->second;
    if (appClaimant_ != nullptr) return appClaimant_;
    if (!waitingTargets_.empty()) return waitingTargets_.begin()->second;
    return creating_.empty() ? nullptr : creating_.front();
}

void BrowserSession::refuseTarget(const std::string& targetId) { send("Target.closeTarget", {{"targetId", targetId}}); }

void BrowserSession::releaseTarget(const std::string& sessionId) {
    send("Runtime.runIfWaitingForDebugger", json::object(), sessionId);
    send("Target.detachFromTarget", {{"sessionId", sessionId}});
}

void BrowserSession::refuseUnclaimed() {
    for (const auto& [targetId, sessionId] : unclaimedTargets_) refuseTarget(targetId);
    unclaimedTargets_.clear();
}

void BrowserSession::onAttached(const json& params) {
    const std::string sessionId = stringAt(params, "sessionId");
    const json info = params.value("targetInfo", json::object());
    const std::string targetId = stringAt(info, "targetId");
    const std::string type = stringAt(info, "type");
    if (type != "page") {
        releaseTarget(sessionId);
        return;
    }
    // Developer tools of our own pages are no new windows of the page.
    if (stringAt(info, "url").rfind("devtools://", 0) == 0) {
        releaseTarget(sessionId);
        return;
    }
    // The app window the browser started with, the one window embedded.
    if (embedded() && appTargetId_.empty() && stringAt(info, "url") == appUrl_ && stringAt(info, "openerId").empty()) {
        appTargetId_ = targetId;
        appSessionId_ = sessionId;
        handOverAppTarget();
        return;
    }
    // A window a page opened: refused.
    if (!stringAt(info, "openerId").empty()) {
        refuseTarget(targetId);
        return;
    }
    const auto waiting = waitingTargets_.find(targetId);
    if (waiting != waitingTargets_.end()) {
        SessionPage* page = waiting->second;
        waitingTargets_.erase(waiting);
        attachPage(sessionId, page);
        page->onAttached(sessionId);
    } else if (outstandingCreates_ > 0) {
        unclaimedTargets_[targetId] = sessionId;
    } else {
        // Nothing of ours is being made: a window without an opener (for
        // example a link that cut its opener) is refused too.
        refuseTarget(targetId);
    }
}

void BrowserSession::onEvent(const std::string& method, const json& params, const std::string& sessionId) {
    if (sessionId.empty()) {
        if (method == "Target.attachedToTarget") {
            onAttached(params);
        } else if (method == "Target.detachedFromTarget") {
            const auto it = pages_.find(stringAt(params, "sessionId"));
            if (it != pages_.end()) {
                SessionPage* page = it->second;
                pages_.erase(it);
                page->onDetached();
            }
        }
        return;
    }
    const auto it = pages_.find(sessionId);
    if (it != pages_.end()) it->second->onEvent(method, params);
}

}  // namespace CorvaneEQ::platform::browser
