/*
 * Loads a VST3 processor and, where there is one, its controller from a factory, then drives them
 * through connection, state hand-over, set-up, activation and audio blocks. Creation starts by
 * tearing down whatever was held, and once a component exists its failures unwind through the same
 * teardown, which copes with a half-built instance. The processor's bus arrangements and the last
 * accepted block size shape the float buffers owned here. These are rebuilt when either may have
 * changed, so channel pointers handed out earlier do not survive that. Callers fill the inputs,
 * run a block and read the outputs, while state travels as byte vectors wrapped in memory streams.
 */
#include "host/plugin_instance.h"

#include <algorithm>
#include <cstring>

#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/common/memorystream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace CorvaneEQ::host {

namespace {
void setError(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
}

// Nulling the pointer after the release makes a second teardown harmless, since each reference is
// given back once.
template <class T>
void releaseAndClear(T*& p) {
    if (p != nullptr) {
        p->release();
        p = nullptr;
    }
}

// A stream positioned at the start of `bytes`, as a host hands state over.
void fillStream(MemoryStream& stream, const std::vector<std::uint8_t>& bytes) {
    int32 written = 0;
    if (!bytes.empty())
        stream.write(const_cast<std::uint8_t*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    // Writing leaves the cursor behind the last byte, so without this seek the plug-in would start
    // reading at the end and find nothing.
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
}

// Copies the whole stream whatever its cursor position, replacing what `bytes` held.
bool readAll(MemoryStream& stream, std::vector<std::uint8_t>& bytes) {
    const TSize size = stream.getSize();
    bytes.assign(stream.getData(), stream.getData() + size);
    return true;
}
}  // namespace

PluginInstance::~PluginInstance() { destroy(); }

bool PluginInstance::create(IPluginFactory* factory, std::string* error, bool connect) {
    return create(factory, connect ? Connection::Proxy : Connection::None, error);
}

bool PluginInstance::create(IPluginFactory* factory, Connection connection, std::string* error) {
    // Runs before the factory check, so even a call with a null factory ends the previous
    // instance.
    destroy();
    toController_.clear();
    toProcessor_.clear();
    if (factory == nullptr) {
        setError(error, "no factory");
        return false;
    }
    TUID processorCid{};
    bool found = false;
    // `found` ends the loop at the first match, so later audio effect classes in the factory are
    // ignored.
    for (int32 i = 0; i < factory->countClasses() && !found; ++i) {
        PClassInfo info;
        if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0) {
            std::memcpy(processorCid, info.cid, sizeof(TUID));
            found = true;
        }
    }
    if (!found) {
        setError(error, "the factory has no audio effect class");
        return false;
    }
    void* obj = nullptr;
    if (factory->createInstance(processorCid, IComponent::iid, &obj) != kResultOk || obj == nullptr) {
        setError(error, "cannot create the processor");
        return false;
    }
    component_ = static_cast<IComponent*>(obj);
    // The query hands out a reference of its own, so component_ and processor_ are released
    // separately even when both lead to the same object.
    if (component_->queryInterface(IAudioProcessor::iid, &obj) != kResultOk) {
        setError(error, "the processor has no IAudioProcessor");
        destroy();
        return false;
    }
    processor_ = static_cast<IAudioProcessor*>(obj);
    if (component_->initialize(&hostContext_) != kResultOk) {
        setError(error, "processor initialize failed");
        destroy();
        return false;
    }

    // A controller is optional: when no class id is given or the object cannot be created,
    // controller_ stays null and creation still succeeds. Only a controller that exists but fails
    // to initialise makes the whole call fail.
    TUID controllerCid{};
    if (component_->getControllerClassId(controllerCid) == kResultOk &&
        factory->createInstance(controllerCid, IEditController::iid, &obj) == kResultOk && obj != nullptr) {
        controller_ = static_cast<IEditController*>(obj);
        if (controller_->initialize(&hostContext_) != kResultOk) {
            setError(error, "controller initialize failed");
            destroy();
            return false;
        }
        controller_->setComponentHandler(&handler_);
    }

