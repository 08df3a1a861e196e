#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

// Just enough of an LV2 host to run a peer equaliser in process: load a
// bundle, instantiate one plug-in by URI, set control ports by symbol and
// run stereo blocks.
namespace CorvaneEQ::bench {

class Lv2Plugin {
public:
    Lv2Plugin();
    ~Lv2Plugin();
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    bool load(const std::string& bundlePath, const std::string& uri, double sampleRate, int maxBlock,
              std::string* error);

    // Sets a control input port; false when the plug-in has no such port.
    bool setControl(const std::string& symbol, float value);
    // A control port's value (an output port's as of the last run), or NaN
    // when the plug-in has no such port.
    float control(const std::string& symbol) const;

    // Runs one block: the first two audio inputs and outputs.
    void run(const float* inL, const float* inR, float* outL, float* outR, int numSamples);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace CorvaneEQ::bench
