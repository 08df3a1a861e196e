#pragma once

#include "feature/processor_services.h"
#include "plugin/processor.h"

namespace CorvaneEQ {

// What the processor's own path offers its feature parts.
class CorvaneEQProcessor::FeatureServices final : public EqProcessorServices {
public:
    explicit FeatureServices(CorvaneEQProcessor& processor) : processor_(processor) {}

    float paramValue(std::uint32_t id) const override;
    double sampleRate() const override;
    std::uint64_t instanceId() const override;
    EqSpectralStage* spectralStage() override;
    EqBandEngine* bandEngine() override;
    void reapplyBands() override;
    EqInstanceTaps* instanceTaps() override;
    Steinberg::Vst::IMessage* allocateMessage() override;
    bool sendMessage(Steinberg::Vst::IMessage* message) override;
    bool isSurround() const override;
    std::int32_t channelCount() const override;

private:
    CorvaneEQProcessor& processor_;
};

}  // namespace CorvaneEQ
