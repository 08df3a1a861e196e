#pragma once

#include "feature/processor_services.h"
#include "plugin/processor.h"

namespace CorvaneEQ {

class SurroundLane;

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

// What a surround lane offers its parts: its own engines, the values as
// the lane sees them, no messages (only the processor's own path talks to
// the controller) and the processor's own parts to copy from.
class CorvaneEQProcessor::LaneServices final : public EqProcessorServices {
public:
    LaneServices(CorvaneEQProcessor& processor, SurroundLane& lane, int laneIndex, bool lfe, bool pair)
        : processor_(processor), lane_(lane), laneIndex_(laneIndex), lfe_(lfe), pair_(pair) {}

    float paramValue(std::uint32_t id) const override;
    double sampleRate() const override;
    std::uint64_t instanceId() const override { return 0; }
    EqSpectralStage* spectralStage() override;
    EqBandEngine* bandEngine() override;
    void reapplyBands() override;
    EqInstanceTaps* instanceTaps() override;
    Steinberg::Vst::IMessage* allocateMessage() override { return nullptr; }
    bool sendMessage(Steinberg::Vst::IMessage*) override { return false; }
    bool isLfeLane() const override { return lfe_; }
    EqProcessorFeature* findProcessorPart(const char* name) const override;
    bool isSurround() const override { return true; }
    std::int32_t channelCount() const override { return pair_ ? 2 : 1; }

private:
    CorvaneEQProcessor& processor_;
    SurroundLane& lane_;
    int laneIndex_;
    bool lfe_;
    bool pair_;
};

}  // namespace CorvaneEQ
