#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "webview/bindings.h"

// Where a curve's parameter values come from: this controller, or another
// instance of the process through the instance directory. User-interface
// thread.
namespace CorvaneEQ {

class CorvaneEQController;

struct CurveSource {
    // Normalised value of a parameter id; empty until the source is made.
    std::function<double(std::uint32_t)> getter;
    double sampleRate = 48000.0;
    bool remote = false;    // the values are another instance's
    bool available = true;  // false when that other instance is missing
};

// A rate outside 8 kHz .. 1536 kHz (or not a number) is no rate a
// processor runs at: 48 kHz then.
double plausibleCurveRate(double rate);

// Element `index` of args, when it is a number above 0, names another
// instance by its directory key; anything else means this controller.
CurveSource curveSource(CorvaneEQController& controller, const webhost::Json& args, std::size_t index);

// The rate this controller's processor runs at: the HF sample-rate map's
// entry, else its own taps' rate, else 48 kHz.
double curveSampleRate(const CorvaneEQController& controller);

}  // namespace CorvaneEQ