    if (connection != Connection::None && controller_ != nullptr) {
        component_->queryInterface(IConnectionPoint::iid, &obj);
        componentConnection_ = static_cast<IConnectionPoint*>(obj);
        obj = nullptr;
        controller_->queryInterface(IConnectionPoint::iid, &obj);
        controllerConnection_ = static_cast<IConnectionPoint*>(obj);
        // Both sides must offer a connection point. Otherwise connection_ stays None and creation
        // goes on unconnected, while a single pointer that was obtained is still released in
        // destroy().
        if (componentConnection_ != nullptr && controllerConnection_ != nullptr) {
            if (connection == Connection::Direct) {
                componentConnection_->connect(controllerConnection_);
                controllerConnection_->connect(componentConnection_);
            } else {
                // Mode and targets are set before either connect call, because a plug-in may send
                // a message from inside connect and the proxy must already know what to do with
                // it.
                toController_.setQueued(connection == Connection::QueuedProxy);
                toProcessor_.setQueued(connection == Connection::QueuedProxy);
                toController_.setTarget(controllerConnection_);
                toProcessor_.setTarget(componentConnection_);
                // Each side is given the proxy that leads to the other one: what the component
                // sends enters toController_, whose target is the controller.
                componentConnection_->connect(&toController_);
                controllerConnection_->connect(&toProcessor_);
            }
            connection_ = connection;
            // Messages held while connecting are handed on before the controller receives the
            // processor's state below.
            deliverMessages();
        }
    }
    // The result is not checked, so a controller that refuses the state does not make creation
    // fail.
    if (controller_ != nullptr) syncControllerFromComponent();
    rebuildBuffers();
    return true;
}

// The order matters: audio stops first, the two halves are parted while both still exist, and only
// then are they terminated and released. Running it again does nothing to the plug-in, because
// flags and pointers are reset on the way.
void PluginInstance::destroy() {
    stop();
    if (connection_ == Connection::Direct) {
        componentConnection_->disconnect(controllerConnection_);
        controllerConnection_->disconnect(componentConnection_);
    } else if (connection_ != Connection::None) {
        componentConnection_->disconnect(&toController_);
        controllerConnection_->disconnect(&toProcessor_);
        // What was still held is dropped with the connection.
        toController_.setTarget(nullptr);
        toProcessor_.setTarget(nullptr);
        // With the targets already null, this empties the queues without reaching either half.
        toController_.deliverQueued();
        toProcessor_.deliverQueued();
        toController_.setQueued(false);
        toProcessor_.setQueued(false);
    }
    // The disconnect branches above use the connection pointers without a null check, so this must
    // be None once those pointers are released.
    connection_ = Connection::None;
    releaseAndClear(componentConnection_);
    releaseAndClear(controllerConnection_);
    if (controller_ != nullptr) {
        // The handler is a member of this object, so the controller has to let go of it before it
        // can outlive it.
        controller_->setComponentHandler(nullptr);
        controller_->terminate();
    }
    releaseAndClear(controller_);
    if (component_ != nullptr) component_->terminate();
    releaseAndClear(processor_);
    releaseAndClear(component_);
    inputs_.clear();
    outputs_.clear();
    inputBuffers_.clear();
    outputBuffers_.clear();
}

tresult PluginInstance::setBusArrangements(const std::vector<SpeakerArrangement>& inputs, SpeakerArrangement output) {
    if (processor_ == nullptr) return kNotInitialized;
    std::vector<SpeakerArrangement> ins = inputs;
    SpeakerArrangement out = output;
    const tresult result =
        processor_->setBusArrangements(ins.empty() ? nullptr : ins.data(), static_cast<int32>(ins.size()), &out, 1);
    // Rebuilt even after a refusal, since a VST3 processor may answer kResultFalse and still have
    // adapted its arrangement.
    rebuildBuffers();
    return result;
}

tresult PluginInstance::activateBus(MediaType type, BusDirection dir, int32 index, bool state) {
    if (component_ == nullptr) return kNotInitialized;
    return component_->activateBus(type, dir, index, state);
}

