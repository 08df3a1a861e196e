#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "host/plugin_instance.h"

namespace CorvaneEQ::test {

// An impulse on both main channels, then silence until `length` samples
// have come out: the index of the largest output magnitude on the left.
inline int peakOfImpulse(host::PluginInstance& instance, int block, int length) {
    int peak = 0;
    float largest = -1.0f;
    for (int start = 0; start < length; start += block) {
        for (int c = 0; c < 2; ++c) std::fill_n(instance.input(0, c), block, 0.0f);
        if (start == 0) instance.input(0, 0)[0] = instance.input(0, 1)[0] = 1.0f;
        instance.process(block);
        for (int n = 0; n < block; ++n) {
            const float magnitude = std::fabs(instance.output(0, 0)[n]);
            if (magnitude > largest) {
                largest = magnitude;
                peak = start + n;
            }
        }
    }
    return peak;
}

// Linear-phase designs arrive from the engine's builder thread while audio
// runs; until then the audio passes undelayed. Impulses are sent until one
// comes out at `latency`, or a generous bound: the last peak.
inline int settledPeak(host::PluginInstance& instance, int block, int latency) {
    int peak = -1;
    for (int attempt = 0; attempt < 1000 && peak != latency; ++attempt) {
        peak = peakOfImpulse(instance, block, latency + 4 * block);
        if (peak != latency) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return peak;
}

}  // namespace CorvaneEQ::test
