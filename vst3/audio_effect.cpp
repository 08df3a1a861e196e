/*
 * Keeps the declared buses in the component's lists and answers the host's questions about them
 * with plain defaults. The add functions fill the lists, and the arrangement calls then look buses
 * up by index. Setup is stored only once the sample size is accepted, while the processing calls
 * succeed without doing any work, so a subclass supplies the sound.
 */
#include "vst3/audio_effect.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::vst3 {

// Gives subclasses usable values before the host's first setup. The sample size matches the one
// `canProcessSampleSize` accepts.
AudioEffect::AudioEffect() {
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.sampleRate = 44100.0;
}

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType busType, int32 flags) {
    auto* bus = new AudioBus(name, busType, flags, arrangement);
    // `owned` takes over the reference that `new` created, so the list holds the bus and the
    // returned pointer is only borrowed.
    audioInputs.emplace_back(owned(bus));
    return bus;
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType busType, int32 flags) {
    auto* bus = new AudioBus(name, busType, flags, arrangement);
    audioOutputs.emplace_back(owned(bus));
    return bus;
}

EventBus* AudioEffect::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    auto* bus = new EventBus(name, busType, flags, channels);
    eventInputs.emplace_back(owned(bus));
    return bus;
}

EventBus* AudioEffect::addEventOutput(const TChar* name, int32 channels, BusType busType, int32 flags) {
    auto* bus = new EventBus(name, busType, flags, channels);
    eventOutputs.emplace_back(owned(bus));
    return bus;
}

namespace {
// An index outside the list gives null, and so does a bus of another type, because FCast checks
// the class.
AudioBus* audioBusAt(BusList& list, int32 index) {
    if (index < 0 || index >= static_cast<int32>(list.size())) return nullptr;
    return FCast<AudioBus>(list[static_cast<std::size_t>(index)].get());
}
}  // namespace

AudioBus* AudioEffect::getAudioInput(int32 index) { return audioBusAt(audioInputs, index); }

AudioBus* AudioEffect::getAudioOutput(int32 index) { return audioBusAt(audioOutputs, index); }

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns < 0 || numOuts < 0) return kInvalidArgument;
    // Everything is checked before anything is stored, so a refused call leaves the buses
    // unchanged. With one input declared, numIns of 2 gives kResultFalse.
    if (numIns != static_cast<int32>(audioInputs.size()) || numOuts != static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)) return kInvalidArgument;
    // The counts matched above, so each index lies inside its list.
    for (int32 i = 0; i < numIns; ++i) getAudioInput(i)->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i) getAudioOutput(i)->setArrangement(outputs[i]);
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arrangement) {
    // A direction other than kInput is read as output.
    AudioBus* bus = dir == kInput ? getAudioInput(index) : getAudioOutput(index);
    if (bus == nullptr) return kInvalidArgument;
    arrangement = bus->getArrangement();
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API AudioEffect::getLatencySamples() { return 0; }

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup) {
    // The call is virtual, so a subclass that accepts more sample sizes widens this check too. A
    // refusal keeps the previous setup.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::setProcessing(TBool) { return kResultOk; }

tresult PLUGIN_API AudioEffect::process(ProcessData&) { return kResultOk; }

uint32 PLUGIN_API AudioEffect::getTailSamples() { return kNoTail; }

uint32 PLUGIN_API AudioEffect::getProcessContextRequirements() { return processContextRequirements; }

}  // namespace CorvaneEQ::vst3
