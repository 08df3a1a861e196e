#include "platform/browser/chromium_engine.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cerrno>
#include <map>

#include <nlohmann/json.hpp>

#include "platform/browser/browser_process.h"
#include "platform/browser/content_root.h"
#include "platform/browser/devtools_connection.h"
#include "platform/browser/page_shim.h"
#include "platform/clock.h"

namespace CorvaneEQ::platform::browser {

using nlohmann::json;

namespace {

std::int64_t nowMs() { return platform::clock().monotonicMs(); }

// The kinds a page can be granted, by the names the browser's permission
// settings use.
struct GrantableKind {
    PermissionKind kind;
    const char* name;
};
constexpr GrantableKind kGrantable[] = {
    {PermissionKind::microphone, "microphone"},
    {PermissionKind::camera, "camera"},
    {PermissionKind::geolocation, "geolocation"},
    {PermissionKind::notifications, "notifications"},
    {PermissionKind::clipboardRead, "clipboard-read"},
    {PermissionKind::localFonts, "local-fonts"},
    {PermissionKind::midiSystemExclusiveMessages, "midi"},
    {PermissionKind::windowManagement, "window-management"},
};

// scheme://authority of a URL; "file://" for every file URL.
std::string originOf(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return url;
    const auto end = url.find_first_of("/?#", colon + 3);
    return url.substr(0, end == std::string::npos ? url.size() : end);
}

std::string stringAt(const json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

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

std::atomic<unsigned> gProfileCounter{0};

// Profiles of browsers whose host process has ended (a crash) are removed
// when the next one starts.
void removeStaleProfiles(const std::filesystem::path& parent) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        const auto dash = name.find('-');
        if (name.rfind("browser-", 0) != 0 || dash == std::string::npos) continue;
        const auto second = name.find('-', dash + 1);
        if (second == std::string::npos) continue;
        const long pid = std::strtol(name.substr(dash + 1, second - dash - 1).c_str(), nullptr, 10);
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}

}  // namespace

class ChromiumPage;
class PendingEnvironment;

// One browser process and its protocol connection. Shared by the
// environment, its controllers and their pending creations; the process
// ends with the last of them.
class BrowserSession : public std::enable_shared_from_this<BrowserSession> {
public:
    BrowserSession(UiEventLoop& loop, const ChromiumSettings& settings, bool headless, bool developerTools)
        : loop_(loop), settings_(settings), headless_(headless), developerTools_(developerTools) {}
    ~BrowserSession();

    bool start(const std::string& executable, const std::string& profileParent);
    bool dead() const { return dead_; }
    bool headless() const { return headless_; }
    bool developerTools() const { return developerTools_; }
    pid_t pid() const { return process_ && !process_->reaped() ? process_->pid() : -1; }
    const ChromiumSettings& settings() const { return settings_; }

    void send(const std::string& method, json params, const std::string& sessionId = {},
              DevToolsConnection::Reply reply = nullptr);

    using DeadlineId = std::uint64_t;
    DeadlineId addDeadline(int ms, std::function<void()> expired);
    void cancelDeadline(DeadlineId id);

    void createTarget(ChromiumPage* page);
    void attachPage(const std::string& sessionId, ChromiumPage* page) { pages_[sessionId] = page; }
    void forgetPage(ChromiumPage* page);
    ChromiumPage* anyPage() const;

    PendingEnvironment* pendingEnvironment = nullptr;

private:
    void onReadable();
    void onTimer();
    void die();
    void updateTimer();
    void onEvent(const std::string& method, const json& params, const std::string& sessionId);
    void onAttached(const json& params);
    void claim(const std::string& targetId, ChromiumPage* page);
    void refuseTarget(const std::string& targetId);
    void releaseTarget(const std::string& sessionId);
    void refuseUnclaimed();

