// The page bridge in real headless Chromium, each form next to its bare
// counterpart in the same iteration, so the ratio counters are what to read:
// - 1000 calls the page awaits one after another through the stubs, the
//   bridge and its echo, against 1000 raw round trips (the page posts, the
//   host answers with a script that settles the page's promise);
// - 555 changes of subscribed parameters on the controller, about one
//   preset load, until the page has heard of all of them, against 555 bare
//   scripts the host runs in the page.
// Skipped when no browser is installed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "host/host_context.h"
#include "plugin/controller.h"
#include "tests/support/browser_webview.h"
#include "tests/support/chromium_pages.h"
#include "webview/bindings.h"
#include "webview/page_arguments.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {
namespace {

using platform::browser::BrowserWebView;
using platform::browser::WebMessageReceivedArgs;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 1000;
constexpr int kChanges = 555;

const char* const kPage = R"(<script>
    window.rawCall = () => new Promise(r => { window.rawSettle = r; window.chrome.webview.postMessage('raw'); });
    window.count = 0;
    window.target = -1;
    function notifyParameterChange(p) { if (++window.count === window.target) window.chrome.webview.postMessage('done'); }
    </script>)";

// The browser, one web view with the bridge on it and one without.
struct Pages {
    test::ChromiumPages pages;
    BrowserWebView* bridged = nullptr;
    BrowserWebView* raw = nullptr;
    std::unique_ptr<test::BrowserWebviewAdapter> webview;
    bool done = false;

    bool start() {
        if (!pages.available()) return false;
        pages.write("index.html", kPage);
        bridged = pages.open();
        raw = pages.open();
        if (bridged == nullptr || raw == nullptr) return false;
        webview = std::make_unique<test::BrowserWebviewAdapter>(*bridged, pages.root());
        webview->BindFunction("echo", [](webhost::Webview*, std::int32_t, const std::string&, const webhost::Json& p) {
            return webhost::argAt(p, 0);
        });
        for (BrowserWebView* view : {bridged, raw})
            view->addWebMessageReceived([this](BrowserWebView& sender, const WebMessageReceivedArgs& args) {
                std::string text;
                if (!args.tryGetWebMessageAsString(text)) return;
                if (text == "done") done = true;
                if (text == "raw") sender.executeScript("window.rawSettle()", nullptr);
            });
        return pages.load(*bridged, "index.html") && pages.load(*raw, "index.html");
    }

    // Seconds from starting `script` in the page until it posts "done".
    double timePage(BrowserWebView& view, const std::string& script) {
        done = false;
        const auto begin = Clock::now();
        view.executeScript(script, nullptr);
        // A page that never finishes shows in the figures; say which.
        if (!pages.runUntil([&] { return done; }, 60000))
            std::fprintf(stderr, "page did not finish: %.60s\n", script.c_str());
        return std::chrono::duration<double>(Clock::now() - begin).count();
    }
};

Pages* sharedPages() {
    static std::unique_ptr<Pages> pages = [] {
        auto made = std::make_unique<Pages>();
        if (!made->start()) made.reset();
        return made;
    }();
    return pages.get();
}

std::string awaitLoop(const std::string& call) {
    return "(async () => { for (let i = 0; i < " + std::to_string(kCalls) + "; ++i) await " + call +
           "; window.chrome.webview.postMessage('done'); })()";
}

void BM_AwaitedPageCalls(benchmark::State& state) {
    Pages* pages = sharedPages();
    if (pages == nullptr) {
        state.SkipWithError("no chromium");
        return;
    }
    double bare = 0, bridged = 0;
    for (auto _ : state) {
        bare += pages->timePage(*pages->raw, awaitLoop("window.rawCall()"));
        bridged += pages->timePage(*pages->bridged, awaitLoop("echo(i)"));
    }
    const double n = static_cast<double>(state.iterations()) * kCalls;
    state.counters["bare_us_per_call"] = bare / n * 1e6;
    state.counters["bridge_us_per_call"] = bridged / n * 1e6;
    state.counters["ratio"] = bridged / bare;
}
BENCHMARK(BM_AwaitedPageCalls)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SubscribedChanges(benchmark::State& state) {
    Pages* pages = sharedPages();
    if (pages == nullptr) {
        state.SkipWithError("no chromium");
        return;
    }
    host::HostContext context;
    IPtr<CorvaneEQController> controller = owned(new CorvaneEQController());
    if (controller->initialize(&context) != kResultOk || controller->createView("editor") != nullptr) {
        state.SkipWithError("no controller");
        return;
    }
    for (webhost::Bindings* bindings : controller->editorBindings()) bindings->Bind(pages->webview.get());
    // The stubs exist in documents made after the binding.
    if (!pages->pages.load(*pages->bridged, "index.html")) {
        state.SkipWithError("no page");
        return;
    }
    // The core parameters hold the first 555 indices.
    std::vector<ParamID> ids;
    std::string list;
    for (int32 i = 0; i < kChanges; ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        ids.push_back(info.id);
        if (i > 0) list += ',';
        list += std::to_string(info.id);
    }
    pages->timePage(*pages->bridged,
                    "(async () => { for (const id of [" + list +
                        "]) await subscribeParameter(id); window.chrome.webview.postMessage('done'); })()");

    double bare = 0, bridged = 0;
    double value = 0.25;
    double pushed = 0;
    for (auto _ : state) {
        pages->timePage(*pages->raw, "window.count = 0; window.target = " + std::to_string(kChanges) +
                                         "; window.chrome.webview.postMessage('done')");
        pages->done = false;
        auto begin = Clock::now();
        for (int i = 0; i < kChanges; ++i) pages->raw->executeScript("notifyParameterChange({});", nullptr);
        if (!pages->pages.runUntil([&] { return pages->done; }, 60000))
            std::fprintf(stderr, "bare scripts did not all run\n");
        bare += std::chrono::duration<double>(Clock::now() - begin).count();

        // A value that is already there pushes nothing.
        value = value == 0.25 ? 0.75 : 0.25;
        int changing = 0;
        for (const ParamID id : ids) changing += controller->getParamNormalized(id) != value ? 1 : 0;
        pages->timePage(*pages->bridged, "window.count = 0; window.target = " + std::to_string(changing) +
                                             "; window.chrome.webview.postMessage('done')");
        pushed += changing;
        pages->done = false;
        begin = Clock::now();
        for (const ParamID id : ids) controller->setParamNormalized(id, value);
        if (!pages->pages.runUntil([&] { return pages->done; }, 60000))
            std::fprintf(stderr, "pushes did not all arrive\n");
        bridged += std::chrono::duration<double>(Clock::now() - begin).count();
    }
    state.counters["bare_us_per_change"] = bare / (static_cast<double>(state.iterations()) * kChanges) * 1e6;
    state.counters["bridge_us_per_change"] = bridged / pushed * 1e6;
    state.counters["changes_per_load"] = pushed / static_cast<double>(state.iterations());
    state.counters["ratio"] = (bridged / pushed) / (bare / (static_cast<double>(state.iterations()) * kChanges));
    controller->terminate();
}
BENCHMARK(BM_SubscribedChanges)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace CorvaneEQ
