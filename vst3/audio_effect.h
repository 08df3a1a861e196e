/*
 * Declares a base class from which a plug-in's processor is derived. A subclass declares its buses
 * first, because the host's arrangement calls are matched against those lists, and then overrides
 * the processing calls it needs. What the host sets up is kept in a protected field that the
 * subclass reads when it processes.
 */
#pragma once

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/vst/vstbus.h"
#include "public.sdk/source/vst/vstcomponent.h"

// The audio-processor half of a VST3 plug-in on top of the SDK's Component:
// bus declaration helpers and the IAudioProcessor defaults a plug-in
// refines. The SDK subset Debian ships has Component but not this layer.
namespace CorvaneEQ::vst3 {

// Component brings the reference counting and the bus lists, and the two interfaces add only pure
// calls. Each of the three bases leads to FUnknown, which is why the macros at the end of the
// public part are needed.
class AudioEffect : public Steinberg::Vst::Component,
                    public Steinberg::Vst::IAudioProcessor,
                    public Steinberg::Vst::IProcessContextRequirements {
public:
    AudioEffect();

    // --- bus declaration (call from initialize) ---
    Steinberg::Vst::AudioBus* addAudioInput(const Steinberg::Vst::TChar* name,
                                            Steinberg::Vst::SpeakerArrangement arrangement,
                                            Steinberg::Vst::BusType busType = Steinberg::Vst::kMain,
                                            Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
    // The class owns the bus it returns. The pointer lets the caller adjust the bus and must not
    // be released.
    Steinberg::Vst::AudioBus* addAudioOutput(const Steinberg::Vst::TChar* name,
                                             Steinberg::Vst::SpeakerArrangement arrangement,
                                             Steinberg::Vst::BusType busType = Steinberg::Vst::kMain,
                                             Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
    // Unlike the audio helpers, this takes a channel count, 16 unless the caller gives another.
    Steinberg::Vst::EventBus* addEventInput(const Steinberg::Vst::TChar* name, Steinberg::int32 channels = 16,
                                            Steinberg::Vst::BusType busType = Steinberg::Vst::kMain,
                                            Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);
    Steinberg::Vst::EventBus* addEventOutput(const Steinberg::Vst::TChar* name, Steinberg::int32 channels = 16,
                                             Steinberg::Vst::BusType busType = Steinberg::Vst::kMain,
                                             Steinberg::int32 flags = Steinberg::Vst::BusInfo::kDefaultActive);

    // The declared bus at `index`, or null.
    Steinberg::Vst::AudioBus* getAudioInput(Steinberg::int32 index);
    Steinberg::Vst::AudioBus* getAudioOutput(Steinberg::int32 index);

    // --- IAudioProcessor ---
    // Accepts exactly one arrangement per declared bus and stores them.
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) SMTG_OVERRIDE;
    // Writes `arrangement` only on success. An index without a bus gives kInvalidArgument and
    // leaves it as it was.
    Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                    Steinberg::Vst::SpeakerArrangement& arrangement) SMTG_OVERRIDE;
    // Takes 32-bit samples only. An override that adds 64-bit also changes what `setupProcessing`
    // lets through, and its `process` must then handle both.
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) SMTG_OVERRIDE;
    // Reports no delay. A subclass that looks ahead must override it, or the host cannot line its
    // output up with other tracks.
    Steinberg::uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) SMTG_OVERRIDE;
    // The default returns success without touching the output buffers, so a subclass that makes
    // sound has to override it.
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;

    // --- IProcessContextRequirements ---
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() SMTG_OVERRIDE;

    // The first macro gives the class the identity that FCast relies on. The interface block makes
    // queryInterface answer for both added interfaces and pass other requests on to Component. The
    // last one sends addRef and release to Component, so there is one count whichever interface
    // the host holds. An interface added to the base list needs its own entry here, or the host
    // cannot find it.
    OBJ_METHODS(AudioEffect, Steinberg::Vst::Component)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IAudioProcessor)
    DEF_INTERFACE(Steinberg::Vst::IProcessContextRequirements)
    END_DEFINE_INTERFACES(Steinberg::Vst::Component)
    REFCOUNT_METHODS(Steinberg::Vst::Component)

protected:
    // The last setup the host accepted.
    Steinberg::Vst::ProcessSetup processSetup{};
    // IProcessContextRequirements flags; none unless a subclass asks.
    Steinberg::uint32 processContextRequirements = 0;
};

}  // namespace CorvaneEQ::vst3