    UiEventLoop& loop_;
    ChromiumSettings settings_;
    bool headless_;
    bool developerTools_;
    bool dead_ = false;
    std::string profile_;
    std::unique_ptr<BrowserProcess> process_;
    std::unique_ptr<DevToolsConnection> connection_;
    UiEventLoop::WatchId socketWatch_ = 0;
    UiEventLoop::WatchId exitWatch_ = 0;
    UiEventLoop::WatchId timer_ = 0;
    std::map<DeadlineId, std::pair<std::int64_t, std::function<void()>>> deadlines_;
    DeadlineId nextDeadline_ = 1;
    std::map<std::string, ChromiumPage*> pages_;            // by protocol session
    std::map<std::string, ChromiumPage*> waitingTargets_;   // created, not attached yet
    std::map<std::string, std::string> unclaimedTargets_;   // attached page targets, by target id
    std::vector<ChromiumPage*> creating_;                   // target asked for, not named yet
    int outstandingCreates_ = 0;
};

class PendingEnvironment final : public PendingCreation {
public:
    PendingEnvironment(std::shared_ptr<BrowserSession> session, BrowserEngine::EnvironmentCompleted completed)
        : session_(std::move(session)), completed_(std::move(completed)) {
        session_->pendingEnvironment = this;
    }
    ~PendingEnvironment() override {
        if (session_) session_->pendingEnvironment = nullptr;
    }
    void finish(bool ok);

private:
    std::shared_ptr<BrowserSession> session_;
    BrowserEngine::EnvironmentCompleted completed_;
};

class PendingController;

// A page target of the browser: controller, web view and settings in one.
class ChromiumPage final : public BrowserController, public BrowserWebView, public BrowserSettings {
public:
    ChromiumPage(std::shared_ptr<BrowserSession> session, WindowId parent, std::string contentRoot)
        : session_(std::move(session)), parent_(parent), contentRoot_(std::move(contentRoot)) {}
    ~ChromiumPage() override;

    void beginSetup(PendingController* pending);
    void cancelSetup() { pending_ = nullptr; }
    void onTargetCreated(const std::string& targetId) { targetId_ = targetId; }
    const std::string& targetId() const { return targetId_; }
    void onAttached(const std::string& sessionId);
    void onEvent(const std::string& method, const json& params);
    void onDetached();

