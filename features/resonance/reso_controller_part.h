#pragma once

#include <nlohmann/json.hpp>

#include "feature/controller_feature.h"
#include "webview/bindings.h"

namespace CorvaneEQ {
class EqControllerServices;
}

namespace CorvaneEQ::Reso {

class ControllerPart;

// The feature's page function, on the user-interface thread.
class ResoBindings final : public webhost::Bindings {
public:
    explicit ResoBindings(const ControllerPart& part) : part_(&part) {}

    // "resoGetReduction".
    void Bind(webhost::Webview* webview) override;

    // "resoGetReduction" (params: an optional instance id; a first
    // argument that is not a positive number asks for the own instance):
    // {"available": false} without a meter for that id, otherwise
    // "available", "active", "sampleRate", "fftSize" 1024 and "db", the 513
    // reductions to a hundredth of a dB while active, empty while not.
    nlohmann::json resoGetReduction(const nlohmann::json& params);

private:
    const ControllerPart* part_;
};

// The controller side: no state, no messages; only the page function.
class ControllerPart final : public EqControllerFeature {
public:
    explicit ControllerPart(EqControllerServices& services) : services_(&services), bindings_(*this) {}

    // The processor's id from "CorvaneEQ.InstanceId"; 0 until it arrives.
    std::uint64_t instanceId() const;
    webhost::Bindings* bindings() override { return &bindings_; }
    ResoBindings& resoBindings() { return bindings_; }

private:
    EqControllerServices* services_;
    ResoBindings bindings_;
};

}  // namespace CorvaneEQ::Reso
