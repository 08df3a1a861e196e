/*
 * Runs the editor's page in an embedded browser that is set up in asynchronous steps.
 * CreateEnvironment starts the environment, its completion starts the controller, and the
 * controller's completion prepares the web view and calls the ready callback. Until then, calls
 * that act on the page do nothing. A scale change that the controller cannot follow live tears the
 * browser down and runs the same chain again, so the ready callback can come more than once.
 * Closures from other threads pass through a locked queue and an event descriptor that the UI loop
 * watches.
 */
#include "webview/chromium_browser.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/browser/profile_folder.h"
#include "platform/module_path.h"
#include "vst3/string_convert.h"
#include "webview/page_scripts.h"

namespace CorvaneEQ::webhost {

using namespace platform::browser;
using platform::window::kNoWindow;
using platform::window::WindowId;
using platform::window::WindowSystem;

ChromiumBrowser::ChromiumBrowser(WindowSystem& windows, UiEventLoop& loop, BrowserEngine& engine, WindowId parent,
                                 bool debug, ReadyCallback ready)
    : WebviewWindow(windows, parent, debug, std::move(ready)), loop_(loop), engine_(engine) {
    profileFolder_ = platform::browser::profileFolder(localAppDataFolder(), vst3::utf8ToUtf16(platform::modulePath()));
    // Non-blocking, so neither the UI thread's read nor another thread's write can hang on it.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ >= 0) wakeWatch_ = loop_.watchReadable(wakeFd_, [this] { runDispatched(); });
}

ChromiumBrowser::~ChromiumBrowser() {
    // The browser ends first, and the watch goes before its descriptor is closed, so the loop is
    // not left watching a closed descriptor.
    endBrowser();
    if (wakeWatch_ != 0) loop_.remove(wakeWatch_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    // The window last, so nothing is left that refers to this object.
    Terminate();
}

// Runs when the window is destroyed, on a restart for a new scale and from the destructor. It
// leaves the members empty, so a repeated call finds nothing to do.
void ChromiumBrowser::endBrowser() {
    // No completion may reach a browser that is going.
    pending_.reset();
    // The message handler captures this object, and webView_ belongs to the controller. Both
    // handlers must therefore be removed while the controller still exists.
    if (webView_ != nullptr) {
        webView_->removeWebMessageReceived(messageToken_);
        webView_->removePermissionRequested(permissionToken_);
    }
    webView_ = nullptr;
    if (controller_) controller_->close();
    controller_.reset();
    environment_.reset();
}

bool ChromiumBrowser::CreateEnvironment() {
    EnvironmentOptions options;
    options.userDataFolder = profileFolder_;
    options.developerTools = debug_;
    options.deviceScale = contentScale_;
    // Remembered so that restartForScale can tell whether the scale has changed since this start.
    startedScale_ = contentScale_;
    pending_ = engine_.createEnvironment(options, [this](bool ok, std::shared_ptr<BrowserEnvironment> environment) {
        onEnvironmentCompleted(ok, std::move(environment));
    });
    return pending_ != nullptr;
}

void ChromiumBrowser::onEnvironmentCompleted(bool ok, std::shared_ptr<BrowserEnvironment> environment) {
    // The creation is over; its object goes once this completion returns.
    auto finished = std::move(pending_);
    // On failure the chain stops here: the web view stays null and the ready callback is not
    // called.
    if (!ok || !environment) return;
    environment_ = std::move(environment);
    // Kept in pending_ like the environment's creation, so endBrowser can drop it at this stage
    // too.
    pending_ = environment_->createController(window_, GetContentRoot(),
                                              [this](bool ok, std::shared_ptr<BrowserController> controller) {
                                                  onControllerCompleted(ok, std::move(controller));
                                              });
    (void)finished;
}

void ChromiumBrowser::onControllerCompleted(bool ok, std::shared_ptr<BrowserController> controller) {
    // Moving the creation into a local keeps it alive until this completion returns. It also frees
    // pending_ for restartForScale, which resets it and stores a new creation there.
    auto finished = std::move(pending_);
    if (!ok || !controller) return;
    controller_ = std::move(controller);
    // The scale may have changed while the controller was being created, when SetContentScale
    // could only store it.
    if (restartForScale()) return;
    BrowserWebView* view = controller_->webView();
    if (view == nullptr) return;
    BrowserSettings& settings = view->settings();
    settings.setZoomControlEnabled(false);
    settings.setPinchZoomEnabled(false);
    controller_->setShouldDetectMonitorScaleChanges(false);
    controller_->setRasterizationScale(contentScale_);
    if (debug_ && !view->openDevToolsWindow()) return;
    messageToken_ = view->addWebMessageReceived([this](BrowserWebView& sender, const WebMessageReceivedArgs& args) {
        std::string text;
        // Messages that are not strings are dropped and get no answer.
        if (!args.tryGetWebMessageAsString(text)) return;
        OnMessage(text);
        // The page's transport waits for its own message back.
        sender.postWebMessageAsString(text);
    });
    permissionToken_ = view->addPermissionRequested([](BrowserWebView&, PermissionRequestedArgs& args) {
        // Reading the clipboard is granted; requests of other kinds are left in the state the
        // engine gave them.
        if (args.permissionKind() == PermissionKind::clipboardRead) args.setState(PermissionState::allow);
    });
    // Must be set before Init, which does nothing while webView_ is null. The transport script is
    // added before the ready callback, so scripts added there come after it.
    webView_ = view;
    Init(kTransportScript);
    if (ready_) ready_(this);
}

void ChromiumBrowser::Navigate(const std::string& url) {
    if (webView_ != nullptr) webView_->navigate(url);
}

void ChromiumBrowser::Init(const std::string& script) {
    if (webView_ != nullptr) webView_->addScriptToExecuteOnDocumentCreated(script);
}

void ChromiumBrowser::EvalJS(const std::string& script, ScriptCallback callback) {
    if (webView_ == nullptr) return;
    webView_->executeScript(script, [callback = std::move(callback)](bool ok, const std::string& result) {
        if (!ok || !callback) return;
        // With exceptions turned off, a result that is not valid JSON comes back as a discarded
        // value instead of throwing.
        Json value = Json::parse(result, nullptr, false);
        if (value.is_discarded()) return;
        callback(value);
    });
}

void ChromiumBrowser::SetVisible(bool visible) {
    if (!controller_) return;
    controller_->setVisible(visible);
    if (visible) Resize();
}

void ChromiumBrowser::SetContentScale(double scale) {
    // Written as a negation so that NaN is turned away along with zero and negative values.
    if (!(scale > 0)) return;
    contentScale_ = scale;
    // Without a controller the scale is only stored; the set-up applies it later.
    if (!controller_ || restartForScale()) return;
    controller_->setRasterizationScale(scale);
}

bool ChromiumBrowser::restartForScale() {
    // For a controller without live scaling started at 1.0, a change to 1.5 restarts the browser.
    // Setting 1.5 again then does nothing, because startedScale_ is 1.5 as well.
    if (controller_->scalesLive() || contentScale_ == startedScale_) return false;
    // The page is bound and loaded afresh when the new browser is ready.
    endBrowser();
    CreateEnvironment();
    return true;
}

void ChromiumBrowser::Resize() {
    if (controller_ && window_ != kNoWindow) controller_->setBounds(windows_.clientRect(window_));
}

void ChromiumBrowser::Dispatch(std::function<void()> closure) {
    if (!closure) return;
    // On the UI thread the closure runs inside this call, so it can overtake closures that other
    // threads queued earlier.
    if (std::this_thread::get_id() == uiThread_) {
        closure();
        return;
    }
    {
        const std::lock_guard lock(dispatchMutex_);
        dispatched_.push_back(std::move(closure));
    }
    // The descriptor adds up what is written to it, so several closures queued before the UI
    // thread wakes may be covered by a single wake-up.
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]]
        auto written = ::write(wakeFd_, &one, sizeof(one));
}

void ChromiumBrowser::runDispatched() {
    std::uint64_t count = 0;
    // Reading resets the descriptor and must come before the swap. Dispatch queues first and
    // writes second, so a closure that misses this swap still has its wake-up to come.
    [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof(count));
    std::vector<std::function<void()>> closures;
    {
        const std::lock_guard lock(dispatchMutex_);
        closures.swap(dispatched_);
    }
    // Run outside the lock, so other threads can go on queueing meanwhile.
    for (auto& closure : closures) closure();
}

std::unique_ptr<ChromiumBrowser> CreateBrowser(WindowSystem& windows, UiEventLoop& loop, BrowserEngine& engine,
                                               WindowId parent, bool debug, WebviewWindow::ReadyCallback ready,
                                               double contentScale) {
    auto browser = std::make_unique<ChromiumBrowser>(windows, loop, engine, parent, debug, std::move(ready));
    // No controller exists yet, so this only stores the scale, and the environment then starts
    // with it.
    browser->SetContentScale(contentScale);
    if (!browser->CreateEnvironment()) return nullptr;
    return browser;
}

}  // namespace CorvaneEQ::webhost