    // BrowserController
    BrowserWebView* webView() override { return closed_ ? nullptr : this; }
    void setVisible(bool visible) override;
    bool isVisible() const override { return visible_; }
    void setBounds(const Rect& bounds) override;
    Rect bounds() const override { return bounds_; }
    void setRasterizationScale(double scale) override;
    double rasterizationScale() const override { return scale_; }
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
    void onRequestPaused(const json& params);
    void onBindingCalled(const json& params);
    void grantThenContinue(const std::string& requestId, const std::string& url);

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
    // Expires with the page, so code after a handler can tell whether the
    // handler destroyed the page.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class ChromiumEnvironment final : public BrowserEnvironment {
public:
    explicit ChromiumEnvironment(std::shared_ptr<BrowserSession> session) : session_(std::move(session)) {}
    std::unique_ptr<PendingCreation> createController(WindowId parentWindow, const std::string& contentRoot,
                                                      ControllerCompleted completed) override;

private:
    std::shared_ptr<BrowserSession> session_;
};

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

// ---------------------------------------------------------------- session

bool BrowserSession::start(const std::string& executable, const std::string& profileParent) {
    std::error_code ec;
    std::filesystem::create_directories(profileParent, ec);
    if (!std::filesystem::is_directory(profileParent, ec)) return false;
    removeStaleProfiles(profileParent);
    profile_ = profileParent + "/browser-" + std::to_string(::getpid()) + "-" + std::to_string(gProfileCounter++);
    std::filesystem::remove_all(profile_, ec);
    if (::mkdir(profile_.c_str(), 0700) != 0) return false;

    std::vector<std::string> args(std::begin(kQuietFlags), std::end(kQuietFlags));
    args.push_back("--user-data-dir=" + profile_);
    if (headless_) {
        args.push_back("--headless");
        args.push_back("--disable-gpu");
    } else if (developerTools_) {
        args.push_back("--auto-open-devtools-for-tabs");
    }
    // The browser's own sandbox refuses to start as root.
    if (::geteuid() == 0) args.push_back("--no-sandbox");

    process_ = BrowserProcess::start(executable, args, profile_ + "/browser.log");
    if (!process_) {
        std::filesystem::remove_all(profile_, ec);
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
        if (pendingEnvironment != nullptr) pendingEnvironment->finish(true);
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
    if (process_) process_->waitThenKill(connection_ && !dead_ ? settings_.closeTimeoutMs : 0);
    process_.reset();
    std::error_code ec;
    if (!profile_.empty()) std::filesystem::remove_all(profile_, ec);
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
    while (ChromiumPage* page = anyPage()) {
        forgetPage(page);
        page->onDetached();
    }
    if (pendingEnvironment != nullptr) pendingEnvironment->finish(false);
}

void BrowserSession::createTarget(ChromiumPage* page) {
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

void BrowserSession::claim(const std::string& targetId, ChromiumPage* page) {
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

void BrowserSession::forgetPage(ChromiumPage* page) {
    for (auto it = pages_.begin(); it != pages_.end();)
        it = it->second == page ? pages_.erase(it) : std::next(it);
    for (auto it = waitingTargets_.begin(); it != waitingTargets_.end();)
        it = it->second == page ? waitingTargets_.erase(it) : std::next(it);
    std::erase(creating_, page);
}

ChromiumPage* BrowserSession::anyPage() const {
    if (!pages_.empty()) return pages_.begin()->second;
    if (!waitingTargets_.empty()) return waitingTargets_.begin()->second;
    return creating_.empty() ? nullptr : creating_.front();
}

void BrowserSession::refuseTarget(const std::string& targetId) {
    send("Target.closeTarget", {{"targetId", targetId}});
}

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
    // A window a page opened: refused.
    if (!stringAt(info, "openerId").empty()) {
        refuseTarget(targetId);
        return;
    }
    const auto waiting = waitingTargets_.find(targetId);
    if (waiting != waitingTargets_.end()) {
        ChromiumPage* page = waiting->second;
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
                ChromiumPage* page = it->second;
                pages_.erase(it);
                page->onDetached();
            }
        }
        return;
    }
    const auto it = pages_.find(sessionId);
    if (it != pages_.end()) it->second->onEvent(method, params);
}

void PendingEnvironment::finish(bool ok) {
    auto session = std::move(session_);
    auto completed = std::move(completed_);
    session->pendingEnvironment = nullptr;
    if (ok)
        completed(true, std::make_shared<ChromiumEnvironment>(std::move(session)));
    else
        completed(false, nullptr);
}

std::unique_ptr<PendingCreation> ChromiumEnvironment::createController(WindowId parentWindow,
                                                                       const std::string& contentRoot,
                                                                       ControllerCompleted completed) {
    if (session_->dead() || !completed) return nullptr;
    auto page = std::make_shared<ChromiumPage>(session_, parentWindow, contentRoot);
    auto pending = std::make_unique<PendingController>(page, std::move(completed));
    page->beginSetup(pending.get());
    return pending;
}

// ---------------------------------------------------------------- page

ChromiumPage::~ChromiumPage() {
    session_->cancelDeadline(setupDeadline_);
    close();
    session_->forgetPage(this);
}

void ChromiumPage::beginSetup(PendingController* pending) {
    pending_ = pending;
    // One deadline covers target creation, attachment and set-up.
    std::weak_ptr<int> alive = alive_;
    const auto deadline = session_->addDeadline(session_->settings().setupTimeoutMs, [this, alive] {
        if (!alive.expired() && !ready_) failSetup();
    });
    setupDeadline_ = deadline;
    session_->createTarget(this);
}

void ChromiumPage::onAttached(const std::string& sessionId) {
    sessionId_ = sessionId;
    const std::weak_ptr<int> alive = alive_;
    auto step = [this, alive](const json* result, const json*) {
        if (!alive.expired()) setupStepDone(result != nullptr);
    };
    setupLeft_ = 8;
    session_->send("Page.enable", json::object(), sessionId_, step);
    session_->send("Runtime.enable", json::object(), sessionId_, step);
    session_->send("Runtime.addBinding", {{"name", kPageBindingName}}, sessionId_, step);
    session_->send("Page.addScriptToEvaluateOnNewDocument", {{"source", pageShimScript()}}, sessionId_, step);
    session_->send("Page.addScriptToEvaluateOnNewDocument", {{"source", zoomLockScript(zoomControl_, pinchZoom_)}},
                   sessionId_, [this, alive](const json* result, const json*) {
                       if (alive.expired()) return;
                       if (result != nullptr) zoomScriptId_ = stringAt(*result, "identifier");
                       setupStepDone(result != nullptr);
                   });
    // Only documents of the top-level frame are checked against the
    // content root; the rest of the page's loads pass untouched.
    session_->send("Fetch.enable",
                   {{"patterns", json::array({{{"urlPattern", "*"}, {"resourceType", "Document"},
                                               {"requestStage", "Request"}}})}},
                   sessionId_, step);
    session_->send("Browser.getWindowForTarget", {{"targetId", targetId_}}, {},
                   [this, alive](const json* result, const json*) {
                       if (alive.expired()) return;
                       if (result != nullptr) windowId_ = result->value("windowId", 0LL);
                       setupStepDone(result != nullptr);
                   });
    session_->send("Runtime.runIfWaitingForDebugger", json::object(), sessionId_, step);
}

void ChromiumPage::setupStepDone(bool ok) {
    if (setupFailed_ || ready_) return;
    if (!ok) {
        failSetup();
        return;
    }
    if (--setupLeft_ > 0) return;
    ready_ = true;
    session_->cancelDeadline(setupDeadline_);
    if (pending_ != nullptr) pending_->finish(true);
}

void ChromiumPage::failSetup() {
    if (setupFailed_) return;
    setupFailed_ = true;
    session_->cancelDeadline(setupDeadline_);
    // Last statement: finishing may destroy this page.
    if (pending_ != nullptr) pending_->finish(false);
}

void ChromiumPage::onDetached() {
    const bool wasReady = ready_;
    closed_ = true;
    ready_ = false;
    mainContext_ = -1;
    if (!wasReady) failSetup();
}

void ChromiumPage::close() {
    if (closed_) return;
    closed_ = true;
    ready_ = false;
    if (!targetId_.empty() && !session_->dead()) session_->send("Target.closeTarget", {{"targetId", targetId_}});
    session_->forgetPage(this);
    messageHandlers_.clear();
    permissionHandlers_.clear();
}

void ChromiumPage::onEvent(const std::string& method, const json& params) {
    if (closed_) return;
    if (method == "Runtime.executionContextCreated") {
        const json context = params.value("context", json::object());
        const json aux = context.value("auxData", json::object());
        if (aux.value("isDefault", false) && stringAt(aux, "frameId") == targetId_)
            mainContext_ = context.value("id", -1LL);
    } else if (method == "Runtime.executionContextDestroyed") {
        if (params.value("executionContextId", -2LL) == mainContext_) mainContext_ = -1;
    } else if (method == "Runtime.executionContextsCleared") {
        mainContext_ = -1;
    } else if (method == "Page.frameNavigated") {
        const json frame = params.value("frame", json::object());
        if (!frame.contains("parentId")) documentUrl_ = stringAt(frame, "url") + stringAt(frame, "urlFragment");
    } else if (method == "Page.navigatedWithinDocument") {
        if (stringAt(params, "frameId") == targetId_) documentUrl_ = stringAt(params, "url");
    } else if (method == "Runtime.bindingCalled") {
        onBindingCalled(params);
    } else if (method == "Fetch.requestPaused") {
        onRequestPaused(params);
    }
}

void ChromiumPage::onBindingCalled(const json& params) {
    if (stringAt(params, "name") != kPageBindingName) return;
    if (params.value("executionContextId", -2LL) != mainContext_) return;
    if (!isInsideContentRoot(documentUrl_, contentRoot_)) return;
    const json envelope = json::parse(stringAt(params, "payload"), nullptr, false);
    if (!envelope.is_object()) return;
    std::optional<std::string> text;
    std::string asJson;
    if (const auto it = envelope.find("text"); it != envelope.end() && it->is_string()) {
        text = it->get<std::string>();
        asJson = javascriptString(*text);
    } else if (const auto j = envelope.find("json"); j != envelope.end() && j->is_string()) {
        asJson = j->get<std::string>();
    } else {
        return;
    }
    const WebMessageReceivedArgs args(documentUrl_, asJson, text);
    std::vector<std::shared_ptr<WebMessageHandler>> handlers;
    for (const auto& [_, h] : messageHandlers_) handlers.push_back(h);
    const std::weak_ptr<int> alive = alive_;
    for (const auto& handler : handlers) {
        (*handler)(*this, args);
        if (alive.expired() || closed_) return;
    }
}

void ChromiumPage::onRequestPaused(const json& params) {
    const std::string requestId = stringAt(params, "requestId");
    const std::string url = stringAt(params.value("request", json::object()), "url");
    if (stringAt(params, "frameId") != targetId_) {
        session_->send("Fetch.continueRequest", {{"requestId", requestId}}, sessionId_);
    } else if (isInsideContentRoot(url, contentRoot_)) {
        grantThenContinue(requestId, url);
    } else {
        // An aborted navigation commits nothing: the current document stays.
        session_->send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}}, sessionId_);
    }
}

