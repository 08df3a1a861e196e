#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin_instance.h"
#include "host/wav_file.h"

namespace CorvaneEQ::host {

// A normalised parameter value to set before rendering.
struct ParamSetting {
    std::uint32_t id = 0;
    double value = 0.0;
};

// Parses "id=value" (decimal id, normalised value).
bool parseParamSetting(const std::string& text, ParamSetting& setting);

// Hands the settings to a started instance the way a host hands over the
// values of a project it opens: to the controller (setParamNormalized) and
// to the processor in a block without samples; then processing is set up
// again, so that smoothed values such as the output gain start at their
// settings instead of ramping there during the render, and `prerollBlocks`
// blocks of silence run with a short pause after each; then, unless
// `prerollBlocks` is 0, impulses run until two answer alike, so that
// designs made in the background (linear-phase FIR sets) are in place
// when the render starts. False when the instance refused to restart.
bool applySettings(PluginInstance& instance, const std::vector<ParamSetting>& settings, double sampleRate,
                   int blockSize, int prerollBlocks = 32);

// Runs `input` through a started instance block by block. The settings
// reach the controller (setParamNormalized) and the processor (as the
// first block's parameter changes), as a host delivers a user's edits.
// The output has the main output bus's channel count; when the input has
// fewer channels than the bus, its last channel is repeated.
AudioData renderThrough(PluginInstance& instance, const AudioData& input, int blockSize,
                        const std::vector<ParamSetting>& settings = {});

}  // namespace CorvaneEQ::host
