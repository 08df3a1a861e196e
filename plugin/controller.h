#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "feature/controller_feature_host.h"
#include "platform/ui_timer.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidilearn.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace CorvaneEQ {

class EqBindings;
class FeatureRegistry;
class PresetBindings;

namespace webhost {
class Bindings;
class WebviewControllerBindings;
}  // namespace webhost

// The plug-in's edit controller: the core and feature parameters, the
// mirror of the processor's state, its own state chunk with the page's A/B
// slot state and the feature parts' controller chunks, the messages to and
// from the processor, and the host's MIDI-mapping, MIDI-learn and
// channel-context calls, answered through the feature parts. Host's
// user-interface thread only.
//
// Every host-facing call is guarded: the SDK's parameter container indexes
// with vector::at and its list parameters index their entries the same
// way, parts may throw, and no exception may reach a host.
class CorvaneEQController : public Steinberg::Vst::EditControllerEx1,
                            public Steinberg::Vst::IMidiMapping,
                            public Steinberg::Vst::IMidiLearn,
                            public Steinberg::Vst::ChannelContext::IInfoListener {
public:
    class FeatureServices;

    CorvaneEQController();
    // With the parts and parameters of another registry than the
    // process-wide one.
    explicit CorvaneEQController(const FeatureRegistry& registry);
    ~CorvaneEQController() override;

    // --- IPluginBase ---
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    // --- IConnectionPoint ---
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) SMTG_OVERRIDE;

    // --- IEditController ---
    // Mirrors a processor state into the parameters and the feature parts.
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) SMTG_OVERRIDE;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API
    normalizedParamToPlain(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) SMTG_OVERRIDE;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID id,
                                                                 Steinberg::Vst::ParamValue plainValue) SMTG_OVERRIDE;

    // --- IUnitInfo ---
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) SMTG_OVERRIDE;

    // --- IMidiMapping ---
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                              Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                              Steinberg::Vst::ParamID& id) SMTG_OVERRIDE;
    // --- IMidiLearn ---
    Steinberg::tresult PLUGIN_API onLiveMIDIControllerInput(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                            Steinberg::Vst::CtrlNumber midiCC) SMTG_OVERRIDE;
    // --- ChannelContext::IInfoListener ---
    Steinberg::tresult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) SMTG_OVERRIDE;

    // --- EditController ---
    // The page no longer shows a solo band when its editor closes.
    void editorDestroyed(Steinberg::Vst::EditorView* editor) SMTG_OVERRIDE;
    // An editor whose browser is about to go: no push may reach it.
    void editorRemoved(Steinberg::Vst::EditorView* editor) SMTG_OVERRIDE;

    // Tells the processor which band to audition: 0..23, anything else
    // clears the solo. The attribute is 64-bit, so the page's value goes
    // whole: 2^32 + 3 is no band 3.
    void sendSoloBand(std::int64_t band);

    // The id the processor sent in "CorvaneEQ.InstanceId"; 0 until then.
    std::uint64_t instanceId() const { return instanceId_; }

    // The page's A/B slot state and history text. The controller only
    // keeps them: the slot state is saved with its chunk, the history lives
    // as long as the controller.
    std::int32_t abActiveSlot() const { return abActiveSlot_; }
    void setAbActiveSlot(std::int32_t slot) { abActiveSlot_ = slot; }
    const std::string& abInactiveSlotJson() const { return abInactiveSlotJson_; }
    void setAbInactiveSlotJson(std::string text) { abInactiveSlotJson_ = std::move(text); }
    const std::string& historyState() const { return historyState_; }
    void setHistoryState(std::string text) { historyState_ = std::move(text); }

    // Applies a preset text file value by value, each as a complete edit
    // the host records (begin, perform with the value as read, end), so the
    // processor and the host's automation follow. Values that are not finite
    // are skipped: the host must never receive them. A file that cannot be
    // read applies nothing. UI thread, from the preset page functions.
    void applyPresetFile(const std::string& path);

    ControllerFeatureHost& featureHost() { return featureHost_; }

    // The page functions an editor binds, in binding order: the parameter
    // functions, the EQ's curve and live-data functions, the preset
    // functions, then those of the feature parts. Empty until the host
    // first asks for the editor.
    std::vector<webhost::Bindings*> editorBindings();
    // Makes the editor's page functions once, as the first view does; they
    // need no view, so tests drive them through a page of their own.
    bool makeEditorBindings();
    // The timer source of the attached editor view (made over its plug
    // frame's run loop), set when the view attaches and cleared when it
    // goes; tests install their own. Timers already started keep running
    // after the source is dropped: each holds what it runs on.
    void setUiTimerSource(std::shared_ptr<platform::UiTimerSource> source) { uiTimerSource_ = std::move(source); }
    platform::UiTimerSource* uiTimerSource() const { return uiTimerSource_.get(); }

    OBJ_METHODS(CorvaneEQController, EditControllerEx1)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IMidiMapping)
    DEF_INTERFACE(Steinberg::Vst::IMidiLearn)
    DEF_INTERFACE(Steinberg::Vst::ChannelContext::IInfoListener)
    END_DEFINE_INTERFACES(EditControllerEx1)
    REFCOUNT_METHODS(EditControllerEx1)

private:
    // 1002, 1003, every spectral-dynamics enable and the feature parameters
    // that carry latencyRelevant change the reported latency.
    bool changesLatency(Steinberg::Vst::ParamID id) const;
    // Hands a latency parameter's value to the processor ahead of the
    // host's next block.
    void sendLatencyValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value);
    Steinberg::tresult mirrorComponentState(Steinberg::IBStream* state);
    Steinberg::tresult loadControllerState(Steinberg::IBStream* state);
    Steinberg::tresult saveControllerState(Steinberg::IBStream* state);

    std::uint64_t instanceId_ = 0;
    bool sendingLatencyValue_ = false;
    std::int32_t abActiveSlot_ = 0;
    std::string abInactiveSlotJson_;
    std::string historyState_;
    // Declared first, so they go last, after the parts and services.
    std::unique_ptr<webhost::WebviewControllerBindings> parameterBindings_;
    std::unique_ptr<EqBindings> eqBindings_;
    std::unique_ptr<PresetBindings> presetBindings_;
    std::shared_ptr<platform::UiTimerSource> uiTimerSource_;
    // Declared before the feature host, so the parts die before the
    // services they hold.
    std::unique_ptr<FeatureServices> services_;
    ControllerFeatureHost featureHost_;
};

}  // namespace CorvaneEQ
