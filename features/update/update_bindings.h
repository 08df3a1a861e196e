#pragma once

#include <nlohmann/json.hpp>

#include "features/update/update_service.h"
#include "webview/bindings.h"

namespace CorvaneEQ {

// The feature's four page functions, on the host's UI thread. Each takes
// the call's params array and answers the state object
// (updateStateJson); none fails: arguments that do not fit leave
// everything unchanged. Binding them to an editor first starts the day's
// check (startUpdateCheck), so every opening of an editor may start it.
class UpdateBindings final : public webhost::Bindings {
public:
    explicit UpdateBindings(UpdateService& service) : service_(&service) {}

    // Starts the day's check, then binds "eqUpdateGetState",
    // "eqUpdateSetEnabled", "eqUpdateRemindLater", "eqUpdateSkipVersion".
    void Bind(webhost::Webview* webview) override;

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
