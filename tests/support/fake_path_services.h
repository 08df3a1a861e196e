#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/band_engine.h"
#include "engine/spectral_stage.h"
#include "feature/processor_services.h"

// The services of one processing path without a processor: values set by
// the test, a real spectral stage and band engine, and counters of what
// the parts asked for.
namespace CorvaneEQ::test {

class FakePathServices final : public EqProcessorServices {
public:
    float paramValue(std::uint32_t id) const override {
        const auto it = values.find(id);
        return it != values.end() ? it->second : 0.0f;
    }
    double sampleRate() const override { return rate; }
    std::uint64_t instanceId() const override { return id; }
    EqSpectralStage* spectralStage() override { return &stage; }
    EqBandEngine* bandEngine() override { return &bands; }
    void reapplyBands() override { ++reapplied; }
    EqInstanceTaps* instanceTaps() override { return nullptr; }
    Steinberg::Vst::IMessage* allocateMessage() override { return nullptr; }
    bool sendMessage(Steinberg::Vst::IMessage*) override { return false; }
    bool isLfeLane() const override { return lfe; }

    std::unordered_map<std::uint32_t, float> values;
    double rate = 48000.0;
    std::uint64_t id = 0;
    bool lfe = false;
    int reapplied = 0;
    EqSpectralStage stage;
    EqBandEngine bands;
};

}  // namespace CorvaneEQ::test
