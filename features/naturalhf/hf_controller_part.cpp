/*
 * Takes the processor's sample rate from a message, keeps it in the process-wide map under the
 * controller's address, and hands it to the page on request. notify writes the entry and
 * naturalHfInfo reads it back, so the page function needs no link to this part.
 */
#include "features/naturalhf/hf_controller_part.h"

#include <cstring>

#include "feature/controller_services.h"
#include "features/naturalhf/hf_message.h"
#include "features/naturalhf/hf_sample_rate_map.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "webview/webview.h"

namespace CorvaneEQ {

void HfBindings::Bind(webhost::Webview* webview) {
    static constexpr webhost::PageMethod<HfBindings> kFunctions[] = {{"naturalHfInfo", &HfBindings::naturalHfInfo}};
    webhost::bindPageMethods(webview, this, kFunctions);
}

nlohmann::json HfBindings::naturalHfInfo(const nlohmann::json&) {
    return nlohmann::json{{"sampleRate", hfSampleRateOf(controller_)}};
}

HfControllerPart::HfControllerPart(EqControllerServices& services)
    : controller_(services.controller()), bindings_(controller_) {
    // Overwrites as well as inserts, so a rate stored earlier under the same address cannot show
    // up for this controller.
    HfSampleRateMap::instance().set(controller_, 0.0);
}

HfControllerPart::~HfControllerPart() { HfSampleRateMap::instance().erase(controller_); }

void HfControllerPart::terminate() { HfSampleRateMap::instance().erase(controller_); }

bool HfControllerPart::notify(Steinberg::Vst::IMessage* message) {
    if (message == nullptr) return false;
    const char* id = message->getMessageID();
    if (id == nullptr || std::strcmp(id, kHfSampleRateMessage) != 0) return false;
    Steinberg::Vst::IAttributeList* attributes = message->getAttributes();
    double rate = 0.0;
    // The comparison is also false for NaN, so such a message leaves the previous rate in place.
    if (attributes != nullptr && attributes->getFloat(kHfSampleRateAttribute, rate) == Steinberg::kResultOk &&
        rate > 0.0)
        HfSampleRateMap::instance().set(controller_, rate);
    return true;
}

}  // namespace CorvaneEQ
