#pragma once

#include <cstdint>
#include <mutex>

#include "base/source/fobject.h"
#include "platform/thread_checker.h"

namespace Steinberg::Vst {
class Parameter;
}

namespace CorvaneEQ::webhost {

class Webview;

// The dependent that the parameter functions register with every subscribed
// parameter: each change of such a parameter's value becomes one call of the
// page's notifyParameterChange with the parameter's JSON.
//
// A change on the bindings' own thread (host edits, state loads, the page's
// own calls) is pushed at once, inside the change. A change on any other
// thread cannot touch the browser, which lives on that thread: it goes
// through the web view's Dispatch, its JSON is built when it is delivered,
// and it is dropped when the web view was detached or replaced meanwhile.
//
// Whoever destroys an attached web view detaches it first.
class ParameterDependenciesProxy final : public Steinberg::FObject {
public:
    explicit ParameterDependenciesProxy(platform::ThreadChecker uiThread) : uiThread_(uiThread) {}

    // The web view pushes go to; null stops them. UI thread.
    void setWebview(Webview* webview);
    Webview* webview() const;

    // From the SDK's update handler, on the thread that changed the
    // parameter. Never throws: the handler would leave its update stack
    // unpopped.
    void PLUGIN_API update(Steinberg::FUnknown* changedUnknown, Steinberg::int32 message) SMTG_OVERRIDE;

    OBJ_METHODS(ParameterDependenciesProxy, Steinberg::FObject)

private:
    // Delivery of a change that arrived on another thread; UI thread.
    void deliver(Steinberg::Vst::Parameter& parameter, Webview* target, std::uint64_t attachment);

    const platform::ThreadChecker uiThread_;
    // Guards webview_ and attachment_ against a push from another thread.
    // Recursive, because a web view may run a dispatched closure at once.
    mutable std::recursive_mutex mutex_;
    Webview* webview_ = nullptr;
    // Rises at every setWebview, so a delivery can tell that the web view
    // it was meant for is still the attached one, also when a new web view
    // reuses the old one's address.
    std::uint64_t attachment_ = 0;
};

}  // namespace CorvaneEQ::webhost
