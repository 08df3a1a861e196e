/*
 * Drives one browser page over the debugging protocol, from its creation to its close.
 * beginSetup() obtains a target, onAttached() sends the set-up commands, and the creation is
 * reported as finished once each of them has succeeded. From then on onEvent() keeps track of the
 * top-level document and its script context, and messages from the page are accepted only from
 * that context and from inside the content root. Top-level document requests are held until the
 * permission handlers have been asked. Handlers and completions may close or destroy the page, so
 * callbacks check a weak token before they touch it.
 */
#include "platform/browser/chromium_page.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/browser/content_root.h"
#include "platform/browser/page_shim.h"

namespace CorvaneEQ::platform::browser {

using nlohmann::json;

namespace {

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

}  // namespace

ChromiumPage::~ChromiumPage() {
    session_->cancelDeadline(setupDeadline_);
    close();
    // close() returns early on a page that is already closed, as after onDetached(), so the
    // session is told to forget it here as well.
    session_->forgetPage(this);
}

void ChromiumPage::beginSetup(PendingController* pending) {
    pending_ = pending;
    // One deadline covers target creation, attachment and set-up.
    std::weak_ptr<int> alive = alive_;
    // The callback captures this, so it tests the weak token first: the token expires with the
    // page, and ready_ may only be read while it is alive.
    const auto deadline = session_->addDeadline(session_->settings().setupTimeoutMs, [this, alive] {
        if (!alive.expired() && !ready_) failSetup();
    });
    setupDeadline_ = deadline;
    // An embedded browser shows its one application window, so the page takes over the target that
    // belongs to it; otherwise it asks for a target of its own.
    if (session_->embedded())
        session_->claimAppTarget(this);
    else
        session_->createTarget(this);
}

void ChromiumPage::onAttached(const std::string& sessionId) {
    sessionId_ = sessionId;
    const std::weak_ptr<int> alive = alive_;
    auto step = [this, alive](const json* result, const json*) {
        if (!alive.expired()) setupStepDone(result != nullptr);
    };
    // The number of successes setupStepDone() waits for: the eight commands below, plus the
    // embedding of the window when there is one. It is set before the first command goes out, and
    // a command added here needs the count raised too, or the page would be reported ready too
    // early.
    setupLeft_ = session_->embedded() ? 9 : 8;
    session_->send("Page.enable", json::object(), sessionId_, step);
    session_->send("Runtime.enable", json::object(), sessionId_, step);
    session_->send("Runtime.addBinding", {{"name", kPageBindingName}}, sessionId_, step);
    session_->send("Page.addScriptToEvaluateOnNewDocument", {{"source", pageShimScript()}}, sessionId_, step);
    session_->send("Page.addScriptToEvaluateOnNewDocument", {{"source", zoomLockScript(zoomControl_, pinchZoom_)}},
                   sessionId_, [this, alive](const json* result, const json*) {
                       if (alive.expired()) return;
                       // Kept so that updateZoomLock() can remove this script when the zoom
                       // settings change.
                       if (result != nullptr) zoomScriptId_ = stringAt(*result, "identifier");
                       setupStepDone(result != nullptr);
                   });
    // Only documents of the top-level frame are checked against the
    // content root; the rest of the page's loads pass untouched.
    session_->send(
        "Fetch.enable",
        {{"patterns", json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}}})}},
        sessionId_, step);
    // The Browser commands carry an empty session id because they address the browser as a whole,
    // not this page's session.
    session_->send("Browser.getWindowForTarget", {{"targetId", targetId_}}, {},
                   [this, alive](const json* result, const json*) {
                       if (alive.expired()) return;
                       if (result != nullptr) windowId_ = result->value("windowId", 0LL);
                       setupStepDone(result != nullptr);
                   });
    // Sent after the binding, the scripts and the request check, so a target that is held for the
    // debugger runs nothing of its own before they are in place.
    session_->send("Runtime.runIfWaitingForDebugger", json::object(), sessionId_, step);
    if (session_->embedded()) embedWindow();
}

// Size and visibility may have been set before the window existed, so they are handed over before
// embedding starts. Bounds that are still empty are left out. The result of embed() counts as the
// ninth set-up step.
void ChromiumPage::embedWindow() {
    embedded_ = std::make_unique<EmbeddedWindow>(session_->loop(), *session_->display(), parent_);
    if (bounds_.width() > 0 && bounds_.height() > 0) embedded_->setSize(bounds_.width(), bounds_.height());
    embedded_->setVisible(visible_);
    const std::weak_ptr<int> alive = alive_;
    embedded_->embed(
        session_->windowClass(), session_->pid(),
        [this, alive](bool ok) {
            if (!alive.expired()) setupStepDone(ok);
        },
        // Without its window the browser would run on unseen.
        [this, alive] {
            if (!alive.expired()) session_->end();
        });
}

