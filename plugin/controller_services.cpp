#include "plugin/controller_services.h"

#include <cmath>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {

double CorvaneEQController::FeatureServices::paramNormalized(std::uint32_t id) {
    return controller_.getParamNormalized(id);
}

void CorvaneEQController::FeatureServices::editParam(std::uint32_t id, double normalized) {
    // The controller refuses such a value; the host must not record it.
    if (!std::isfinite(normalized)) return;
    controller_.setParamNormalized(id, normalized);
    // A complete gesture, so that the host records the change as one edit.
    if (controller_.getComponentHandler() == nullptr) return;
    controller_.beginEdit(id);
    controller_.performEdit(id, normalized);
    controller_.endEdit(id);
}

std::uint64_t CorvaneEQController::FeatureServices::instanceId() const { return controller_.instanceId(); }

IMessage* CorvaneEQController::FeatureServices::allocateMessage() { return controller_.allocateMessage(); }

bool CorvaneEQController::FeatureServices::sendMessage(IMessage* message) {
    return message != nullptr && controller_.sendMessage(message) == kResultOk;
}

}  // namespace CorvaneEQ
