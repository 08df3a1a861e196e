/*
 * Gives tests blocking calls over a browser engine whose creation and scripting calls answer
 * through callbacks. The constructor prepares a throwaway folder and the engine, open() creates
 * one environment and then a controller for each view, and load() and eval() work on the views it
 * returns. Each wait goes through runUntil, which drives the one shared loop until a condition
 * holds or the time is up.
 */
#include "tests/support/chromium_pages.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/browser/content_root.h"

namespace CorvaneEQ::test {

namespace fs = std::filesystem;
using namespace platform::browser;

ChromiumPages::ChromiumPages() {
    char folder[] = "/tmp/corvane-pages-XXXXXX";
    // A failure leaves engine_ null and temp_ empty, so available() is false, open() returns null
    // and the destructor has no folder to delete.
    if (::mkdtemp(folder) == nullptr) return;
    temp_ = folder;
    root_ = temp_ + "/Resources";
    fs::create_directories(root_);
    fs::create_directories(temp_ + "/profiles");
    ChromiumSettings settings;
    settings.display = ChromiumSettings::Display::headless;
    engine_ = std::make_unique<ChromiumEngine>(loop_, settings);
}

ChromiumPages::~ChromiumPages() {
    // Teardown goes against the order of creation: controllers, environment, engine. The folder
    // goes last because the browser's profiles lie in it.
    for (auto& controller : controllers_) controller->close();
    controllers_.clear();
    environment_.reset();
    pending_.reset();
    engine_.reset();
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove_all(temp_, ec);
    }
}

bool ChromiumPages::available() const { return engine_ && !engine_->browserExecutable().empty(); }

void ChromiumPages::write(const std::string& file, const std::string& text) const {
    std::ofstream(root_ + "/" + file, std::ios::binary) << text;
}

BrowserWebView* ChromiumPages::open() {
    if (!available()) return nullptr;
    // A failed attempt leaves environment_ null, so the next open() tries again; after a success
    // every view shares it.
    if (!environment_) {
        bool done = false;
        pending_ = engine_->createEnvironment({temp_ + "/profiles", false},
                                              [&](bool ok, std::shared_ptr<BrowserEnvironment> environment) {
                                                  done = true;
                                                  if (ok) environment_ = std::move(environment);
                                              });
        if (!pending_ || !runUntil([&] { return done; }) || !environment_) return nullptr;
    }
    bool done = false;
    std::shared_ptr<BrowserController> made;
    pending_ = environment_->createController(42, root(), [&](bool ok, std::shared_ptr<BrowserController> controller) {
        done = true;
        if (ok) made = std::move(controller);
    });
    if (!pending_ || !runUntil([&] { return done; }) || !made) return nullptr;
    pending_.reset();
    controllers_.push_back(made);
    return made->webView();
}

bool ChromiumPages::load(BrowserWebView& view, const std::string& file) {
    const std::string path = root_ + "/" + file;
    view.navigate(path);
    // The address is compared first because the previous document can also report "complete".
    // eval() returns JSON, hence the quotes inside the expected text.
    return runUntil(
        [&] { return view.source() == fileUrlFromPath(path) && eval(view, "document.readyState") == "\"complete\""; });
}

std::string ChromiumPages::eval(BrowserWebView& view, const std::string& script) {
    // Shared, so a result arriving after a timeout writes to a live object.
    auto out = std::make_shared<std::optional<std::string>>();
    view.executeScript(script, [out](bool ok, const std::string& result) { *out = ok ? result : "<failed>"; });
    if (!runUntil([&] { return out->has_value(); })) return "<timeout>";
    return **out;
}

bool ChromiumPages::runUntil(const std::function<bool()>& done, int timeoutMs) {
    return loop_.runUntil(done, timeoutMs);
}

}  // namespace CorvaneEQ::test