// Collects the replies in whatever order they come. The first failure ends the set-up, and replies
// after that are ignored. Without embedding, seven successes leave one step open and the eighth
// makes the page ready.
void ChromiumPage::setupStepDone(bool ok) {
    if (setupFailed_ || ready_) return;
    if (!ok) {
        failSetup();
        return;
    }
    if (--setupLeft_ > 0) return;
    ready_ = true;
    session_->cancelDeadline(setupDeadline_);
    // Stays last for the same reason as in failSetup(): the completion may release the page.
    if (pending_ != nullptr) pending_->finish(true);
}

// Reached from a failed step, from the deadline and from a detach. The flag makes sure the
// creation hears of the failure once, even when several of these happen.
void ChromiumPage::failSetup() {
    if (setupFailed_) return;
    setupFailed_ = true;
    session_->cancelDeadline(setupDeadline_);
    // Last statement: finishing may destroy this page.
    if (pending_ != nullptr) pending_->finish(false);
}

// The target is already gone, so closed_ is set here and a later close() sends no command for it.
// The old value of ready_ is read before it is cleared, because only a page that was still being
// set up has a creation to fail.
void ChromiumPage::onDetached() {
    const bool wasReady = ready_;
    closed_ = true;
    ready_ = false;
    mainContext_ = -1;
    if (!wasReady) failSetup();
}

void ChromiumPage::close() {
    if (closed_) return;
    // Set before anything else, so a nested or second call returns at once and a dispatch loop
    // that is calling a handler stops after it.
    closed_ = true;
    ready_ = false;
    if (!targetId_.empty() && !session_->dead()) session_->send("Target.closeTarget", {{"targetId", targetId_}});
    session_->forgetPage(this);
    // The browser's window closes with the target; the page no longer
    // cares.
    embedded_.reset();
    // A handler may call close() on its own page. The dispatch loops hold shared copies, so
    // clearing the maps does not destroy the function that is running.
    messageHandlers_.clear();
    permissionHandlers_.clear();
}

void ChromiumPage::onEvent(const std::string& method, const json& params) {
    if (closed_) return;
    if (method == "Runtime.executionContextCreated") {
        const json context = params.value("context", json::object());
        const json aux = context.value("auxData", json::object());
        // The top-level frame has the same id as its target, which tells it from the frames inside
        // it. The default context is the page's own script world; isolated worlds are passed over.
        if (aux.value("isDefault", false) && stringAt(aux, "frameId") == targetId_)
            mainContext_ = context.value("id", -1LL);
    } else if (method == "Runtime.executionContextDestroyed") {
        // A missing id reads as -2 while "no context" is -1, so an incomplete event cannot match
        // by accident. onBindingCalled() relies on the same pair of values.
        if (params.value("executionContextId", -2LL) == mainContext_) mainContext_ = -1;
    } else if (method == "Runtime.executionContextsCleared") {
        mainContext_ = -1;
    } else if (method == "Page.frameNavigated") {
        const json frame = params.value("frame", json::object());
        // A frame without a parent is the top-level one. The protocol reports the fragment apart
        // from the URL here, so the two are joined; for navigation within a document the URL comes
        // complete.
        if (!frame.contains("parentId")) documentUrl_ = stringAt(frame, "url") + stringAt(frame, "urlFragment");
    } else if (method == "Page.navigatedWithinDocument") {
        if (stringAt(params, "frameId") == targetId_) documentUrl_ = stringAt(params, "url");
    } else if (method == "Runtime.bindingCalled") {
        onBindingCalled(params);
    } else if (method == "Fetch.requestPaused") {
        onRequestPaused(params);
    }
}

// Turns a call of the page's binding into a message event. Calls from other contexts, or while the
// document is outside the content root, are dropped, and so is a payload that is not a JSON
// object: parsing is told not to throw and yields a discarded value instead.
void ChromiumPage::onBindingCalled(const json& params) {
    if (stringAt(params, "name") != kPageBindingName) return;
    if (params.value("executionContextId", -2LL) != mainContext_) return;
    if (!isInsideContentRoot(documentUrl_, contentRoot_)) return;
    const json envelope = json::parse(stringAt(params, "payload"), nullptr, false);
    if (!envelope.is_object()) return;
    // A press inside the page is not a message for the handlers; it moves the keyboard focus to
    // the embedded browser window.
    if (envelope.contains("pointerDown")) {
        if (embedded_) embedded_->focus();
        return;
    }
    std::optional<std::string> text;
    std::string asJson;
    if (const auto it = envelope.find("text"); it != envelope.end() && it->is_string()) {
        // A text message is offered in both forms, as it is and as a JavaScript string. A JSON
        // message leaves the text unset, so handlers can tell the two apart.
        text = it->get<std::string>();
        asJson = javascriptString(*text);
    } else if (const auto j = envelope.find("json"); j != envelope.end() && j->is_string()) {
        asJson = j->get<std::string>();
    } else {
        return;
    }
    const WebMessageReceivedArgs args(documentUrl_, asJson, text);
    // Handlers are called from a copy of the list, since one of them may add handlers or close the
    // page and so change the map during the loop.
    std::vector<std::shared_ptr<WebMessageHandler>> handlers;
    for (const auto& [_, h] : messageHandlers_) handlers.push_back(h);
    const std::weak_ptr<int> alive = alive_;
    for (const auto& handler : handlers) {
        (*handler)(*this, args);
        // The order matters: closed_ belongs to the page and may not be read once the token has
        // expired.
        if (alive.expired() || closed_) return;
    }
}

