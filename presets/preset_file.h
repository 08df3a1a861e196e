#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "params/param_ids.h"

// The preset text file: a header line, then one "id=value" line per
// parameter with the normalised value in the %g form. Written by the
// library's save and by the factory installer, read by load and by the
// values query; it carries values only, no chunk of any feature part.
// Host's UI thread, inside page calls.
namespace CorvaneEQ {

class CorvaneEQController;

struct PresetValue {
    ParamId id = 0;
    double value = 0.0;
};
using PresetValues = std::vector<PresetValue>;

inline constexpr std::string_view kPresetHeader = "# CorvaneEQ preset";
// Exact, letter case included.
inline constexpr std::string_view kPresetExtension = ".corvaneeqpreset";
// A preset written by the plug-in is about 12 KiB; anything past this cap is
// no preset and is read as none.
inline constexpr std::size_t kPresetFileMaxBytes = 1u << 20;
// Significant digits of the values the library saves and of the factory
// files.
inline constexpr int kSavedPresetDigits = 6;
inline constexpr int kFactoryPresetDigits = 9;

// The 555 core ids in file order: 1002, 1003, the 16 band parameters of
// every band (band-major), the 7 spectral parameters of every band, 1004.
const std::vector<ParamId>& corePresetIds();

// The header and one line per value, each ended by a line feed (LF only,
// also for files the host's users move to other systems).
std::string presetFileText(const PresetValues& values, int significantDigits);

// The pairs of a preset text in file order, duplicates kept: a line without
// "=" or starting with "#" is skipped, ids read as strtoul does (low 32 bits
// kept), values as strtod does in the "C" locale; a CR before the LF goes.
PresetValues parsePresetText(std::string_view text);

// The controller's current values of the core ids and of the registry's
// preset-saved feature parameters, written whole to `path` (the old file
// stays intact when writing fails). Creates no folders.
bool writePresetFile(CorvaneEQController& controller, const std::string& path);

// The pairs of the file at `path`; empty for a missing or unreadable path,
// anything but a regular file, or a file above kPresetFileMaxBytes.
PresetValues readPresetFile(const std::string& path);

}  // namespace CorvaneEQ
