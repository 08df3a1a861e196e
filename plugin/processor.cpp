#include "plugin/processor.h"

#include <cstdio>
#include <cstring>

#include "plugin/plugin_ids.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "vst3/string_convert.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {

namespace {
constexpr int kSidechainCount = 8;
}  // namespace

CorvaneEQProcessor::CorvaneEQProcessor() { setControllerClass(kControllerClassId); }

tresult PLUGIN_API CorvaneEQProcessor::initialize(FUnknown* context) {
    if (AudioEffect::initialize(context) != kResultOk) return kResultFalse;

    addAudioInput(u"Stereo In", SpeakerArr::kStereo);
    addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
    for (int n = 1; n <= kSidechainCount; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Sidechain %d", n);
        addAudioInput(vst3::utf8ToUtf16(name).c_str(), SpeakerArr::kStereo, kAux, 0);
    }
    addEventInput(u"MIDI In", 16);

    // The table's ids are fixed from here on.
    try {
        valueTable_.reset(valueTableIds(featureHost_.registry()));
        setDefaultParameters(valueTable_, featureHost_);
    } catch (...) {
        return kResultFalse;
    }
    return kResultOk;
}

tresult PLUGIN_API CorvaneEQProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                          SpeakerArrangement* outputs, int32 numOuts) {
    if (numOuts != 1 || outputs == nullptr || numIns < 1 || numIns > 1 + kSidechainCount || inputs == nullptr)
        return kResultFalse;
    const SpeakerArrangement main = outputs[0];
    if (main != SpeakerArr::kMono && main != SpeakerArr::kStereo) return kResultFalse;
    if (inputs[0] != main) return kResultFalse;
    for (int32 i = 1; i < numIns; ++i)
        if (inputs[i] != SpeakerArr::kStereo) return kResultFalse;
    getAudioOutput(0)->setArrangement(main);
    for (int32 i = 0; i < numIns; ++i) getAudioInput(i)->setArrangement(inputs[i]);
    return kResultOk;
}

tresult PLUGIN_API CorvaneEQProcessor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

tresult PLUGIN_API CorvaneEQProcessor::process(ProcessData& data) {
    if (data.numOutputs < 1 || data.outputs == nullptr || data.numSamples <= 0) return kResultOk;
    AudioBusBuffers& out = data.outputs[0];
    const AudioBusBuffers* in = (data.numInputs > 0 && data.inputs != nullptr) ? &data.inputs[0] : nullptr;
    if (out.channelBuffers32 == nullptr) return kResultOk;
    const auto bytes = static_cast<std::size_t>(data.numSamples) * sizeof(Sample32);
    for (int32 c = 0; c < out.numChannels; ++c) {
        Sample32* target = out.channelBuffers32[c];
        if (target == nullptr) continue;
        const Sample32* source = (in != nullptr && in->channelBuffers32 != nullptr && c < in->numChannels)
                                     ? in->channelBuffers32[c]
                                     : nullptr;
        if (source == nullptr)
            std::memset(target, 0, bytes);
        else if (source != target)
            std::memmove(target, source, bytes);
    }
    return kResultOk;
}

}  // namespace CorvaneEQ
