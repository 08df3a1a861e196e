/*
 * Gives feature parts a narrow way into the controller, forwarding to the one it holds by
 * reference. It keeps no other state, so it must not outlive that controller.
 */
#pragma once

#include <cstdint>

#include "feature/controller_services.h"
#include "plugin/controller.h"

namespace CorvaneEQ {

// What the controller offers its feature parts.
class CorvaneEQController::FeatureServices final : public EqControllerServices {
public:
    explicit FeatureServices(CorvaneEQController& controller) : controller_(controller) {}

    double paramNormalized(std::uint32_t id) override;
    // Without a component handler the value is still set, but no edit gesture is reported.
    void editParam(std::uint32_t id, double normalized) override;
    std::uint64_t instanceId() const override;
    Steinberg::Vst::IMessage* allocateMessage() override;
    bool sendMessage(Steinberg::Vst::IMessage* message) override;
    CorvaneEQController* controller() override { return &controller_; }
    platform::UiTimerSource* uiTimerSource() override { return controller_.uiTimerSource(); }

private:
    CorvaneEQController& controller_;
};

}  // namespace CorvaneEQ
