#pragma once

#include <cstdint>

namespace CorvaneEQ {

// What a processor part implements to work on each band's output inside the
// natural-phase band engine. The engine runs every band twice per sample
// while the insert is active: a look-ahead pass over the undelayed input
// (processBand sees each flagged band's input and output there) and the main
// pass over the input delayed by the look-ahead, where applyBand's result
// replaces the flagged band's output. channel is 0 for the left, the mid
// signal of a Mid band and the left of a Stereo band, 1 for the right, the
// side signal of a Side band and the right of a Stereo band. All calls come
// from the audio thread.
class EqBandInsert {
public:
    virtual ~EqBandInsert() = default;

    // Main pass: the value that replaces the band's output. Changes nothing.
    virtual double applyBand(std::int32_t band, std::int32_t channel, double input, double output) = 0;
    // Once per sample, before the look-ahead pass.
    virtual void beginSample() {}
    // Look-ahead pass.
    virtual void processBand(std::int32_t /*band*/, std::int32_t /*channel*/, double /*input*/, double /*output*/) {}
};

}  // namespace CorvaneEQ