void ChromiumPage::grantThenContinue(const std::string& requestId, const std::string& url) {
    std::vector<std::pair<const char*, PermissionState>> decided;
    const std::weak_ptr<int> alive = alive_;
    for (const auto& grantable : kGrantable) {
        PermissionRequestedArgs args(url, grantable.kind);
        std::vector<std::shared_ptr<PermissionHandler>> handlers;
        for (const auto& [_, h] : permissionHandlers_) handlers.push_back(h);
        for (const auto& handler : handlers) {
            (*handler)(*this, args);
            if (alive.expired() || closed_) return;
        }
        if (args.state() != PermissionState::defaultState) decided.emplace_back(grantable.name, args.state());
    }
    const std::string sessionId = sessionId_;
    const std::shared_ptr<BrowserSession> session = session_;
    auto left = std::make_shared<std::size_t>(decided.size());
    auto proceed = [session, sessionId, requestId, left](const json*, const json*) {
        if (--*left == 0) session->send("Fetch.continueRequest", {{"requestId", requestId}}, sessionId);
    };
    if (decided.empty()) {
        session->send("Fetch.continueRequest", {{"requestId", requestId}}, sessionId);
        return;
    }
    for (const auto& [name, state] : decided) {
        json descriptor = {{"name", name}};
        if (std::string(name) == "midi") descriptor["sysex"] = true;
        session->send("Browser.setPermission",
                      {{"permission", descriptor},
                       {"setting", state == PermissionState::allow ? "granted" : "denied"},
                       {"origin", originOf(url)}},
                      {}, proceed);
    }
}

