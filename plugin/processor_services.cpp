/*
 * Gives feature parts their access to the processor, through one set of services for the main path
 * and one for each further lane. Both forward to the same processor, so sample rate and instance
 * taps are shared. Parameter values, engines and band reapplication are bound to a lane: the main
 * path is lane 0, and the others pass their own laneIndex_. The pointers handed out stay owned by
 * the processor or the lane.
 */
#include "plugin/processor_services.h"

#include "plugin/surround_lane.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace CorvaneEQ {

float CorvaneEQProcessor::FeatureServices::paramValue(std::uint32_t id) const {
    return processor_.laneParamValue(0, id);
}

double CorvaneEQProcessor::FeatureServices::sampleRate() const { return processor_.sampleRate_; }

std::uint64_t CorvaneEQProcessor::FeatureServices::instanceId() const { return processor_.instanceId_; }

EqSpectralStage* CorvaneEQProcessor::FeatureServices::spectralStage() { return &processor_.engines_.spectral; }

EqBandEngine* CorvaneEQProcessor::FeatureServices::bandEngine() { return &processor_.engines_.bands; }

void CorvaneEQProcessor::FeatureServices::reapplyBands() { processor_.reapplyBands(0); }

EqInstanceTaps* CorvaneEQProcessor::FeatureServices::instanceTaps() { return processor_.taps_.get(); }

Steinberg::Vst::IMessage* CorvaneEQProcessor::FeatureServices::allocateMessage() {
    return processor_.allocateMessage();
}

// A null message counts as a failed send, so the result of allocateMessage can be passed on
// unchecked. The message is not released here; that remains with the caller.
bool CorvaneEQProcessor::FeatureServices::sendMessage(Steinberg::Vst::IMessage* message) {
    return message != nullptr && processor_.AudioEffect::sendMessage(message) == Steinberg::kResultOk;
}

bool CorvaneEQProcessor::FeatureServices::isSurround() const { return processor_.plan_.channelCount > 2; }

// Parts work on one channel or a pair, so a six-channel surround layout also reports 2; isSurround
// tells it from stereo.
std::int32_t CorvaneEQProcessor::FeatureServices::channelCount() const {
    return processor_.plan_.channelCount == 1 ? 1 : 2;
}

float CorvaneEQProcessor::LaneServices::paramValue(std::uint32_t id) const {
    return processor_.laneParamValue(laneIndex_, id);
}

double CorvaneEQProcessor::LaneServices::sampleRate() const { return processor_.sampleRate_; }

EqSpectralStage* CorvaneEQProcessor::LaneServices::spectralStage() { return &lane_.engines().spectral; }

EqBandEngine* CorvaneEQProcessor::LaneServices::bandEngine() { return &lane_.engines().bands; }

void CorvaneEQProcessor::LaneServices::reapplyBands() { processor_.reapplyBands(laneIndex_); }

EqInstanceTaps* CorvaneEQProcessor::LaneServices::instanceTaps() { return processor_.taps_.get(); }

// The search runs in the main path's host, not the lane's own, so a lane part can reach its
// main-path twin.
EqProcessorFeature* CorvaneEQProcessor::LaneServices::findProcessorPart(const char* name) const {
    return processor_.featureHost_.findProcessorPart(name);
}

}  // namespace CorvaneEQ
