#include "host/render.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace CorvaneEQ::host {

bool parseParamSetting(const std::string& text, ParamSetting& setting) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 >= text.size()) return false;
    const std::string idText = text.substr(0, eq);
    const std::string valueText = text.substr(eq + 1);
    char* end = nullptr;
    const unsigned long id = std::strtoul(idText.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || id > 0xFFFFFFFFul) return false;
    end = nullptr;
    const double value = std::strtod(valueText.c_str(), &end);
    if (end == nullptr || *end != '\0') return false;
    setting.id = static_cast<std::uint32_t>(id);
    setting.value = value;
    return true;
}

bool applySettings(PluginInstance& instance, const std::vector<ParamSetting>& settings, double sampleRate,
                   int blockSize, int prerollBlocks) {
    if (auto* controller = instance.controller())
        for (const ParamSetting& s : settings) controller->setParamNormalized(s.id, s.value);
    ParameterChanges changes;
    for (const ParamSetting& s : settings) changes.add(s.id, s.value, 0);
    instance.process(0, &changes);

    instance.stop();
    if (instance.setupProcessing(sampleRate, blockSize) != Steinberg::kResultOk || !instance.start()) return false;
    for (int block = 0; block < prerollBlocks; ++block) {
        for (int c = 0; c < instance.inputChannels(0); ++c) std::fill_n(instance.input(0, c), blockSize, 0.0f);
        instance.process(blockSize);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

AudioData renderThrough(PluginInstance& instance, const AudioData& input, int blockSize,
                        const std::vector<ParamSetting>& settings) {
    AudioData output;
    output.sampleRate = input.sampleRate;
    const int outChannels = instance.outputChannels(0);
    const int inChannels = instance.inputChannels(0);
    const std::size_t frames = input.frames();
    output.channels.assign(static_cast<std::size_t>(std::max(0, outChannels)), std::vector<float>(frames, 0.0f));
    if (blockSize <= 0 || input.channels.empty()) return output;

    if (auto* controller = instance.controller())
        for (const ParamSetting& s : settings) controller->setParamNormalized(s.id, s.value);

    ParameterChanges changes;
    for (const ParamSetting& s : settings) changes.add(s.id, s.value, 0);

    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(blockSize)) {
        const auto count = static_cast<Steinberg::int32>(std::min<std::size_t>(blockSize, frames - start));
        for (int c = 0; c < inChannels; ++c) {
            const auto& source = input.channels[std::min<std::size_t>(c, input.channels.size() - 1)];
            std::memcpy(instance.input(0, c), source.data() + start, count * sizeof(float));
        }
        instance.process(count, start == 0 && !changes.empty() ? &changes : nullptr);
        for (int c = 0; c < outChannels; ++c)
            std::memcpy(output.channels[c].data() + start, instance.output(0, c), count * sizeof(float));
    }
    return output;
}

}  // namespace CorvaneEQ::host
