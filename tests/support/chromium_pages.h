#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/chromium_engine.h"

// One real headless Chromium with a content root of its own in a temporary
// folder, and web views in it, for tests and benchmarks of the page. All on
// the calling thread, whose loop runs only inside these calls.
namespace CorvaneEQ::test {

class ChromiumPages {
public:
    static constexpr int kWaitMs = 15000;

    ChromiumPages();
    ~ChromiumPages();

    // False when no browser is installed.
    bool available() const;
    // The content root, with a trailing slash.
    std::string root() const { return root_ + "/"; }
    void write(const std::string& file, const std::string& text) const;

    // A new web view of the browser (started at the first call); null when
    // it could not be made.
    platform::browser::BrowserWebView* open();
    // Navigates to a file of the content root and waits until the
    // document's own scripts ran.
    bool load(platform::browser::BrowserWebView& view, const std::string& file);
    // The script's JSON result; "<failed>" when it could not run,
    // "<timeout>" when it did not finish.
    std::string eval(platform::browser::BrowserWebView& view, const std::string& script);
    bool runUntil(const std::function<bool()>& done, int timeoutMs = kWaitMs);

private:
    platform::browser::PollEventLoop loop_;
    std::unique_ptr<platform::browser::ChromiumEngine> engine_;
    std::unique_ptr<platform::browser::PendingCreation> pending_;
    std::shared_ptr<platform::browser::BrowserEnvironment> environment_;
    std::vector<std::shared_ptr<platform::browser::BrowserController>> controllers_;
    std::string temp_;
    std::string root_;
};

}  // namespace CorvaneEQ::test
