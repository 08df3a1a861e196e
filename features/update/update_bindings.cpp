/*
 * Answers the page's update calls: a handler passes its change, if it has one, to the service and
 * returns the state as JSON, so one call both acts and reports.
 */
#include "features/update/update_bindings.h"

#include <utility>

#include "features/update/page_args.h"
#include "features/update/update_state.h"
#include "webview/webview.h"

namespace CorvaneEQ {

nlohmann::json UpdateBindings::eqUpdateGetState(const nlohmann::json&) {
    return updateStateJson(updateStateSnapshot(*service_));
}

nlohmann::json UpdateBindings::eqUpdateSetEnabled(const nlohmann::json& params) {
    const std::optional<bool> enabled = pageBoolArg(params, 0);
    // An unfit argument, such as the text "true" or an empty array, gets the same reply as
    // eqUpdateGetState.
    if (!enabled) return updateStateJson(updateStateSnapshot(*service_));
    return updateStateJson(setUpdateEnabled(*enabled, *service_));
}

nlohmann::json UpdateBindings::eqUpdateRemindLater(const nlohmann::json&) {
    return updateStateJson(remindLater(*service_));
}

nlohmann::json UpdateBindings::eqUpdateSkipVersion(const nlohmann::json&) {
    return updateStateJson(skipVersion(*service_));
}

void UpdateBindings::Bind(webhost::Webview* webview) {
    // Comes before the binding, so the page's first call can already find the service in Checking,
    // or in Done with the cached answer.
    service_->startUpdateCheck();
    static constexpr webhost::PageMethod<UpdateBindings> kFunctions[] = {
        {"eqUpdateGetState", &UpdateBindings::eqUpdateGetState},
        {"eqUpdateSetEnabled", &UpdateBindings::eqUpdateSetEnabled},
        {"eqUpdateRemindLater", &UpdateBindings::eqUpdateRemindLater},
        {"eqUpdateSkipVersion", &UpdateBindings::eqUpdateSkipVersion},
    };
    webhost::bindPageMethods(webview, this, kFunctions);
}

}  // namespace CorvaneEQ
