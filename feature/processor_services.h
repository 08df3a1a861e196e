#pragma once

#include <cstdint>

namespace Steinberg::Vst {
class IMessage;
}

// What a processor path (the processor itself or one surround lane) offers
// its feature parts. The services outlive the parts that hold them.
namespace CorvaneEQ {

class EqBandEngine;
class EqSpectralStage;
class EqInstanceTaps;
class EqProcessorFeature;

class EqProcessorServices {
public:
    virtual ~EqProcessorServices() = default;

    // A parameter's normalised value as this path sees it; 0 for an id
    // without a value. Lock-free, callable from the audio thread.
    virtual float paramValue(std::uint32_t id) const = 0;
    virtual double sampleRate() const = 0;
    // The processor's instance id; 0 on a lane.
    virtual std::uint64_t instanceId() const = 0;
    virtual EqSpectralStage* spectralStage() = 0;
    virtual EqBandEngine* bandEngine() = 0;
    // Applies all 24 bands again for this path.
    virtual void reapplyBands() = 0;
    virtual EqInstanceTaps* instanceTaps() = 0;
    // A new message to the controller (the caller releases it), or null.
    virtual Steinberg::Vst::IMessage* allocateMessage() = 0;
    // True when sent; a lane never sends.
    virtual bool sendMessage(Steinberg::Vst::IMessage* message) = 0;

    virtual bool isLfeLane() const { return false; }
    // From a lane: the main path's part of the named feature, or null.
    virtual EqProcessorFeature* findProcessorPart(const char* /*name*/) const { return nullptr; }
    virtual bool isSurround() const { return false; }
    virtual std::int32_t channelCount() const { return 2; }
};

}  // namespace CorvaneEQ
