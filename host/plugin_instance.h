#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/connection_proxy.h"
#include "host/host_context.h"
#include "host/parameter_changes.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace CorvaneEQ::host {

// One plug-in instance driven the way a VST3 host drives it: processor and
// controller created from the factory, initialised with the host context,
// connected both ways through proxies that record the messages (as hosts
// put a proxy between the two), the controller given the processor's
// state; then bus arrangements, setup, activation and process calls with
// buffers for every declared bus.
class PluginInstance {
public:
    PluginInstance() = default;
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // How processor and controller are connected: not at all, through the
    // recording proxies (which hand messages on at once, or hold them until
    // deliverMessages), or directly to each other, as some hosts do.
    enum class Connection { None, Proxy, QueuedProxy, Direct };

    // Creates the first audio-effect class of the factory and the
    // controller class it names. `connect` false leaves them unconnected.
    bool create(Steinberg::IPluginFactory* factory, std::string* error = nullptr, bool connect = true);
    bool create(Steinberg::IPluginFactory* factory, Connection connection, std::string* error = nullptr);
    // With queued proxies: hands on what both sides sent, and what they
    // send in answer, until nothing is held.
    void deliverMessages();
    // setProcessing(false), setActive(false), disconnect, terminate, release.
    void destroy();

    Steinberg::Vst::IComponent* component() const { return component_; }
    Steinberg::Vst::IAudioProcessor* processor() const { return processor_; }
    Steinberg::Vst::IEditController* controller() const { return controller_; }
    HostContext& hostContext() { return hostContext_; }
    RecordingComponentHandler& handler() { return handler_; }
    // What the processor sent the controller, and the other way round.
    ConnectionProxy& messagesToController() { return toController_; }
    ConnectionProxy& messagesToProcessor() { return toProcessor_; }

    // --- processing set-up ---
    Steinberg::tresult setBusArrangements(const std::vector<Steinberg::Vst::SpeakerArrangement>& inputs,
                                          Steinberg::Vst::SpeakerArrangement output);
    Steinberg::tresult activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                   Steinberg::int32 index, bool state);
    Steinberg::tresult setupProcessing(double sampleRate, Steinberg::int32 maxSamplesPerBlock);
    // setActive and setProcessing together, as hosts start and stop audio.
    bool start();
    void stop();

    // --- audio ---
    // Channel buffers for every declared audio bus in the current
    // arrangement, sized for the setup's block size.
    float* input(Steinberg::int32 bus, Steinberg::int32 channel);
    float* output(Steinberg::int32 bus, Steinberg::int32 channel);
    Steinberg::int32 inputChannels(Steinberg::int32 bus) const;
    Steinberg::int32 outputChannels(Steinberg::int32 bus) const;
    Steinberg::int32 inputBusCount() const { return static_cast<Steinberg::int32>(inputs_.size()); }
    // Hands the main output bus the main input bus's channel buffers, as
    // hosts that process in place do: output(0, c) is then input(0, c).
    void setInPlace(bool inPlace);
    // One process call over the first `numSamples` of the buffers.
    Steinberg::tresult process(Steinberg::int32 numSamples, ParameterChanges* changes = nullptr);

    // --- state ---
    bool getComponentState(std::vector<std::uint8_t>& bytes);
    Steinberg::tresult setComponentState(const std::vector<std::uint8_t>& bytes);
    bool getControllerState(std::vector<std::uint8_t>& bytes);
    Steinberg::tresult setControllerState(const std::vector<std::uint8_t>& bytes);
    // What hosts do after loading a processor state: hand it to the
    // controller's setComponentState.
    Steinberg::tresult syncControllerFromComponent();
    // The controller's setComponentState with stored bytes, as hosts hand
    // a project's processor state to both halves.
    Steinberg::tresult setControllerComponentState(const std::vector<std::uint8_t>& bytes);

private:
    struct Bus {
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };
    void rebuildBuffers();
    void buildBusList(Steinberg::Vst::BusDirection dir, std::vector<Bus>& busses);

    HostContext hostContext_;
    RecordingComponentHandler handler_;
    ConnectionProxy toController_;
    ConnectionProxy toProcessor_;
    Steinberg::Vst::IComponent* component_ = nullptr;
    Steinberg::Vst::IAudioProcessor* processor_ = nullptr;
    Steinberg::Vst::IEditController* controller_ = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection_ = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection_ = nullptr;
    Connection connection_ = Connection::None;
    bool active_ = false;
    bool processing_ = false;
    bool inPlace_ = false;
    double sampleRate_ = 48000.0;
    Steinberg::int32 maxBlock_ = 1024;
    std::vector<Bus> inputs_;
    std::vector<Bus> outputs_;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuffers_;
    std::vector<Steinberg::Vst::AudioBusBuffers> outputBuffers_;
};

}  // namespace CorvaneEQ::host
