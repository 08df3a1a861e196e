#pragma once

#include <string>
#include <vector>

#include "host/render.h"

namespace CorvaneEQ::host {

// What one run of corvaneeq-render is asked to do.
struct RenderOptions {
    std::string module;
    std::string inPath;
    std::string generate;  // a signal kind, instead of an input file
    double frequency = 1000.0;
    double seconds = 2.0;
    double rate = 48000.0;
    int channels = 2;
    std::string writeInputPath;
    std::string statePath;
    std::string saveStatePath;
    int block = 512;
    std::string outPath;
    std::vector<ParamSetting> settings;
};

enum class RenderCommand { Run, Help, Invalid };

// Reads the command line (argv[0] is the program). Invalid comes with the
// reason in `error`, or an empty one when only the usage text fits.
RenderCommand parseRenderOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error);

// The options' usage text.
const char* renderUsage();

}  // namespace CorvaneEQ::host
