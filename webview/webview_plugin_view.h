#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui_timer.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "webview/chromium_browser.h"
#include "webview/view_services.h"

namespace CorvaneEQ::webhost {

class Bindings;

// The plug-in view that shows the editor page. Attached to a host window,
// it makes the browser inside it; once the browser is ready it binds every
// page function, sets title and size and loads the page. It forwards the
// host's size, focus and content scale to the browser. Host UI thread.
//
// The host's window must be an X11 window: any other handle would be taken
// for one. A view removed from its window ends its browser; attached again,
// it makes a new one.
class WebviewPluginView : public Steinberg::Vst::EditorView, public Steinberg::IPlugViewContentScaleSupport {
public:
    // `title` is the controller's and is not copied; `bindings` in binding
    // order, not owned. An empty `url` loads index.html of the content root.
    WebviewPluginView(Steinberg::Vst::EditController* controller, const char* title, std::vector<Bindings*> bindings,
                      Steinberg::ViewRect* rect, std::string url = {}, ViewServicesFactory services = makeViewServices);
    ~WebviewPluginView() override;

    // CPluginView
    void attachedToParent() override;
    void removedFromParent() override;

    // IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultFalse; }

    // IPlugViewContentScaleSupport
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // Ignored unless scale > 0; the browser made at the next attach starts
    // with it.
    void SetContentScale(double scale);

    // Told of the UI timer source the view makes over its plug frame's run
    // loop: (null, source) when it attaches to a frame that offers a run
    // loop, (that source, null) when it is removed or destroyed. The first
    // argument lets the receiver keep a source another view set since.
    using TimerSourceHook =
        std::function<void(platform::UiTimerSource* going, std::shared_ptr<platform::UiTimerSource> coming)>;
    void setTimerSourceHook(TimerSourceHook hook) { timerSourceHook_ = std::move(hook); }

    // The browser of the current attach; null before the attach, after the
    // removal, and when it could not be made.
    ChromiumBrowser* browser() const { return browser_.get(); }
    // The windows of the current attach; null when there is none.
    platform::window::WindowSystem* windows() const { return services_ ? services_->windows.get() : nullptr; }
    platform::browser::BrowserEngine* engine() const { return services_ ? services_->engine.get() : nullptr; }

    OBJ_METHODS(WebviewPluginView, EditorView)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::IPlugViewContentScaleSupport)
    END_DEFINE_INTERFACES(EditorView)
    REFCOUNT_METHODS(EditorView)

private:
    void onBrowserReady(Webview* webview);
    void endBrowser();
    void offerTimerSource();
    void withdrawTimerSource();

    std::mutex mutex_;  // guards browser_ and contentScale_ where the host may race
    const char* title_;
    std::vector<Bindings*> bindings_;
    std::string url_;
    ViewServicesFactory makeServices_;
    double contentScale_ = 1.0;
    Steinberg::IPtr<Steinberg::IPlugFrame> frame_;
    TimerSourceHook timerSourceHook_;
    std::shared_ptr<platform::UiTimerSource> timerSource_;  // of the current attach
    // Declared before the browser, which runs on them and goes first.
    std::optional<ViewServices> services_;
    std::unique_ptr<ChromiumBrowser> browser_;
};

}  // namespace CorvaneEQ::webhost
