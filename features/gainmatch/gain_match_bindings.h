#pragma once

#include <nlohmann/json.hpp>

#include "webview/bindings.h"

// Gain match's page functions. Each takes the call's argument array and
// answers its result; neither fails.
namespace CorvaneEQ {

class EqControllerServices;

class GainMatchBindings final : public webhost::Bindings {
public:
    explicit GainMatchBindings(EqControllerServices& services) : services_(services) {}

    // "gmGetStatus", "gmRequestFastAdapt".
    void Bind(webhost::Webview* webview) override;

    // [id]: that processor's status (any instance of the process); no id,
    // or one that is not a number above 0: this controller's processor.
    // Keeps the processor measuring for another 3 s.
    nlohmann::json gmGetStatus(const nlohmann::json& params);
    // True when this controller's processor has a status to adapt.
    nlohmann::json gmRequestFastAdapt(const nlohmann::json& params);

private:
    EqControllerServices& services_;
};

}  // namespace CorvaneEQ
