#pragma once

#include "feature/processor_feature_host.h"
#include "plugin/value_table.h"
#include "vst3/audio_effect.h"

namespace CorvaneEQ {

// The plug-in's audio processor component.
class CorvaneEQProcessor : public vst3::AudioEffect {
public:
    CorvaneEQProcessor();

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;

    // Current normalised values of every core and feature parameter.
    const ValueTable& valueTable() const { return valueTable_; }

private:
    ValueTable valueTable_;
    ProcessorFeatureHost featureHost_;
};

}  // namespace CorvaneEQ
