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

// Runs `input` through a started instance block by block. The settings
// reach the controller (setParamNormalized) and the processor (as the
// first block's parameter changes), as a host delivers a user's edits.
// The output has the main output bus's channel count; when the input has
// fewer channels than the bus, its last channel is repeated.
AudioData renderThrough(PluginInstance& instance, const AudioData& input, int blockSize,
                        const std::vector<ParamSetting>& settings = {});

}  // namespace CorvaneEQ::host
