/*
 * Turns the command line into a RenderOptions in a single pass from left to right, then checks the
 * collected values together. An argument starting with "--" consumes the next one as its value,
 * and anything else has to parse as a parameter setting. The first bad argument ends the pass with
 * a reason in `error`, while a failed final check leaves `error` empty, which tells the caller to
 * show the usage text. Options already read stay in the struct even when the result is Invalid.
 */
#include "host/render_options.h"

#include <cstdlib>

namespace CorvaneEQ::host {

const char* renderUsage() {
    return "usage: corvaneeq-render [options] [id=value ...]\n"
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
           "  id=value             set parameter id to a normalised value before rendering\n";
}

RenderCommand parseRenderOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error) {
    error.clear();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help wins over whatever follows it, but not over an earlier bad argument. As the value
        // of another option it is not seen here: "--out --help" names an output file.
        if (arg == "--help" || arg == "-h") return RenderCommand::Help;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (arg.rfind("--", 0) == 0) {
            // Tested before the name is looked up, so an unknown option in last place is reported
            // as needing a value.
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return RenderCommand::Invalid;
            }
            const std::string value = argv[++i];
            // A repeated option overwrites its earlier value. atof and atoi give 0 for text
            // without a number, so "--block abc" becomes 0 and fails the size check below.
            if (arg == "--module")
                options.module = value;
            else if (arg == "--in")
                options.inPath = value;
            else if (arg == "--generate")
                options.generate = value;
            else if (arg == "--frequency")
                options.frequency = std::atof(value.c_str());
            else if (arg == "--seconds")
                options.seconds = std::atof(value.c_str());
            else if (arg == "--rate")
                options.rate = std::atof(value.c_str());
            else if (arg == "--channels")
                options.channels = std::atoi(value.c_str());
            else if (arg == "--write-input")
                options.writeInputPath = value;
            else if (arg == "--state")
                options.statePath = value;
            else if (arg == "--save-state")
                options.saveStatePath = value;
            else if (arg == "--block")
                options.block = std::atoi(value.c_str());
            else if (arg == "--out")
                options.outPath = value;
            else {
                error = "unknown argument '" + arg + "' (see --help)";
                return RenderCommand::Invalid;
            }
            continue;
        }
        ParamSetting setting;
        if (!parseParamSetting(arg, setting)) {
            error = "unknown argument '" + arg + "' (see --help)";
            return RenderCommand::Invalid;
        }
        // Settings add up in command-line order, and repeated ids are all kept.
        options.settings.push_back(setting);
    }
    // Exactly one source, somewhere to write, and sizes that make sense.
    if (options.outPath.empty() || options.inPath.empty() == options.generate.empty() || options.block <= 0 ||
        options.channels < 1 || options.channels > 2 || !(options.rate > 0.0) || !(options.seconds >= 0.0))
        return RenderCommand::Invalid;
    // In the check above, comparing the two empty() results rejects both no source and two
    // sources. The negated comparisons also reject NaN, which `rate <= 0.0` would let through.
    return RenderCommand::Run;
}

}  // namespace CorvaneEQ::host
