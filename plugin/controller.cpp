#include "plugin/controller.h"

#include <cmath>
#include <cstring>

#include "editor/eq_bindings.h"
#include "editor/eq_editor_view.h"
#include "feature/feature_registry.h"
#include "params/param_ids.h"
#include "params/value_mapping.h"
#include "plugin/controller_services.h"
#include "plugin/controller_state.h"
#include "plugin/core_parameters.h"
#include "plugin/latency_params.h"
#include "plugin/message_ids.h"
#include "plugin/processor_state.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "presets/preset_bindings.h"
#include "presets/preset_file.h"
#include "vst3/string_convert.h"
#include "webview/controller_bindings.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ {

namespace {
// UTF-16 units of the channel name buffer; the last one stays the
// terminator.
constexpr int kChannelNameUnits = 128;

// The editor until it gets a size model of its own: the page at its
// design size, titled with the plug-in's name.
constexpr char kEditorTitle[] = "CorvaneEQ";
constexpr int kEditorWidth = 1400;
constexpr int kEditorHeight = 900;
}  // namespace

CorvaneEQController::CorvaneEQController() : CorvaneEQController(FeatureRegistry::instance()) {}

CorvaneEQController::CorvaneEQController(const FeatureRegistry& registry) : featureHost_(registry) {}

CorvaneEQController::~CorvaneEQController() = default;

