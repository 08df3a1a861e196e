/*
 * Starts one browser per environment and reports the outcome through a completion.
 * createEnvironment() checks the folder, finds an executable, makes a profile and starts a
 * session; once the browser answers, PendingEnvironment turns that session into a
 * ChromiumEnvironment, whose createController() makes pages on it. Creation, environment and pages
 * share the session, while the engine keeps weak references, so its list does not keep a browser
 * running.
 */
#include "platform/browser/chromium_engine.h"

#include <cstdlib>

#include "platform/browser/browser_process.h"
#include "platform/browser/chromium_page.h"
#include "platform/browser/chromium_profile.h"
#include "platform/browser/chromium_session.h"

namespace CorvaneEQ::platform::browser {

namespace {

// An environment being made: ready once its browser answers. Destroying it
// first drops the session, which ends the browser unless something else
// holds it.
class PendingEnvironment final : public PendingCreation {
public:
    PendingEnvironment(std::shared_ptr<BrowserSession> session, BrowserEngine::EnvironmentCompleted completed)
        : session_(std::move(session)), completed_(std::move(completed)) {
        // The handler holds a plain pointer to this object, so the destructor clears it when the
        // creation is dropped before the browser answers.
        session_->setReadyHandler([this](bool ok) { finish(ok); });
    }
    ~PendingEnvironment() override {
        if (session_) session_->setReadyHandler(nullptr);
    }
    void finish(bool ok);

private:
    std::shared_ptr<BrowserSession> session_;
    BrowserEngine::EnvironmentCompleted completed_;
};

// The environment the editor gets: one browser, in which it makes pages.
class ChromiumEnvironment final : public BrowserEnvironment {
public:
    explicit ChromiumEnvironment(std::shared_ptr<BrowserSession> session) : session_(std::move(session)) {}
    std::unique_ptr<PendingCreation> createController(WindowId parentWindow, const std::string& contentRoot,
                                                      ControllerCompleted completed) override;

private:
    std::shared_ptr<BrowserSession> session_;
};

// Both members are moved out first, because the completion may destroy this object. On success the
// session passes to the environment; on failure the local reference is released on return.
void PendingEnvironment::finish(bool ok) {
    auto session = std::move(session_);
    auto completed = std::move(completed_);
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
    // The page gets a plain pointer to the creation. That object is on the heap, so returning the
    // unique_ptr does not change its address.
    page->beginSetup(pending.get());
    return pending;
}

}  // namespace

ChromiumEngine::ChromiumEngine(UiEventLoop& loop, ChromiumSettings settings, window::X11WindowSystem* display)
    : loop_(loop), settings_(std::move(settings)), display_(display) {}

ChromiumEngine::~ChromiumEngine() = default;

// The first source that is set decides: the settings, then the environment variable, then the
// default name. A chosen browser that cannot be found gives an empty result and does not fall
// through to the next source.
std::string ChromiumEngine::browserExecutable() const {
    if (!settings_.executable.empty()) return findExecutable(settings_.executable);
    if (const char* chosen = std::getenv("CORVANEEQ_BROWSER"); chosen != nullptr && chosen[0] != '\0')
        return findExecutable(chosen);
    return findExecutable("chromium");
}

bool ChromiumEngine::headless() const {
    switch (settings_.display) {
        case ChromiumSettings::Display::headless: return true;
        case ChromiumSettings::Display::window: return false;
        case ChromiumSettings::Display::automatic: break;
    }
    // Automatic means headless when both variables are unset or empty; with DISPLAY empty but
    // WAYLAND_DISPLAY set, the browser still opens a window.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 == nullptr || x11[0] == '\0') && (wayland == nullptr || wayland[0] == '\0');
}

std::unique_ptr<PendingCreation> ChromiumEngine::createEnvironment(const EnvironmentOptions& options,
                                                                   EnvironmentCompleted completed) {
    if (options.userDataFolder.empty() || options.userDataFolder[0] != '/' || !completed) return nullptr;
    const std::string executable = browserExecutable();
    if (executable.empty()) return nullptr;
    auto profile = BrowserProfile::create(options.userDataFolder);
    if (!profile) return nullptr;
    auto session = std::make_shared<BrowserSession>(loop_, settings_, headless(), options.developerTools, display_,
                                                    options.deviceScale);
    // Made before the start so that the ready handler is in place when the browser answers.
    auto pending = std::make_unique<PendingEnvironment>(session, std::move(completed));
    if (!session->start(executable, std::move(profile))) return nullptr;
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
