#pragma once

#include <cstdint>

#include "feature/processor_feature.h"

namespace CorvaneEQ {

class EqProcessorServices;

// "HF Accuracy" on one processing path: the matched flag of the path's 24
// bands, and the processor's sample rate told to the controller.
//
// parameterChanged runs on the audio thread while processing, otherwise on
// the host's main thread; it sets the flag and redesigns the path's bands
// in the same call, so no block runs with the flag set on bands designed
// without it. prepare and setActive: main thread.
class HfProcessorPart final : public EqProcessorFeature {
public:
    explicit HfProcessorPart(EqProcessorServices& services) : services_(&services) {}

    void prepare(double sampleRate, std::int32_t maxBlockSize) override;
    void setActive(bool state) override;
    void parameterChanged(std::uint32_t id, float normalized) override;

    bool applied() const { return applied_; }

private:
    // Nothing when the path gives no message (a surround lane).
    void sendSampleRate(double sampleRate);

    EqProcessorServices* services_;
    bool applied_ = false;
    // False until the first value: that one always applies.
    bool known_ = false;
};

}  // namespace CorvaneEQ
