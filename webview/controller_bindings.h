#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/source/fobject.h"
#include "platform/thread_checker.h"
#include "webview/bindings.h"
#include "webview/parameter_dependencies_proxy.h"

namespace CorvaneEQ {
class CorvaneEQController;
}

namespace CorvaneEQ::webhost {

// The edit controller's parameters as page functions, named after the VST3
// calls they wrap, and the pushes of subscribed parameters into the page.
// Made by the controller at its first editor request and bound to every
// editor's web view; subscriptions outlive the page that made them, so a
// reopened page hears of them from its first moment. UI thread.
class WebviewControllerBindings final : public Bindings {
public:
    explicit WebviewControllerBindings(CorvaneEQController& controller);
    ~WebviewControllerBindings();

    void Bind(Webview* webview) override;
    // Pushes stop until the next Bind; the controller calls it when its
    // editor view goes.
    void DetachWebview();
    // Every subscription ends. The controller calls it when it terminates,
    // before its parameters go.
    void UnsubscribeAll();

private:
    using PageFunction = std::function<Json(Webview*, const Json& params)>;

    ParameterDependenciesProxy& proxy();

    Json getParameterObject(const Json& params);
    Json getParameterObjects(const Json& params);
    Json subscribeParameter(const Json& params);
    Json sendMessage(const Json& params);

    const platform::ThreadChecker thread_;
    std::vector<std::pair<std::string, PageFunction>> functions_;
    Steinberg::IPtr<ParameterDependenciesProxy> proxy_;
    // Without duplicates, in subscription order: each parameter pushes once
    // per change however often pages subscribe it.
    std::vector<std::uint32_t> subscribed_;
    CorvaneEQController* controller_;
};

}  // namespace CorvaneEQ::webhost
