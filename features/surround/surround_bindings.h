#pragma once

#include <nlohmann/json.hpp>

#include "webview/bindings.h"

namespace CorvaneEQ {

namespace Surround {
class ControllerPart;
}

// The surround page function, on the user-interface thread.
class SurroundBindings final : public webhost::Bindings {
public:
    explicit SurroundBindings(const Surround::ControllerPart* part) : part_(part) {}

    // "surroundGetLayout".
    void Bind(webhost::Webview* webview) override;

    // Arguments ignored: {"channels", "name", "mono", "multichannel",
    // "speakers" (one per channel), "targets" (the 24 texts), "available"
    // (per target, whether the layout has something for it to act on; all
    // false with two channels or fewer)}.
    nlohmann::json surroundGetLayout(const nlohmann::json& params);

private:
    const Surround::ControllerPart* part_;
};

}  // namespace CorvaneEQ
