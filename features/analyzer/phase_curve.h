#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/band.h"

// The phase response and group delay of the whole EQ, left and right, from
// parameter values with the engine's band designs. User-interface thread.
namespace CorvaneEQ {

using ParamGetter = std::function<double(std::uint32_t id)>;

// The 24 bands, in band order: the enabled ones configured from the values
// with their channel modes, the others left disabled. The standard designs
// always: the "HF Accuracy" switch is not read.
std::vector<EqBand> bandSnapshotFromParams(const ParamGetter& getter, double sampleRate);

struct StereoResponse {
    std::complex<double> left{1.0, 0.0};
    std::complex<double> right{1.0, 0.0};
};

// Every enabled band's response at frequency applied in band order as its
// channel mode routes it: Stereo to both, Left or Right to one, Mid and
// Side to the sum or the difference of the two so far.
StereoResponse bandSetResponse(const std::vector<EqBand>& bands, double frequency, double sampleRate);

struct ResponseWithDelay {
    StereoResponse response;
    double delayLeft = 0.0;  // seconds
    double delayRight = 0.0;
};

// The response at frequency and each channel's group delay, from the phase
// difference across frequency +- max(1e-4 frequency, 1 mHz).
ResponseWithDelay responseWithGroupDelay(const std::vector<EqBand>& bands, double frequency, double sampleRate);

// {"available": true, "sampleRate", "linear", "points": [{"freqHz",
// "phaseL", "phaseR" (degrees, wrapped), "gdL", "gdR" (ms)}]} over points
// (clamped to 16..1024) grid frequencies; zeros in linear phase and from
// 0.4995 x sampleRate up.
nlohmann::json phaseCurveJson(const ParamGetter& getter, double sampleRate, int points);

}  // namespace CorvaneEQ
