// corvaneeq-render: loads the CorvaneEQ module the way a VST3 host does and
// renders a WAV file (or a generated test signal) through it.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "host/render_options.h"
#include "host/test_signal.h"
#include "host/wav_file.h"
#include "pluginterfaces/vst/vstspeaker.h"

using namespace CorvaneEQ::host;

namespace {

// Reads the whole file in binary, so no byte is translated. False means the file could not be
// opened, and `bytes` is then untouched; an empty file counts as success and leaves `bytes` empty.
bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // istreambuf_iterator takes raw characters; the formatted istream_iterator would skip bytes
    // that look like white space and corrupt a binary state.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Replaces what the file held. A failed open needs no test of its own: the stream is then in a
// failed state, the write does nothing and the result is false.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Largest absolute sample over all channels, so samples -0.5 and 0.25 give 0.5; audio without
// samples gives 0.
double peakOf(const AudioData& audio) {
    double peak = 0.0;
    for (const auto& channel : audio.channels)
        for (float s : channel) peak = std::max(peak, static_cast<double>(std::fabs(s)));
    return peak;
}

// Renders as the options say; the process's exit code.
int runRender(const RenderOptions& options) {
    AudioData input;
    std::string error;
    if (!options.inPath.empty()) {
        if (!readWav(options.inPath, input, &error)) {
            std::fprintf(stderr, "corvaneeq-render: %s\n", error.c_str());
            return 1;
        }
        std::printf("input: %s (%zu channels, %zu frames at %.0f Hz)\n", options.inPath.c_str(), input.channels.size(),
                    input.frames(), input.sampleRate);
    } else {
        SignalKind kind;
        if (!parseSignalKind(options.generate, kind)) {
            std::fprintf(stderr, "corvaneeq-render: unknown signal '%s'\n", options.generate.c_str());
            // The parser stores the signal name unchecked, so a wrong one first shows here. It
            // exits with 2, as main does for a bad command line; the other failures in this
            // function exit with 1.
            return 2;
        }
        input = makeSignal(kind, options.rate, options.seconds, options.channels, options.frequency);
        std::printf("input: generated %s, %d channels, %.2f s at %.0f Hz\n", options.generate.c_str(), options.channels,
                    options.seconds, options.rate);
        // Written before the module is loaded, so the signal is on disk even when a later step
        // fails.
        if (!options.writeInputPath.empty()) {
            if (!writeWav(options.writeInputPath, input, &error)) {
                std::fprintf(stderr, "corvaneeq-render: %s\n", error.c_str());
                return 1;
            }
            std::printf("wrote input: %s\n", options.writeInputPath.c_str());
        }
    }

    // Must be declared before the instance: locals are destroyed in reverse order, so the module
    // object outlives the plug-in created from its factory.
    LoadedModule loaded;
    if (!loaded.load(options.module, &error)) {
        std::fprintf(stderr, "corvaneeq-render: cannot load %s: %s\n", options.module.c_str(), error.c_str());
        return 1;
    }
    std::printf("module: %s\n", loaded.path().c_str());

    PluginInstance instance;
    if (!instance.create(loaded.factory(), &error)) {
        std::fprintf(stderr, "corvaneeq-render: %s\n", error.c_str());
        return 1;
    }
    using namespace Steinberg::Vst;
    // One channel asks for mono, any other count for stereo. The same arrangement is requested for
    // the input and the output bus.
    const SpeakerArrangement layout = input.channels.size() == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    // A refusal is not fatal. The output may then have another channel count than the input, which
    // the comparison at the end allows for.
    if (instance.setBusArrangements({layout}, layout) != Steinberg::kResultOk)
        std::printf("note: the plug-in kept its bus arrangement\n");
    // The state goes in before processing is set up and before the id=value settings, so single
    // settings are applied on top of the loaded state. The controller is synced after the
    // component has received the bytes, since the component is its source.
    if (!options.statePath.empty()) {
        std::vector<std::uint8_t> state;
        if (!readFile(options.statePath, state)) {
            std::fprintf(stderr, "corvaneeq-render: cannot read state %s\n", options.statePath.c_str());
            return 1;
        }
        instance.setComponentState(state);
        instance.syncControllerFromComponent();
        std::printf("state: loaded %zu bytes from %s\n", state.size(), options.statePath.c_str());
    }
    // The order matters: rate and block size are given first, and start() is not called when they
    // are refused.
    if (instance.setupProcessing(input.sampleRate, options.block) != Steinberg::kResultOk || !instance.start()) {
        std::fprintf(stderr, "corvaneeq-render: the plug-in refused to start processing\n");
        return 1;
    }
    for (const ParamSetting& s : options.settings) std::printf("parameter %u = %g\n", s.id, s.value);
    // Applying settings can restart the plug-in, which is why the rate and block size are passed
    // again and why this can fail after a successful start.
    if (!applySettings(instance, options.settings, input.sampleRate, options.block)) {
        std::fprintf(stderr, "corvaneeq-render: the plug-in refused to restart after the settings\n");
        return 1;
    }

    const AudioData output = renderThrough(instance, input, options.block);
    // Asked for after the settings and before stop(), so the figure belongs to the configuration
    // that was just rendered.
    const unsigned latency = instance.processor()->getLatencySamples();
    instance.stop();

    if (!options.saveStatePath.empty()) {
        std::vector<std::uint8_t> state;
        // The state is fetched before the file is opened, so a plug-in that delivers none leaves
        // an existing file as it was.
        if (!instance.getComponentState(state) || !writeFile(options.saveStatePath, state)) {
            std::fprintf(stderr, "corvaneeq-render: cannot save state to %s\n", options.saveStatePath.c_str());
            return 1;
        }
        std::printf("state: saved %zu bytes to %s\n", state.size(), options.saveStatePath.c_str());
    }
    if (!writeWav(options.outPath, output, &error)) {
        std::fprintf(stderr, "corvaneeq-render: %s\n", error.c_str());
        return 1;
    }

    // How far the output is from the input, the reported latency taken into
    // account: 0 means the plug-in passed the signal through untouched.
    double difference = 0.0;
    for (std::size_t c = 0; c < output.channels.size(); ++c) {
        // Output channels beyond the input's last one are compared with that last one: with mono
        // input and stereo output, both output channels are measured against input channel 0.
        const auto& in = input.channels[std::min(c, input.channels.size() - 1)];
        // Starts at the latency because earlier output frames have no matching input. With a
        // latency of 100, output frame 100 is compared with input frame 0.
        for (std::size_t n = latency; n < output.frames(); ++n)
            difference = std::max(difference, static_cast<double>(std::fabs(output.channels[c][n] - in[n - latency])));
    }
    std::printf("rendered %zu frames in blocks of %d; latency %u samples\n", output.frames(), options.block, latency);
    std::printf("peak in %.6f, peak out %.6f, largest |out - in| %.9g\n", peakOf(input), peakOf(output), difference);
    std::printf("wrote output: %s\n", options.outPath.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    RenderOptions options;
    // Set before parsing, so that --module can replace this built-in default.
    options.module = CORVANE_MODULE_PATH;
    std::string error;
    switch (parseRenderOptions(argc, argv, options, error)) {
        case RenderCommand::Help: std::fputs(renderUsage(), stdout); return 0;
        case RenderCommand::Invalid:
            // An empty reason means no single argument is to blame, so the usage text is printed
            // instead. Both cases exit with 2, while a request for help exits with 0.
            if (error.empty())
                std::fputs(renderUsage(), stdout);
            else
                std::fprintf(stderr, "corvaneeq-render: %s\n", error.c_str());
            return 2;
        case RenderCommand::Run: break;
    }
    return runRender(options);
}
