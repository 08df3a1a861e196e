#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/browser/chromium_settings.h"
#include "platform/browser/ui_event_loop.h"
#include "platform/browser/web_view.h"

namespace CorvaneEQ::platform::window {
class X11WindowSystem;
}

namespace CorvaneEQ::platform::browser {

class BrowserSession;

// The browser engine over Chromium's debugging protocol, on a pipe of its
// own (no network port). Each environment is one browser process with a
// fresh profile below the environment's folder; it ends when the
// environment, its controllers and creations are all released, and dies
// with the host. Given an X11 display, a browser that is not headless puts
// its one window into the window its controller is made on; without one it
// opens windows of its own. UI thread only: the engine, what it makes and every
// completion and event they report live on the thread that runs `loop`.
class ChromiumEngine final : public BrowserEngine {
public:
    // `display`, when given, must outlive the engine and its browsers'
    // controllers.
    explicit ChromiumEngine(UiEventLoop& loop, ChromiumSettings settings = {},
                            window::X11WindowSystem* display = nullptr);
    ~ChromiumEngine() override;

    std::unique_ptr<PendingCreation> createEnvironment(const EnvironmentOptions& options,
                                                       EnvironmentCompleted completed) override;

    // Process ids of the browsers of this engine that have not ended yet.
    std::vector<pid_t> runningBrowsers() const;
    // The executable createEnvironment would start; empty when none.
    std::string browserExecutable() const;
    bool headless() const;

private:
    UiEventLoop& loop_;
    ChromiumSettings settings_;
    window::X11WindowSystem* display_;
    std::vector<std::weak_ptr<BrowserSession>> sessions_;
};

}  // namespace CorvaneEQ::platform::browser
