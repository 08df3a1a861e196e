#include "features/update/update_bindings.h"

#include "features/update/page_args.h"
#include "features/update/update_state.h"

namespace CorvaneEQ {

nlohmann::json UpdateBindings::eqUpdateGetState(const nlohmann::json&) {
    return updateStateJson(updateStateSnapshot(*service_));
}

nlohmann::json UpdateBindings::eqUpdateSetEnabled(const nlohmann::json& params) {
    const std::optional<bool> enabled = pageBoolArg(params, 0);
    if (!enabled) return updateStateJson(updateStateSnapshot(*service_));
    return updateStateJson(setUpdateEnabled(*enabled, *service_));
}

nlohmann::json UpdateBindings::eqUpdateRemindLater(const nlohmann::json&) {
    return updateStateJson(remindLater(*service_));
}

nlohmann::json UpdateBindings::eqUpdateSkipVersion(const nlohmann::json&) {
    return updateStateJson(skipVersion(*service_));
}

}  // namespace CorvaneEQ