// A paused request waits until it is answered. Frames inside the page continue unchecked, while
// the top-level frame goes on only to documents within the content root.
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

// Asks the handlers about each grantable kind in turn and sends their decisions to the browser
// before the document is let through, so its first script already runs under them.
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
        // A kind that no handler decided is not sent, which leaves the browser's own setting in
        // force.
        if (args.state() != PermissionState::defaultState) decided.emplace_back(grantable.name, args.state());
    }
    const std::string sessionId = sessionId_;
    const std::shared_ptr<BrowserSession> session = session_;
    // Counts the replies still due. With two decisions it goes from 2 to 1 to 0, and the last
    // reply continues the request. Refused settings count as well, so one of them does not leave
    // the navigation hanging. The callback holds the session and not the page, so it works after
    // the page is gone.
    auto left = std::make_shared<std::size_t>(decided.size());
    auto proceed = [session, sessionId, requestId, left](const json*, const json*) {
        if (--*left == 0) session->send("Fetch.continueRequest", {{"requestId", requestId}}, sessionId);
    };
    // Without a decision there would be no reply to count down, so the request is continued
    // directly.
    if (decided.empty()) {
        session->send("Fetch.continueRequest", {{"requestId", requestId}}, sessionId);
        return;
    }
    for (const auto& [name, state] : decided) {
        json descriptor = {{"name", name}};
        // Plain MIDI access and system exclusive messages are separate permissions under one name;
        // this flag selects the latter.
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
    // applySize() skips a hidden page, so bounds or a scale set in the meantime are sent now.
    if (visible_) applySize();
}

void ChromiumPage::setBounds(const Rect& bounds) {
    bounds_ = bounds;
    applySize();
}

void ChromiumPage::setRasterizationScale(double scale) {
    // The negated comparison also turns away NaN, which a plain "scale <= 0" would let through;
    // infinity is caught by the second test. applySize() divides by this value.
    if (!(scale > 0) || !std::isfinite(scale)) return;
    scale_ = scale;
    applySize();
}

void ChromiumPage::applyWindowState() {
    if (embedded_) {
        embedded_->setVisible(visible_);
        return;
    }
    // A window id of 0 means that the browser has not named the window yet.
    if (!usable() || windowId_ == 0) return;
    session_->send("Browser.setWindowBounds",
                   {{"windowId", windowId_}, {"bounds", {{"windowState", visible_ ? "normal" : "minimized"}}}});
}

// The window takes the bounds in pixels; the page lays out in CSS pixels
// of bounds / scale and draws at the scale.
void ChromiumPage::applySize() {
    const int w = bounds_.width();
    const int h = bounds_.height();
    if (embedded_) {
        // The browser keeps the scale it started with.
        if (visible_) embedded_->setSize(w, h);
        return;
    }
    if (!usable() || windowId_ == 0 || !visible_) return;
    if (w <= 0 || h <= 0) return;
    session_->send("Browser.setWindowBounds", {{"windowId", windowId_}, {"bounds", {{"width", w}, {"height", h}}}});
    // Bounds of 900 by 600 at scale 1.5 give a layout of 600 by 400. A very small page could round
    // to 0, as 1 pixel at scale 3 does, so each side is kept at 1 or more.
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

// The script is wrapped so that its result comes back as JSON text; a reply without a string value
// is reported as a failure with empty text. The completion is not called when the page is unusable
// at the start or destroyed before the reply.
void ChromiumPage::executeScript(const std::string& script, ScriptCompleted completed) {
    if (!usable()) return;
    const std::weak_ptr<int> alive = alive_;
    session_->send(
        "Runtime.evaluate", {{"expression", scriptResultAsJson(script)}, {"returnByValue", true}}, sessionId_,
        [alive, completed = std::move(completed)](const json* result, const json*) {
            if (alive.expired() || !completed) return;
            const json value = result != nullptr ? result->value("result", json::object()) : json();
            if (result == nullptr || !value.is_object() || !value.contains("value") || !value["value"].is_string()) {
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
    // Both kinds of handler draw from one counter, so a token is unique across the two maps.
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
    // Stored even when the page cannot take commands yet: onAttached() reads both flags for the
    // first zoom script.
    zoomControl_ = enabled;
    updateZoomLock();
}

void ChromiumPage::setPinchZoomEnabled(bool enabled) {
    pinchZoom_ = enabled;
    updateZoomLock();
}

// Replaces the registered script by removing the old one and adding one for the current flags.
// Such scripts run when a document is created, so the change shows from the next document on.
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

}  // namespace CorvaneEQ::platform::browser
