#include "webview/webview_plugin_view.h"

#include <cstring>

#include "platform/run_loop_timer.h"
#include "webview/bindings.h"
#include "webview/host_call.h"

namespace CorvaneEQ::webhost {

using platform::window::kNoWindow;
using platform::window::WindowId;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::tresult;

WebviewPluginView::WebviewPluginView(Steinberg::Vst::EditController* controller, const char* title,
                                     std::vector<Bindings*> bindings, Steinberg::ViewRect* rect, std::string url,
                                     ViewServicesFactory services)
    : EditorView(controller, rect),
      title_(title),
      bindings_(std::move(bindings)),
      url_(std::move(url)),
      makeServices_(std::move(services)) {}

WebviewPluginView::~WebviewPluginView() {
    // The page's pushes stop before the browser they reach goes; the base
    // destructor tells the controller only once it is gone.
    if (controller != nullptr) controller->editorRemoved(this);
    withdrawTimerSource();
    endBrowser();
    plugFrame = nullptr;
}

tresult PLUGIN_API WebviewPluginView::isPlatformTypeSupported(Steinberg::FIDString type) {
    return type != nullptr && std::strcmp(type, Steinberg::kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue
                                                                                               : kResultFalse;
}

tresult PLUGIN_API WebviewPluginView::attached(void* parent, Steinberg::FIDString type) {
    // Anything but an X11 window id would be used as one.
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    return hostCall([&] { return EditorView::attached(parent, type); });
}

tresult PLUGIN_API WebviewPluginView::removed() {
    return hostCall([&] { return EditorView::removed(); });
}

void WebviewPluginView::attachedToParent() {
    if (!browser_) {
        services_ = makeServices_ ? makeServices_(frame_.get()) : std::nullopt;
        if (services_) {
            auto& windows = *services_->windows;
            // Without a display there is no host window to embed in; the
            // browser then runs on a window of the headless desktop.
            auto parent = static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(systemWindow));
            if (!windows.isWindow(parent)) parent = kNoWindow;
            double scale = 1.0;
            {
                const std::lock_guard lock(mutex_);
                scale = contentScale_;
            }
            // The scale goes in at the start: an embedded browser keeps it.
            auto browser = CreateBrowser(
                windows, *services_->loop, *services_->engine, parent, false,
                [this](Webview* webview) { onBrowserReady(webview); }, scale);
            const std::lock_guard lock(mutex_);
            browser_ = std::move(browser);
            if (browser_) browser_->SetContentScale(contentScale_);
        }
    }
    offerTimerSource();
    EditorView::attachedToParent();
}

void WebviewPluginView::offerTimerSource() {
    if (!timerSourceHook_ || timerSource_) return;
    try {
        auto source = std::make_shared<platform::RunLoopTimerSource>(frame_.get());
        if (!source->hasRunLoop()) return;
        timerSource_ = source;
        timerSourceHook_(nullptr, std::move(source));
    } catch (...) {
        // Without a source, only the page's own calls drive its timers.
        timerSource_.reset();
    }
}

void WebviewPluginView::withdrawTimerSource() {
    if (!timerSource_) return;
    // Timers started on it keep running: each holds the loop it runs on.
    if (timerSourceHook_) timerSourceHook_(timerSource_.get(), nullptr);
    timerSource_.reset();
}

void WebviewPluginView::onBrowserReady(Webview* webview) {
    for (Bindings* bindings : bindings_) bindings->Bind(webview);
    webview->SetTitle(title_ != nullptr ? title_ : "");
    webview->SetSize(rect.getWidth(), rect.getHeight(), SizeHint::fixed);
    webview->Navigate(!url_.empty() ? url_ : webview->GetContentRoot() + "/index.html");
}

void WebviewPluginView::removedFromParent() {
    // The controller stops the pushes first: the browser ends with its
    // window. A view attached again starts afresh.
    EditorView::removedFromParent();
    withdrawTimerSource();
    if (browser_) browser_->Terminate();
    endBrowser();
}

void WebviewPluginView::endBrowser() {
    std::unique_ptr<ChromiumBrowser> browser;
    {
        const std::lock_guard lock(mutex_);
        browser = std::move(browser_);
    }
    browser.reset();
    services_.reset();
}

tresult PLUGIN_API WebviewPluginView::onSize(Steinberg::ViewRect* newSize) {
    if (newSize == nullptr) return Steinberg::kInvalidArgument;
    return hostCall([&] {
        {
            const std::lock_guard lock(mutex_);
            if (browser_) browser_->SetSize(newSize->getWidth(), newSize->getHeight(), SizeHint::none);
        }
        EditorView::onSize(newSize);
        return kResultOk;
    });
}

tresult PLUGIN_API WebviewPluginView::onFocus(Steinberg::TBool state) {
    return hostCall([&] {
        if (browser_) browser_->SetVisible(state != 0);
        return kResultOk;
    });
}

tresult PLUGIN_API WebviewPluginView::setFrame(Steinberg::IPlugFrame* frame) {
    frame_ = frame;
    plugFrame = frame;
    return kResultOk;
}

tresult PLUGIN_API WebviewPluginView::setContentScaleFactor(ScaleFactor factor) {
    return hostCall([&] {
        SetContentScale(factor);
        return kResultTrue;
    });
}

void WebviewPluginView::SetContentScale(double scale) {
    if (!(scale > 0)) return;
    const std::lock_guard lock(mutex_);
    contentScale_ = scale;
    if (browser_) browser_->SetContentScale(scale);
}

}  // namespace CorvaneEQ::webhost