void ChromiumPage::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    applyWindowState();
    if (visible_) applySize();
}

void ChromiumPage::setBounds(const Rect& bounds) {
    bounds_ = bounds;
    applySize();
}

void ChromiumPage::setRasterizationScale(double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return;
    scale_ = scale;
    applySize();
}

void ChromiumPage::applyWindowState() {
    if (!usable() || windowId_ == 0) return;
    session_->send("Browser.setWindowBounds",
                   {{"windowId", windowId_}, {"bounds", {{"windowState", visible_ ? "normal" : "minimized"}}}});
}

// The window takes the bounds in pixels; the page lays out in CSS pixels
// of bounds / scale and draws at the scale.
void ChromiumPage::applySize() {
    if (!usable() || windowId_ == 0 || !visible_) return;
    const int w = bounds_.width();
    const int h = bounds_.height();
    if (w <= 0 || h <= 0) return;
    session_->send("Browser.setWindowBounds", {{"windowId", windowId_}, {"bounds", {{"width", w}, {"height", h}}}});
    session_->send("Emulation.setDeviceMetricsOverride",
                   {{"width", std::max(1L, std::lround(w / scale_))},
                    {"height", std::max(1L, std::lround(h / scale_))},
                    {"deviceScaleFactor", scale_},
                    {"mobile", false}},
                   sessionId_);
}

void ChromiumPage::navigate(const std::string& uriOrPath) {
    if (!usable()) return;
    const std::string url = navigationUrl(uriOrPath);
    // Refused here as well as in the request check: some schemes never
    // reach the network layer.
    if (!isInsideContentRoot(url, contentRoot_)) return;
    session_->send("Page.navigate", {{"url", url}}, sessionId_);
}

