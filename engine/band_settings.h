#pragma once

#include "engine/limits.h"

#include <cstdint>

namespace CorvaneEQ {

// The sixteen band parameters of one band in physical units.
struct EqBandSettings {
    bool enabled = false;
    std::int32_t shape = kShapeBell;
    double frequency = 1000.0;  // Hz
    double gain = 0.0;          // dB
    double q = 0.707;
    std::int32_t slope = 0;
    std::int32_t channelMode = kChannelStereo;
    bool dynamicsOn = false;
    double threshold = 0.0;  // dB
    double ratio = 2.0;
    double attack = 10.0;    // ms
    double release = 150.0;  // ms
    double range = 0.0;      // dB
    std::int32_t sidechainSource = kSidechainInternal;
    std::int32_t direction = kDynamicsCompress;
    std::int32_t sidechainBus = 0;
};

}  // namespace CorvaneEQ
