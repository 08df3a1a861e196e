#include "host/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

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

namespace {

// The main output's response to an impulse on every input channel, long
// enough for the longest FIR set to ring out, so the instance is left in
// silence.
std::vector<float> impulseProbe(PluginInstance& instance, int blockSize) {
    const auto latency = static_cast<std::size_t>(instance.processor()->getLatencySamples());
    const auto block = static_cast<std::size_t>(blockSize);
    const std::size_t blocks = (2 * latency + 4 * block + block - 1) / block;
    std::vector<float> response;
    for (std::size_t b = 0; b < blocks; ++b) {
        for (int c = 0; c < instance.inputChannels(0); ++c) {
            std::fill_n(instance.input(0, c), blockSize, 0.0f);
            if (b == 0) instance.input(0, c)[0] = 1.0f;
        }
        instance.process(blockSize);
        for (int c = 0; c < instance.outputChannels(0); ++c)
            response.insert(response.end(), instance.output(0, c), instance.output(0, c) + blockSize);
    }
    return response;
}

bool sameResponse(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(std::abs(a[i] - b[i]) <= 1e-6f)) return false;
    return true;
}

// Designs made in the background (linear-phase FIR sets) are in place once
// an impulse comes out the same twice running: no set is left to install
// and no crossfade runs. A builder under load takes as long as it takes,
// so this waits on that, not on a time; an instance whose response keeps
// changing (adaptive processing) is given up on after a few seconds.
void waitUntilSettled(PluginInstance& instance, int blockSize) {
    // Only a latency means designs made in the background.
    if (instance.processor() == nullptr || instance.processor()->getLatencySamples() == 0 ||
        instance.outputChannels(0) <= 0)
        return;
    std::vector<float> previous = impulseProbe(instance, blockSize);
    for (int probe = 0; probe < 1000; ++probe) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        std::vector<float> current = impulseProbe(instance, blockSize);
        if (sameResponse(previous, current)) return;
        previous = std::move(current);
    }
}

}  // namespace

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
    if (prerollBlocks > 0) waitUntilSettled(instance, blockSize);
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
