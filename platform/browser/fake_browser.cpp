/*
 * Simulates a browser engine in memory, without starting a process. Requested environments and
 * controllers wait in queues until completeEnvironment() or completeController() finishes the
 * oldest, which runs the requester's callback. The resulting web views record what they are asked
 * to do, and their page-side calls feed messages, script results and permission requests back to
 * the registered handlers. The engine, its environments and the pending creations share one State,
 * while the engine also keeps a reference to each view it made.
 */
#include "platform/browser/fake_browser.h"

#include <algorithm>

#include "platform/browser/content_root.h"
#include "platform/browser/page_shim.h"

namespace CorvaneEQ::platform::browser {

namespace {
class PendingFakeEnvironment;
class PendingFakeController;
}  // namespace

// The queues hold plain pointers, which pending creations add in their constructors and remove in
// their destructors. `views` and `scalesFixedAtStart` point into the engine and are read only in
// finish(), which the engine itself calls.
struct FakeBrowserEngine::State {
    std::deque<PendingFakeEnvironment*> environmentQueue;
    std::deque<PendingFakeController*> controllerQueue;
    // Weak, so that this list does not keep an environment alive and browserRunning() can see when
    // its last owner is gone.
    std::vector<std::weak_ptr<BrowserEnvironment>> environments;
    std::vector<std::shared_ptr<FakeWebView>>* views = nullptr;
    const bool* scalesFixedAtStart = nullptr;
};

namespace {

class FakeEnvironment final : public BrowserEnvironment {
public:
    explicit FakeEnvironment(std::shared_ptr<FakeBrowserEngine::State> state) : state_(std::move(state)) {}
    std::unique_ptr<PendingCreation> createController(WindowId parentWindow, const std::string& contentRoot,
                                                      ControllerCompleted completed) override;

private:
    std::shared_ptr<FakeBrowserEngine::State> state_;
};

// Destroying it before finish() cancels the request: it leaves the queue and its callback is never
// called.
class PendingFakeEnvironment final : public PendingCreation {
public:
    PendingFakeEnvironment(std::shared_ptr<FakeBrowserEngine::State> state,
                           BrowserEngine::EnvironmentCompleted completed)
        : state_(std::move(state)), completed_(std::move(completed)) {
        state_->environmentQueue.push_back(this);
    }
    ~PendingFakeEnvironment() override { std::erase(state_->environmentQueue, this); }
    void finish(bool ok) {
        // Leaves the queue before the callback runs, so a callback that completes another creation
        // reaches the next one and not this one again.
        std::erase(state_->environmentQueue, this);
        // Moved to a local because the callback may destroy this object; no member is touched
        // after the call.
        auto completed = std::move(completed_);
        if (!ok) {
            completed(false, nullptr);
            return;
        }
        auto environment = std::make_shared<FakeEnvironment>(state_);
        state_->environments.push_back(environment);
        completed(true, std::move(environment));
    }

private:
    std::shared_ptr<FakeBrowserEngine::State> state_;
    BrowserEngine::EnvironmentCompleted completed_;
};

// Follows the same rules as the pending environment: it queues itself, and destroying it early
// drops the callback.
class PendingFakeController final : public PendingCreation {
public:
    PendingFakeController(std::shared_ptr<FakeBrowserEngine::State> state, WindowId parent, std::string contentRoot,
                          BrowserEnvironment::ControllerCompleted completed)
        : state_(std::move(state)),
          parent_(parent),
          contentRoot_(std::move(contentRoot)),
          completed_(std::move(completed)) {
        state_->controllerQueue.push_back(this);
    }
    ~PendingFakeController() override { std::erase(state_->controllerQueue, this); }
    void finish(bool ok) {
        std::erase(state_->controllerQueue, this);
        auto completed = std::move(completed_);
        if (!ok) {
            completed(false, nullptr);
            return;
        }
        auto view = std::make_shared<FakeWebView>(parent_, contentRoot_);
        // Read on completion, so a change to the engine's flag between request and completion
        // still counts for this view.
        view->scalesInBrowser = !*state_->scalesFixedAtStart;
        // This second reference keeps the view readable after its owner lets go, and is the one
        // browserRunning() discounts.
        state_->views->push_back(view);
        completed(true, std::move(view));
    }

private:
    std::shared_ptr<FakeBrowserEngine::State> state_;
    WindowId parent_;
    std::string contentRoot_;
    BrowserEnvironment::ControllerCompleted completed_;
};

std::unique_ptr<PendingCreation> FakeEnvironment::createController(WindowId parentWindow,
                                                                   const std::string& contentRoot,
                                                                   ControllerCompleted completed) {
    // Without a callback nothing is queued, and the caller gets null.
    if (!completed) return nullptr;
    return std::make_unique<PendingFakeController>(state_, parentWindow, contentRoot, std::move(completed));
}

}  // namespace

// ---------------------------------------------------------------- web view

void FakeWebView::close() {
    // The recorded calls remain after closing, and completeScript() can still answer scripts
    // accepted before it.
    closed_ = true;
    messageHandlers_.clear();
    permissionHandlers_.clear();
}

void FakeWebView::navigate(const std::string& uriOrPath) {
    if (closed_) return;
    const std::string url = navigationUrl(uriOrPath);
    // A refused URL is recorded, but source_ keeps the previous page, so messages continue to come
    // from there.
    if (!isInsideContentRoot(url, contentRoot_)) {
        refused_.push_back(url);
        return;
    }
    navigations_.push_back(url);
    source_ = url;
}

void FakeWebView::addScriptToExecuteOnDocumentCreated(const std::string& script) {
    if (!closed_) documentScripts_.push_back(script);
}

void FakeWebView::executeScript(const std::string& script, ScriptCompleted completed) {
    // The callback waits here until completeScript() reaches this entry, in order of execution.
    if (!closed_) executed_.push_back(ExecutedScript{script, std::move(completed)});
}

void FakeWebView::postWebMessageAsString(const std::string& text) {
    if (!closed_) posted_.push_back(text);
}

EventToken FakeWebView::addWebMessageReceived(WebMessageHandler handler) {
    // Held by shared_ptr so that the copy of the list made in deliver() keeps a handler alive
    // while it removes itself. Both kinds of handler draw on one token counter, so a token never
    // fits a handler of the other kind.
    messageHandlers_.emplace_back(nextToken_, std::make_shared<WebMessageHandler>(std::move(handler)));
    return nextToken_++;
}

void FakeWebView::removeWebMessageReceived(EventToken token) {
    std::erase_if(messageHandlers_, [token](const auto& h) { return h.first == token; });
}

EventToken FakeWebView::addPermissionRequested(PermissionHandler handler) {
    permissionHandlers_.emplace_back(nextToken_, std::make_shared<PermissionHandler>(std::move(handler)));
    return nextToken_++;
}

void FakeWebView::removePermissionRequested(EventToken token) {
    std::erase_if(permissionHandlers_, [token](const auto& h) { return h.first == token; });
}

bool FakeWebView::openDevToolsWindow() {
    if (closed_ || !devToolsAvailable) return false;
    ++devTools_;
    return true;
}

bool FakeWebView::deliver(const WebMessageReceivedArgs& args) {
    if (closed_ || !isInsideContentRoot(source_, contentRoot_) || messageHandlers_.empty()) return false;
    // Works on a copy, since handlers may add or remove handlers. One removed during the round is
    // still called in it.
    auto handlers = messageHandlers_;
    const std::weak_ptr<int> alive = alive_;
    for (const auto& [_, handler] : handlers) {
        (*handler)(*this, args);
        // The order matters: closed_ may be read only once the view is known to exist.
        if (alive.expired() || closed_) break;
    }
    return true;
}

bool FakeWebView::pageMessage(const std::string& text) {
    // A string message carries both its JSON form and the plain text; an object message below has
    // no plain text.
    return deliver(WebMessageReceivedArgs(source_, javascriptString(text), text));
}

bool FakeWebView::pageObjectMessage(const std::string& json) {
    return deliver(WebMessageReceivedArgs(source_, json, std::nullopt));
}

bool FakeWebView::completeScript(bool ok, const std::string& resultJson) {
    if (nextToComplete_ >= executed_.size()) return false;
    // The index advances before the callback runs, so the callback may execute or complete further
    // scripts. The entry itself stays in executed_.
    auto completed = std::move(executed_[nextToComplete_++].completed);
    // A failed script reports an empty result, whatever resultJson holds.
    if (completed) completed(ok, ok ? resultJson : std::string());
    return true;
}

PermissionState FakeWebView::requestPermission(PermissionKind kind) {
    PermissionRequestedArgs args(source_, kind);
    if (closed_ || !isInsideContentRoot(source_, contentRoot_)) return PermissionState::defaultState;
    auto handlers = permissionHandlers_;
    const std::weak_ptr<int> alive = alive_;
    for (const auto& [_, handler] : handlers) {
        (*handler)(*this, args);
        // The view may have been destroyed by the handler; `args` is a local, so the answer can
        // still be read below.
        if (alive.expired()) break;
    }
    return args.state();
}

// ---------------------------------------------------------------- engine

FakeBrowserEngine::FakeBrowserEngine() : state_(std::make_shared<State>()) {
    state_->views = &views_;
    state_->scalesFixedAtStart = &scalesFixedAtStart;
}

// State may outlive the engine through environments and pending creations, so the pointer to the
// engine's list is cleared.
FakeBrowserEngine::~FakeBrowserEngine() { state_->views = nullptr; }

std::unique_ptr<PendingCreation> FakeBrowserEngine::createEnvironment(const EnvironmentOptions& options,
                                                                      EnvironmentCompleted completed) {
    // Recorded first, so requests that are then refused are counted too.
    requests_.push_back(options);
    if (refuseToStart || !completed) return nullptr;
    return std::make_unique<PendingFakeEnvironment>(state_, std::move(completed));
}

bool FakeBrowserEngine::completeEnvironment(bool ok) {
    if (state_->environmentQueue.empty()) return false;
    // The callback may destroy the pending object, so it is not used again after this call.
    state_->environmentQueue.front()->finish(ok);
    return true;
}

bool FakeBrowserEngine::completeController(bool ok) {
    if (state_->controllerQueue.empty()) return false;
    state_->controllerQueue.front()->finish(ok);
    return true;
}

bool FakeBrowserEngine::browserRunning() const {
    // A creation still pending counts as a running browser, even before any environment exists.
    if (!state_->environmentQueue.empty() || !state_->controllerQueue.empty()) return true;
    for (const auto& environment : state_->environments)
        if (!environment.expired()) return true;
    // One reference is the engine's own, so a count of 2 means somebody still holds the view and a
    // count of 1 means it was released. A closed view does not count, whoever holds it.
    return std::any_of(views_.begin(), views_.end(),
                       [](const auto& view) { return view.use_count() > 1 && !view->closed(); });
}

}  // namespace CorvaneEQ::platform::browser
