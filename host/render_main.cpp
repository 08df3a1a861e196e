// corvaneeq-render: loads the CorvaneEQ module the way a VST3 host does and
// renders a WAV file (or a generated test signal) through it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/plugin_instance.h"
#include "host/render.h"
#include "host/test_signal.h"
#include "host/wav_file.h"
#include "pluginterfaces/vst/vstspeaker.h"

using namespace CorvaneEQ::host;

namespace {

void usage() {
    std::printf(
        "usage: corvaneeq-render [options] [id=value ...]\n"
        "  --module PATH        CorvaneEQ.vst3 bundle or its .so (default: the build's bundle)\n"
        "  --in FILE.wav        input file\n"
        "  --generate KIND      sine | sweep | noise | impulse | silence (instead of --in)\n"
        "  --frequency HZ       sine frequency (default 1000)\n"
        "  --seconds S          generated length (default 2)\n"
        "  --rate HZ            generated sample rate (default 48000)\n"
        "  --channels N         generated channels, 1 or 2 (default 2)\n"
        "  --write-input FILE   also write the input signal as WAV\n"
        "  --state FILE         load this processor state before rendering\n"
        "  --save-state FILE    write the processor state after rendering\n"
        "  --block N            host block size (default 512)\n"
        "  --out FILE.wav       output file (required)\n"
        "  id=value             set parameter id to a normalised value before rendering\n");
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

double peakOf(const AudioData& audio) {
    double peak = 0.0;
    for (const auto& channel : audio.channels)
        for (float s : channel) peak = std::max(peak, static_cast<double>(std::fabs(s)));
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    std::string module = CORVANE_MODULE_PATH;
    std::string inPath, outPath, writeInputPath, statePath, saveStatePath, generate;
    double frequency = 1000.0, seconds = 2.0, rate = 48000.0;
    int channels = 2, block = 512;
    std::vector<ParamSetting> settings;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](const char* what) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "corvaneeq-render: %s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") { usage(); return 0; }
        else if (arg == "--module") module = next("--module");
        else if (arg == "--in") inPath = next("--in");
        else if (arg == "--generate") generate = next("--generate");
        else if (arg == "--frequency") frequency = std::atof(next("--frequency").c_str());
        else if (arg == "--seconds") seconds = std::atof(next("--seconds").c_str());
        else if (arg == "--rate") rate = std::atof(next("--rate").c_str());
        else if (arg == "--channels") channels = std::atoi(next("--channels").c_str());
        else if (arg == "--write-input") writeInputPath = next("--write-input");
        else if (arg == "--state") statePath = next("--state");
        else if (arg == "--save-state") saveStatePath = next("--save-state");
        else if (arg == "--block") block = std::atoi(next("--block").c_str());
        else if (arg == "--out") outPath = next("--out");
        else {
            ParamSetting setting;
            if (!parseParamSetting(arg, setting)) {
                std::fprintf(stderr, "corvaneeq-render: unknown argument '%s' (see --help)\n", arg.c_str());
                return 2;
            }
            settings.push_back(setting);
        }
    }
    if (outPath.empty() || (inPath.empty() == generate.empty()) || block <= 0 || channels < 1 || channels > 2 ||
        !(rate > 0.0) || !(seconds >= 0.0)) {
        usage();
        return 2;
    }

    AudioData input;
    std::string error;
    if (!inPath.empty()) {
        if (!readWav(inPath, input, &error)) {
            std::fprintf(stderr, "corvaneeq-render: %s\n", error.c_str());
            return 1;
        }
        std::printf("input: %s (%zu channels, %zu frames at %.0f Hz)\n", inPath.c_str(), input.channels.size(),
                    input.frames(), input.sampleRate);
    } else {
        SignalKind kind;
        if (!parseSignalKind(generate, kind)) {
            std::fprintf(stderr, "corvaneeq-render: unknown signal '%s'\n", generate.c_str());
            return 2;
        }
        input = makeSignal(kind, rate, seconds, channels, frequency);
        std::printf("input: generated %s, %d channels, %.2f s at %.0f Hz\n", generate.c_str(), channels, seconds, rate);
        if (!writeInputPath.empty()) {
            if (!writeWav(writeInputPath, input, &error)) {
                std::fprintf(stderr, "corvaneeq-render: %s\n", error.c_str());
                return 1;
            }
            std::printf("wrote input: %s\n", writeInputPath.c_str());
        }
    }

    LoadedModule loaded;
    if (!loaded.load(module, &error)) {
        std::fprintf(stderr, "corvaneeq-render: cannot load %s: %s\n", module.c_str(), error.c_str());
        return 1;
    }
    std::printf("module: %s\n", loaded.path().c_str());

    PluginInstance instance;
    if (!instance.create(loaded.factory(), &error)) {
        std::fprintf(stderr, "corvaneeq-render: %s\n", error.c_str());
        return 1;
    }
    using namespace Steinberg::Vst;
    const SpeakerArrangement layout = input.channels.size() == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    if (instance.setBusArrangements({layout}, layout) != Steinberg::kResultOk)
        std::printf("note: the plug-in kept its bus arrangement\n");
    if (!statePath.empty()) {
        std::vector<std::uint8_t> state;
        if (!readFile(statePath, state)) {
            std::fprintf(stderr, "corvaneeq-render: cannot read state %s\n", statePath.c_str());
            return 1;
        }
        instance.setComponentState(state);
        instance.syncControllerFromComponent();
        std::printf("state: loaded %zu bytes from %s\n", state.size(), statePath.c_str());
    }
    if (instance.setupProcessing(input.sampleRate, block) != Steinberg::kResultOk || !instance.start()) {
        std::fprintf(stderr, "corvaneeq-render: the plug-in refused to start processing\n");
        return 1;
    }
    for (const ParamSetting& s : settings) std::printf("parameter %u = %g\n", s.id, s.value);
    if (!applySettings(instance, settings, input.sampleRate, block)) {
        std::fprintf(stderr, "corvaneeq-render: the plug-in refused to restart after the settings\n");
        return 1;
    }

    const AudioData output = renderThrough(instance, input, block);
    const unsigned latency = instance.processor()->getLatencySamples();
    instance.stop();

    if (!saveStatePath.empty()) {
        std::vector<std::uint8_t> state;
        if (!instance.getComponentState(state) || !writeFile(saveStatePath, state)) {
            std::fprintf(stderr, "corvaneeq-render: cannot save state to %s\n", saveStatePath.c_str());
            return 1;
        }
        std::printf("state: saved %zu bytes to %s\n", state.size(), saveStatePath.c_str());
    }
    if (!writeWav(outPath, output, &error)) {
        std::fprintf(stderr, "corvaneeq-render: %s\n", error.c_str());
        return 1;
    }

    // How far the output is from the input, the reported latency taken into
    // account: 0 means the plug-in passed the signal through untouched.
    double difference = 0.0;
    for (std::size_t c = 0; c < output.channels.size(); ++c) {
        const auto& in = input.channels[std::min(c, input.channels.size() - 1)];
        for (std::size_t n = latency; n < output.frames(); ++n)
            difference = std::max(difference, static_cast<double>(std::fabs(output.channels[c][n] - in[n - latency])));
    }
    std::printf("rendered %zu frames in blocks of %d; latency %u samples\n", output.frames(), block, latency);
    std::printf("peak in %.6f, peak out %.6f, largest |out - in| %.9g\n", peakOf(input), peakOf(output), difference);
    std::printf("wrote output: %s\n", outPath.c_str());
    return 0;
}