tresult PLUGIN_API CorvaneEQController::initialize(FUnknown* context) {
    const tresult result = EditControllerEx1::initialize(context);
    if (result != kResultOk) return result;
    try {
        // Core parameters first: they hold the first 555 indices.
        if (!createCoreParameters(parameters)) return kInternalError;
        if (!services_) {
            services_ = std::make_unique<FeatureServices>(*this);
            featureHost_.createControllerParts(*services_);
        }
        if (!featureHost_.registerFeatureParameters(parameters)) return kInternalError;
        featureHost_.initializeControllerParts();
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

tresult PLUGIN_API CorvaneEQController::terminate() {
    // Before the parameters go: a dependent left on a parameter would be
    // called after its proxy is gone.
    try {
        if (parameterBindings_) parameterBindings_->UnsubscribeAll();
        featureHost_.terminateControllerParts();
    } catch (...) {
        // A part's failure must not keep the controller from terminating.
    }
    return EditControllerEx1::terminate();
}

tresult PLUGIN_API CorvaneEQController::notify(IMessage* message) {
    if (message == nullptr) return kInvalidArgument;
    try {
        const char* messageId = message->getMessageID();
        if (messageId != nullptr && std::strcmp(messageId, kInstanceIdMessage) == 0) {
            int64 id = 0;
            IAttributeList* attributes = message->getAttributes();
            if (attributes == nullptr || attributes->getInt("id", id) != kResultOk) id = 0;
            instanceId_ = id < 1 ? 0 : static_cast<std::uint64_t>(id);
            featureHost_.setPartsInstanceId(instanceId_);
            return kResultOk;
        }
        if (messageId != nullptr && std::strcmp(messageId, kLatencyChangedMessage) == 0) {
            if (!sendingLatencyValue_ && componentHandler != nullptr)
                componentHandler->restartComponent(kLatencyChanged);
            return kResultOk;
        }
        if (featureHost_.notifyControllerParts(message)) return kResultOk;
        // The SDK's own handling reads the attributes without a check.
        if (message->getAttributes() == nullptr) return kResultFalse;
        return EditControllerEx1::notify(message);
    } catch (...) {
        return kInternalError;
    }
}

bool CorvaneEQController::changesLatency(ParamID id) const { return isLatencyParam(featureHost_.registry(), id); }

void CorvaneEQController::sendLatencyValue(ParamID id, ParamValue value) {
    IPtr<IMessage> message = owned(allocateMessage());
    if (!message) return;
    message->setMessageID(kLatencyValueMessage);
    IAttributeList* attributes = message->getAttributes();
    if (attributes == nullptr) return;
    attributes->setInt("id", static_cast<int64>(id));
    attributes->setFloat("value", value);
    // A connection that delivers at once brings the processor's answer back
    // inside this call: the restart that follows covers it.
    sendingLatencyValue_ = true;
    sendMessage(message);
    sendingLatencyValue_ = false;
}

tresult PLUGIN_API CorvaneEQController::setParamNormalized(ParamID id, ParamValue value) {
    // The SDK would store a NaN as it is; the processor refuses every
    // non-finite value, so the controller does too and both keep agreeing.
    if (!std::isfinite(value)) return kInvalidArgument;
    try {
        const tresult result = EditControllerEx1::setParamNormalized(id, value);
        if (result != kResultOk) return result;
        // Whether or not the value changed: a host that asks for the latency
        // again loses nothing, one that missed a change reports a wrong one.
        // The processor hears the value first, so that a host that asks at
        // once, inside the restart, reads the latency the audio will have;
        // it would otherwise hear it only with its next block.
        if (changesLatency(id) && componentHandler != nullptr) {
            sendLatencyValue(id, getParamNormalized(id));
            componentHandler->restartComponent(kLatencyChanged);
        }
        featureHost_.controllerPartsParameterChanged(id, value);
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API CorvaneEQController::setComponentState(IBStream* state) {
    if (state == nullptr) return kResultFalse;
    try {
        return mirrorComponentState(state);
    } catch (...) {
        return kInternalError;
    }
}

tresult CorvaneEQController::mirrorComponentState(IBStream* state) {
    LoadedProcessorState loaded;
    // A value the processor would refuse (not finite) keeps the current
    // one here too: setParamNormalized refuses it as well.
    const bool read = readProcessorState(
        state, [this](ParamId id, float value) { setParamNormalized(id, static_cast<ParamValue>(value)); }, loaded);
    if (!read) return kResultFalse;
    featureHost_.readComponentChunks(loaded.chunks, static_cast<std::uint32_t>(loaded.version),
                                     [this](std::uint32_t id, double value) { setParamNormalized(id, value); });
    return kResultOk;
}

tresult PLUGIN_API CorvaneEQController::setState(IBStream* state) {
    try {
        return loadControllerState(state);
    } catch (...) {
        return kInternalError;
    }
}

tresult CorvaneEQController::loadControllerState(IBStream* state) {
    // Another magic, or none, resets the page's slots and tells every part
    // that its chunk is missing (an empty list does both).
    ControllerStateChunk chunk;
    readControllerStateChunk(state, chunk);
    abActiveSlot_ = chunk.abActiveSlot;
    abInactiveSlotJson_ = std::move(chunk.abInactiveSlotJson);
    featureHost_.readControllerChunks(chunk.chunks);
    return kResultOk;
}

tresult PLUGIN_API CorvaneEQController::getState(IBStream* state) {
    if (state == nullptr) return kResultFalse;
    try {
        return saveControllerState(state);
    } catch (...) {
        return kInternalError;
    }
}

tresult CorvaneEQController::saveControllerState(IBStream* state) {
    ControllerStateChunk chunk{abActiveSlot_, abInactiveSlotJson_, {}};
    featureHost_.writeControllerChunks(chunk.chunks);
    return writeControllerStateChunk(state, chunk) ? kResultOk : kResultFalse;
}

void CorvaneEQController::applyPresetFile(const std::string& path) {
    for (const PresetValue& pair : readPresetFile(path)) {
        if (!std::isfinite(pair.value)) continue;
        setParamNormalized(pair.id, pair.value);
        if (componentHandler == nullptr) continue;
        componentHandler->beginEdit(pair.id);
        componentHandler->performEdit(pair.id, pair.value);
        componentHandler->endEdit(pair.id);
    }
}

IPlugView* PLUGIN_API CorvaneEQController::createView(FIDString name) {
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
    if (!makeEditorBindings()) return nullptr;
    try {
        const ViewRect size(0, 0, kEditorWidth, kEditorHeight);
        editor::EqEditorView* view = editor::createEditorView(this, kEditorTitle, editorBindings(), size);
        // The parts' UI timers run on the attached view's run loop; a view
        // that goes takes back only the source it set.
        view->setTimerSourceHook(
            [this](platform::UiTimerSource* going, std::shared_ptr<platform::UiTimerSource> coming) {
                if (going == nullptr || uiTimerSource() == going) setUiTimerSource(std::move(coming));
            });
        return view;
    } catch (...) {
        return nullptr;
    }
}

bool CorvaneEQController::makeEditorBindings() {
    try {
        if (!parameterBindings_) parameterBindings_ = std::make_unique<webhost::WebviewControllerBindings>(*this);
        if (!eqBindings_) eqBindings_ = std::make_unique<EqBindings>(*this);
        if (!presetBindings_) presetBindings_ = std::make_unique<PresetBindings>(*this);
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<webhost::Bindings*> CorvaneEQController::editorBindings() {
    std::vector<webhost::Bindings*> all;
    if (!parameterBindings_) return all;
    all.push_back(parameterBindings_.get());
    if (eqBindings_) all.push_back(eqBindings_.get());
    if (presetBindings_) all.push_back(presetBindings_.get());
    for (webhost::Bindings* bindings : featureHost_.collectPartBindings()) all.push_back(bindings);
    return all;
}

void CorvaneEQController::editorRemoved(EditorView*) {
    try {
        if (parameterBindings_) parameterBindings_->DetachWebview();
    } catch (...) {
    }
}

void CorvaneEQController::editorDestroyed(EditorView*) {
    // Its web view goes with it: no push may reach it any more.
    try {
        if (parameterBindings_) parameterBindings_->DetachWebview();
        sendSoloBand(-1);
    } catch (...) {
    }
}

void CorvaneEQController::sendSoloBand(std::int64_t band) {
    IPtr<IMessage> message = owned(allocateMessage());
    if (!message) return;
    message->setMessageID(kSoloBandMessage);
    IAttributeList* attributes = message->getAttributes();
    if (attributes == nullptr) return;
    attributes->setInt("band", band);
    sendMessage(message);
}

tresult PLUGIN_API CorvaneEQController::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                                    CtrlNumber midiControllerNumber, ParamID& id) {
    try {
        std::uint32_t assigned = 0;
        if (!featureHost_.partsMidiControllerAssignment(busIndex, channel, midiControllerNumber, assigned))
            return kResultFalse;
        id = assigned;
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API CorvaneEQController::onLiveMIDIControllerInput(int32 busIndex, int16 channel, CtrlNumber midiCC) {
    try {
        return featureHost_.partsLiveMidiControllerInput(busIndex, channel, midiCC) ? kResultOk : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API CorvaneEQController::setChannelContextInfos(IAttributeList* list) {
    if (list == nullptr) return kInvalidArgument;
    try {
        String128 name{};
        if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) != kResultOk) name[0] = 0;
        name[kChannelNameUnits - 1] = 0;
        featureHost_.setPartsChannelName(vst3::utf16BufferToUtf8(name, kChannelNameUnits));
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API CorvaneEQController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= parameters.getParameterCount()) return kInvalidArgument;
    try {
        return EditControllerEx1::getParameterInfo(paramIndex, info);
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API CorvaneEQController::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                              String128 string) {
    if (string == nullptr) return kInvalidArgument;
    try {
        // Hosts may ask about any value; the parameter classes expect 0..1.
        return EditControllerEx1::getParamStringByValue(id, mapping::clampUnit(valueNormalized), string);
    } catch (...) {
        string[0] = 0;
        return kInternalError;
    }
}

tresult PLUGIN_API CorvaneEQController::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    if (string == nullptr) return kInvalidArgument;
    try {
        // A plain parameter reads its text as the normalised value itself,
        // and "nan" scans; neither may reach the host outside 0..1.
        ParamValue scanned = 0.0;
        const tresult result = EditControllerEx1::getParamValueByString(id, string, scanned);
        if (result != kResultOk) return result;
        if (!std::isfinite(scanned)) return kResultFalse;
        valueNormalized = mapping::clampUnit(scanned);
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

ParamValue PLUGIN_API CorvaneEQController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    try {
        return EditControllerEx1::normalizedParamToPlain(id, mapping::clampUnit(valueNormalized));
    } catch (...) {
        return 0.0;
    }
}

ParamValue PLUGIN_API CorvaneEQController::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    try {
        // A plain value outside the parameter's range maps outside 0..1.
        return mapping::clampUnit(EditControllerEx1::plainParamToNormalized(id, plainValue));
    } catch (...) {
        return 0.0;
    }
}

tresult PLUGIN_API CorvaneEQController::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    // The SDK indexes its unit list with vector::at, and the list is empty:
    // every index would throw.
    if (unitIndex < 0 || unitIndex >= getUnitCount()) return kResultFalse;
    try {
        return EditControllerEx1::getUnitInfo(unitIndex, info);
    } catch (...) {
        return kInternalError;
    }
}

}  // namespace CorvaneEQ
