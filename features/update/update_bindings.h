#pragma once

#include <nlohmann/json.hpp>

#include "features/update/update_service.h"

namespace CorvaneEQ {

// The feature's four page functions, on the host's UI thread. Each takes
// the call's params array and answers the state object
// (updateStateJson); none fails: arguments that do not fit leave
// everything unchanged. Binding them to an editor first starts the day's
// check (startUpdateCheck), so every opening of an editor may start it.
class UpdateBindings {
public:
    explicit UpdateBindings(UpdateService& service) : service_(&service) {}

    // "eqUpdateGetState": no arguments.
    nlohmann::json eqUpdateGetState(const nlohmann::json& params);
    // "eqUpdateSetEnabled": [boolean]; anything else changes nothing.
    nlohmann::json eqUpdateSetEnabled(const nlohmann::json& params);
    // "eqUpdateRemindLater": no arguments; the notice waits a day.
    nlohmann::json eqUpdateRemindLater(const nlohmann::json& params);
    // "eqUpdateSkipVersion": no arguments; skips the known release.
    nlohmann::json eqUpdateSkipVersion(const nlohmann::json& params);

private:
    UpdateService* service_;
};

}  // namespace CorvaneEQ
