#include "webview/parameter_dependencies_proxy.h"

#include "public.sdk/source/vst/vstparameters.h"
#include "webview/parameter_json.h"
#include "webview/webview.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::webhost {

namespace {
void pushTo(Webview& webview, Parameter& parameter) {
    webview.EvalJS("notifyParameterChange(" + ParameterToJson(parameter).dump() + ");", nullptr);
}
}  // namespace

void ParameterDependenciesProxy::setWebview(Webview* webview) {
    std::lock_guard lock(mutex_);
    webview_ = webview;
    ++attachment_;
}

Webview* ParameterDependenciesProxy::webview() const {
    std::lock_guard lock(mutex_);
    return webview_;
}

void PLUGIN_API ParameterDependenciesProxy::update(FUnknown* changedUnknown, int32 message) {
    try {
        if (message != IDependent::kChanged) return;
        Parameter* parameter = FCast<Parameter>(changedUnknown);
        if (parameter == nullptr) return;
        if (uiThread_.isCurrentThread()) {
            if (Webview* target = webview()) pushTo(*target, *parameter);
            return;
        }
        // Held across Dispatch: the UI thread cannot detach, and so destroy,
        // the web view while this thread still hands it the closure.
        std::lock_guard lock(mutex_);
        if (webview_ == nullptr) return;
        Webview* target = webview_;
        target->Dispatch([self = IPtr<ParameterDependenciesProxy>(this), changed = IPtr<Parameter>(parameter), target,
                          attachment = attachment_] { self->deliver(*changed, target, attachment); });
    } catch (...) {
        // A push that cannot be made is lost; the parameter change stands.
    }
}

void ParameterDependenciesProxy::deliver(Parameter& parameter, Webview* target, std::uint64_t attachment) {
    try {
        {
            std::lock_guard lock(mutex_);
            if (webview_ != target || attachment_ != attachment) return;
        }
        pushTo(*target, parameter);
    } catch (...) {
    }
}

}  // namespace CorvaneEQ::webhost
