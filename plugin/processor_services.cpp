#include "plugin/processor_services.h"

#include "pluginterfaces/vst/ivstmessage.h"

namespace CorvaneEQ {

float CorvaneEQProcessor::FeatureServices::paramValue(std::uint32_t id) const {
    return processor_.valueTable_.get(id);
}

double CorvaneEQProcessor::FeatureServices::sampleRate() const { return processor_.sampleRate_; }

std::uint64_t CorvaneEQProcessor::FeatureServices::instanceId() const { return processor_.instanceId_; }

EqSpectralStage* CorvaneEQProcessor::FeatureServices::spectralStage() { return nullptr; }

EqBandEngine* CorvaneEQProcessor::FeatureServices::bandEngine() { return &processor_.bandEngine_; }

void CorvaneEQProcessor::FeatureServices::reapplyBands() { processor_.reapplyBands(0); }

EqInstanceTaps* CorvaneEQProcessor::FeatureServices::instanceTaps() { return processor_.taps_.get(); }

Steinberg::Vst::IMessage* CorvaneEQProcessor::FeatureServices::allocateMessage() {
    return processor_.allocateMessage();
}

bool CorvaneEQProcessor::FeatureServices::sendMessage(Steinberg::Vst::IMessage* message) {
    return message != nullptr && processor_.AudioEffect::sendMessage(message) == Steinberg::kResultOk;
}

bool CorvaneEQProcessor::FeatureServices::isSurround() const { return false; }

std::int32_t CorvaneEQProcessor::FeatureServices::channelCount() const { return 2; }

}  // namespace CorvaneEQ