void ChromiumPage::addScriptToExecuteOnDocumentCreated(const std::string& script) {
    if (!usable()) return;
    session_->send("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, sessionId_);
}

void ChromiumPage::executeScript(const std::string& script, ScriptCompleted completed) {
    if (!usable()) return;
    const std::weak_ptr<int> alive = alive_;
    session_->send("Runtime.evaluate", {{"expression", scriptResultAsJson(script)}, {"returnByValue", true}},
                   sessionId_, [alive, completed = std::move(completed)](const json* result, const json*) {
                       if (alive.expired() || !completed) return;
                       const json value = result != nullptr ? result->value("result", json::object()) : json();
                       if (result == nullptr || !value.is_object() || !value.contains("value") ||
                           !value["value"].is_string()) {
                           completed(false, std::string());
                           return;
                       }
                       completed(true, value["value"].get<std::string>());
                   });
}

void ChromiumPage::postWebMessageAsString(const std::string& text) {
    if (!usable()) return;
    session_->send("Runtime.evaluate", {{"expression", messageEventScript(text)}}, sessionId_);
}

EventToken ChromiumPage::addWebMessageReceived(WebMessageHandler handler) {
    const EventToken token = nextToken_++;
    messageHandlers_[token] = std::make_shared<WebMessageHandler>(std::move(handler));
    return token;
}

EventToken ChromiumPage::addPermissionRequested(PermissionHandler handler) {
    const EventToken token = nextToken_++;
    permissionHandlers_[token] = std::make_shared<PermissionHandler>(std::move(handler));
    return token;
}

bool ChromiumPage::openDevToolsWindow() {
    // The tools open with each page of a windowed browser started for
    // them; a headless browser has nowhere to show them.
    return usable() && !session_->headless() && session_->developerTools();
}

void ChromiumPage::setZoomControlEnabled(bool enabled) {
    zoomControl_ = enabled;
    updateZoomLock();
}

void ChromiumPage::setPinchZoomEnabled(bool enabled) {
    pinchZoom_ = enabled;
    updateZoomLock();
}

void ChromiumPage::updateZoomLock() {
    if (!usable()) return;
    if (!zoomScriptId_.empty())
        session_->send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", zoomScriptId_}}, sessionId_);
    zoomScriptId_.clear();
    const std::weak_ptr<int> alive = alive_;
    session_->send("Page.addScriptToEvaluateOnNewDocument", {{"source", zoomLockScript(zoomControl_, pinchZoom_)}},
                   sessionId_, [this, alive](const json* result, const json*) {
                       if (!alive.expired() && result != nullptr) zoomScriptId_ = stringAt(*result, "identifier");
                   });
}

// ---------------------------------------------------------------- engine

ChromiumEngine::ChromiumEngine(UiEventLoop& loop, ChromiumSettings settings)
    : loop_(loop), settings_(std::move(settings)) {}

ChromiumEngine::~ChromiumEngine() = default;

std::string ChromiumEngine::browserExecutable() const {
    if (!settings_.executable.empty()) return findExecutable(settings_.executable);
    if (const char* chosen = std::getenv("CORVANEEQ_BROWSER"); chosen != nullptr && chosen[0] != '\0')
        return findExecutable(chosen);
    return findExecutable("chromium");
}

bool ChromiumEngine::headless() const {
    switch (settings_.display) {
        case ChromiumSettings::Display::headless:
            return true;
        case ChromiumSettings::Display::window:
            return false;
        case ChromiumSettings::Display::automatic:
            break;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 == nullptr || x11[0] == '\0') && (wayland == nullptr || wayland[0] == '\0');
}

std::unique_ptr<PendingCreation> ChromiumEngine::createEnvironment(const EnvironmentOptions& options,
                                                                   EnvironmentCompleted completed) {
    if (options.userDataFolder.empty() || options.userDataFolder[0] != '/' || !completed) return nullptr;
    const std::string executable = browserExecutable();
    if (executable.empty()) return nullptr;
    auto session = std::make_shared<BrowserSession>(loop_, settings_, headless(), options.developerTools);
    auto pending = std::make_unique<PendingEnvironment>(session, std::move(completed));
    if (!session->start(executable, options.userDataFolder)) return nullptr;
    std::erase_if(sessions_, [](const auto& s) { return s.expired(); });
    sessions_.push_back(session);
    return pending;
}

std::vector<pid_t> ChromiumEngine::runningBrowsers() const {
    std::vector<pid_t> pids;
    for (const auto& weak : sessions_)
        if (const auto session = weak.lock(); session && session->pid() > 0) pids.push_back(session->pid());
    return pids;
}

}  // namespace CorvaneEQ::platform::browser
