#pragma once

#include <nlohmann/json.hpp>

#include "feature/controller_feature.h"
#include "webview/bindings.h"

namespace CorvaneEQ {

class CorvaneEQController;
class EqControllerServices;

// The feature's page function, on the user-interface thread.
class HfBindings final : public webhost::Bindings {
public:
    explicit HfBindings(const CorvaneEQController* controller) : controller_(controller) {}

    // "naturalHfInfo".
    void Bind(webhost::Webview* webview) override;

    // "naturalHfInfo" (arguments ignored): {"sampleRate": the rate the
    // controller's processor last reported}, 0.0 before any.
    nlohmann::json naturalHfInfo(const nlohmann::json& params);

private:
    const CorvaneEQController* controller_;
};

// Keeps the controller's entry in the HF sample-rate map from construction
// to terminate, filled from the processor's messages.
class HfControllerPart final : public EqControllerFeature {
public:
    explicit HfControllerPart(EqControllerServices& services);
    ~HfControllerPart() override;

    void terminate() override;
    // Answers the rate message (true), also one without a usable positive
    // rate, which changes nothing.
    bool notify(Steinberg::Vst::IMessage* message) override;

    webhost::Bindings* bindings() override { return &bindings_; }
    HfBindings& hfBindings() { return bindings_; }

private:
    const CorvaneEQController* controller_;
    HfBindings bindings_;
};

}  // namespace CorvaneEQ
