/*
 * Switches the path's bands between matched and standard design, and reports the sample rate to
 * the controller on prepare and on activation. The two jobs share only the services pointer.
 */
#include "features/naturalhf/hf_processor_part.h"

#include "engine/band_engine.h"
#include "feature/processor_services.h"
#include "features/naturalhf/hf_message.h"
#include "params/value_mapping.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace CorvaneEQ {

void HfProcessorPart::prepare(double sampleRate, std::int32_t) { sendSampleRate(sampleRate); }

void HfProcessorPart::setActive(bool state) {
    if (state) sendSampleRate(services_->sampleRate());
}

void HfProcessorPart::parameterChanged(std::uint32_t id, float normalized) {
    if (id != kHfAccuracyId) return;
    const bool on = mapping::toggleOn(normalized);
    // Repeated values that give the same toggle state stop here and cost no redesign. Without
    // known_, a first value of off would equal the initial applied_ and be dropped.
    if (known_ && on == applied_) return;
    applied_ = on;
    known_ = true;
    // The flag alone leaves the matched records empty until the bands are
    // designed again: both happen here, in one step.
    if (EqBandEngine* engine = services_->bandEngine()) engine->setMatched(on);
    services_->reapplyBands();
}

void HfProcessorPart::sendSampleRate(double sampleRate) {
    Steinberg::Vst::IMessage* message = services_->allocateMessage();
    if (message == nullptr) return;
    message->setMessageID(kHfSampleRateMessage);
    if (Steinberg::Vst::IAttributeList* attributes = message->getAttributes())
        attributes->setFloat(kHfSampleRateAttribute, sampleRate);
    services_->sendMessage(message);
    // Gives up this part's reference after sending; the early return above has no message to
    // release.
    message->release();
}

}  // namespace CorvaneEQ
