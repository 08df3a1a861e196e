#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "presets/preset_file.h"

// The eight factory presets: kept in the module as band settings and written
// once into the user's library as ordinary preset files. A marker file in
// the presets folder records that this was done; while it exists the
// installer writes nothing, so presets a user deleted stay deleted.
namespace CorvaneEQ {

class CorvaneEQController;

struct BandSpec {
    int shape = 0;  // 0 Bell, 1 Low Shelf, 2 High Shelf, 3 Low Cut, 4 High Cut
    double frequencyHz = 1000.0;
    double gainDb = 0.0;
    double q = 0.707;
    int slope = 0;  // 0 "6 dB/oct" ... 4 "96 dB/oct"
};

struct FactoryPreset {
    std::string category;
    std::string name;
    std::vector<BandSpec> bands;  // EQ band 1 onwards; at most 24 are used
    std::string tags;             // comma-separated
};

// The marker's only meaning is its existence; its text is for the user.
inline constexpr std::string_view kFactoryMarkerName = ".factory-presets-1";
inline constexpr std::string_view kFactoryMarkerText =
    "Factory presets written by CorvaneEQ 1.2.0.0. Delete this file to have them written again.\n";

// The eight presets, made afresh on every call.
std::vector<FactoryPreset> factoryPresetTable();

// "category/name" of each factory preset to its tags split and normalised;
// built once (thread-safe) and read-only afterwards.
const std::map<std::string, std::vector<std::string>>& factoryTagMap();

// The 555 core ids in file order, each with the default of the controller's
// parameter object (0 for an id it lacks), so the factory files and the
// parameters agree on what a default is.
PresetValues corePresetDefaults(CorvaneEQController& controller);

// The factory preset's file contents: the core defaults with its bands set.
std::string factoryPresetText(const FactoryPreset& preset, const PresetValues& defaults);

// Writes the missing factory presets and then the marker, unless the marker
// (any entry of that name) exists or its status cannot be read. Never
// replaces an existing file, also one that another process creates
// meanwhile. Failures skip a preset silently.
void installFactoryPresets(CorvaneEQController& controller, const std::filesystem::path& folder);

}  // namespace CorvaneEQ