tresult PluginInstance::setupProcessing(double sampleRate, int32 maxSamplesPerBlock) {
    if (processor_ == nullptr) return kNotInitialized;
    ProcessSetup setup{kRealtime, kSample32, maxSamplesPerBlock, sampleRate};
    const tresult result = processor_->setupProcessing(setup);
    // A refused set-up leaves the previous rate, block size and buffers in force.
    if (result == kResultOk) {
        sampleRate_ = sampleRate;
        maxBlock_ = maxSamplesPerBlock;
        rebuildBuffers();
    }
    return result;
}

// Can be called repeatedly: steps already done are skipped. If activation works but processing is
// refused, active_ stays true, so a further call retries only the second step and stop() still
// deactivates.
bool PluginInstance::start() {
    if (component_ == nullptr) return false;
    if (!active_) active_ = component_->setActive(true) == kResultOk;
    if (active_ && !processing_) {
        // Hosts go on when setProcessing is not implemented.
        const tresult result = processor_->setProcessing(true);
        processing_ = result == kResultOk || result == kNotImplemented;
    }
    return active_ && processing_;
}

// Undoes start() in reverse order, and each call is made only if its counterpart succeeded.
void PluginInstance::stop() {
    if (processing_ && processor_ != nullptr) processor_->setProcessing(false);
    processing_ = false;
    if (active_ && component_ != nullptr) component_->setActive(false);
    active_ = false;
}

void PluginInstance::buildBusList(BusDirection dir, std::vector<Bus>& busses) {
    busses.clear();
    const int32 count = component_->getBusCount(kAudio, dir);
    for (int32 b = 0; b < count; ++b) {
        // Zero is the empty arrangement, so a bus whose query fails without writing a value gets
        // no channels.
        SpeakerArrangement arrangement = 0;
        processor_->getBusArrangement(dir, b, arrangement);
        Bus bus;
        const int32 channels = SpeakerArr::getChannelCount(arrangement);
        // One zeroed vector per speaker: a stereo bus with maxBlock_ at 512 gets two vectors of
        // 512 samples.
        bus.channels.assign(static_cast<std::size_t>(channels),
                            std::vector<float>(static_cast<std::size_t>(maxBlock_), 0.0f));
        for (auto& channel : bus.channels) bus.pointers.push_back(channel.data());
        // Moving the bus keeps the heap storage of its vectors, so the channel pointers collected
        // just above stay valid. A copy would leave them pointing into the old bus.
        busses.push_back(std::move(bus));
    }
}

void PluginInstance::rebuildBuffers() {
    if (component_ == nullptr || processor_ == nullptr) return;
    buildBusList(kInput, inputs_);
    buildBusList(kOutput, outputs_);
    if (inPlace_ && !inputs_.empty() && !outputs_.empty()) {
        auto& ins = inputs_.front().pointers;
        auto& outs = outputs_.front().pointers;
        // Only channels present on both sides are shared. With a mono input and a stereo output,
        // min(1, 2) is 1: output channel 0 uses the input's memory and channel 1 keeps its own.
        for (std::size_t c = 0; c < std::min(ins.size(), outs.size()); ++c) outs[c] = ins[c];
    }
    // The SDK structures store the address of each bus's pointer array, not a copy, so they have
    // to be wired again whenever the bus lists are rebuilt.
    auto wire = [](std::vector<Bus>& busses, std::vector<AudioBusBuffers>& buffers) {
        buffers.assign(busses.size(), AudioBusBuffers());
        for (std::size_t b = 0; b < busses.size(); ++b) {
            buffers[b].numChannels = static_cast<int32>(busses[b].pointers.size());
            buffers[b].silenceFlags = 0;
            buffers[b].channelBuffers32 = busses[b].pointers.empty() ? nullptr : busses[b].pointers.data();
        }
    };
    wire(inputs_, inputBuffers_);
    wire(outputs_, outputBuffers_);
}

// Switching rebuilds everything, so samples already written to the inputs are lost and pointers
// must be fetched again.
void PluginInstance::setInPlace(bool inPlace) {
    inPlace_ = inPlace;
    rebuildBuffers();
}

// An index out of range gives null, also for a bus that has no channels.
float* PluginInstance::input(int32 bus, int32 channel) {
    if (bus < 0 || bus >= static_cast<int32>(inputs_.size())) return nullptr;
    auto& pointers = inputs_[static_cast<std::size_t>(bus)].pointers;
    return channel >= 0 && channel < static_cast<int32>(pointers.size()) ? pointers[static_cast<std::size_t>(channel)]
                                                                         : nullptr;
}

float* PluginInstance::output(int32 bus, int32 channel) {
    if (bus < 0 || bus >= static_cast<int32>(outputs_.size())) return nullptr;
    auto& pointers = outputs_[static_cast<std::size_t>(bus)].pointers;
    return channel >= 0 && channel < static_cast<int32>(pointers.size()) ? pointers[static_cast<std::size_t>(channel)]
                                                                         : nullptr;
}

// An unknown bus counts as zero channels, so a loop over its channels simply does not run.
int32 PluginInstance::inputChannels(int32 bus) const {
    return bus >= 0 && bus < static_cast<int32>(inputs_.size())
               ? static_cast<int32>(inputs_[static_cast<std::size_t>(bus)].pointers.size())
               : 0;
}

int32 PluginInstance::outputChannels(int32 bus) const {
    return bus >= 0 && bus < static_cast<int32>(outputs_.size())
               ? static_cast<int32>(outputs_[static_cast<std::size_t>(bus)].pointers.size())
               : 0;
}

tresult PluginInstance::process(int32 numSamples, ParameterChanges* changes) {
    if (processor_ == nullptr) return kNotInitialized;
    // Zero is allowed and delivers parameter changes without audio. With maxBlock_ at 512, 512
    // samples pass and 513 are refused, because the buffers hold no more.
    if (numSamples < 0 || numSamples > maxBlock_) return kInvalidArgument;
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numSamples;
    data.numInputs = static_cast<int32>(inputBuffers_.size());
    data.numOutputs = static_cast<int32>(outputBuffers_.size());
    data.inputs = inputBuffers_.empty() ? nullptr : inputBuffers_.data();
    data.outputs = outputBuffers_.empty() ? nullptr : outputBuffers_.data();
    data.inputParameterChanges = changes;
    return processor_->process(data);
}

bool PluginInstance::getComponentState(std::vector<std::uint8_t>& bytes) {
    if (component_ == nullptr) return false;
    MemoryStream stream;
    if (component_->getState(&stream) != kResultOk) return false;
    return readAll(stream, bytes);
}

// Reaches the processor only. The controller keeps its old values until it is given the same state
// through setControllerComponentState or syncControllerFromComponent.
tresult PluginInstance::setComponentState(const std::vector<std::uint8_t>& bytes) {
    if (component_ == nullptr) return kNotInitialized;
    MemoryStream stream;
    fillStream(stream, bytes);
    return component_->setState(&stream);
}

bool PluginInstance::getControllerState(std::vector<std::uint8_t>& bytes) {
    if (controller_ == nullptr) return false;
    MemoryStream stream;
    if (controller_->getState(&stream) != kResultOk) return false;
    return readAll(stream, bytes);
}

// Restores the controller's own state, the counterpart of getControllerState, and not the
// processor's state.
tresult PluginInstance::setControllerState(const std::vector<std::uint8_t>& bytes) {
    if (controller_ == nullptr) return kNotInitialized;
    MemoryStream stream;
    fillStream(stream, bytes);
    return controller_->setState(&stream);
}

void PluginInstance::deliverMessages() {
    // The sum makes both queues run in every round, where a logical "or" could skip the second. An
    // answer sent during one round is picked up in that round or the next, and the loop ends when
    // a round delivers nothing. Two halves that keep answering each other would keep it running.
    while (toController_.deliverQueued() + toProcessor_.deliverQueued() != 0) {
    }
}

tresult PluginInstance::syncControllerFromComponent() {
    if (component_ == nullptr || controller_ == nullptr) return kNotInitialized;
    std::vector<std::uint8_t> bytes;
    // kResultFalse here means the processor's state could not be read, and the controller has not
    // been touched.
    if (!getComponentState(bytes)) return kResultFalse;
    return setControllerComponentState(bytes);
}

tresult PluginInstance::setControllerComponentState(const std::vector<std::uint8_t>& bytes) {
    if (controller_ == nullptr) return kNotInitialized;
    MemoryStream stream;
    fillStream(stream, bytes);
    return controller_->setComponentState(&stream);
}

}  // namespace CorvaneEQ::host
