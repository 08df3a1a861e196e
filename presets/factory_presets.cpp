/*
 * Holds the factory presets as band settings and turns them into preset files in the user's
 * library. Installation reads the controller's defaults once, lays each preset's bands over a copy
 * of them, and writes the resulting text under the preset's category folder. The marker is checked
 * before any of this and written after it. The tags do not go into the files here; factoryTagMap
 * serves them from memory.
 */
#include "presets/factory_presets.h"

#include <system_error>

#include "params/value_mapping.h"
#include "platform/atomic_file.h"
#include "plugin/controller.h"
#include "presets/preset_tags.h"

namespace CorvaneEQ {

namespace fs = std::filesystem;

namespace {

constexpr int kBell = 0, kLowShelf = 1, kHighShelf = 2, kLowCut = 3, kHighCut = 4;
constexpr int k12dB = 1, k24dB = 2, k48dB = 3;
// Steps of the shape (9 entries) and slope (5 entries) lists.
constexpr double kShapeStep = 1.0 / 8.0;
// An index becomes a normalised value by dividing by the last index: shape kHighCut gives 4 / 8 =
// 0.5, slope k48dB gives 3 / 4 = 0.75.
constexpr double kSlopeStep = 1.0 / 4.0;

std::map<std::string, std::vector<std::string>> buildTagMap() {
    std::map<std::string, std::vector<std::string>> map;
    for (const FactoryPreset& preset : factoryPresetTable())
        map.emplace(preset.category + "/" + preset.name, splitTags(preset.tags));
    return map;
}

// Overwrites in place and ignores an id the list lacks, so a preset keeps the number and order of
// the defaults.
void setFirst(PresetValues& values, ParamId id, double value) {
    for (PresetValue& pair : values)
        if (pair.id == id) {
            pair.value = value;
            return;
        }
}

}  // namespace

// Trailing fields left out of a band take BandSpec's defaults, so a bell without a slope gets
// slope 0. Category and name make up both the file's path and the key in factoryTagMap, so a
// rename changes both.
std::vector<FactoryPreset> factoryPresetTable() {
    return {
        {"Vocals",
         "Vocal Presence",
         {{kLowCut, 80, 0, 0.707, k12dB},
          {kBell, 300, -2, 1.2},
          {kBell, 3000, 2.5, 1.0},
          {kHighShelf, 10000, 2, 0.707}},
         "vocal, presence, bright"},
        {"Vocals", "De-Mud and Air", {{kBell, 250, -3, 1.4}, {kHighShelf, 12000, 3, 0.707}}, "vocal, clean-up, air"},
        {"Drums",
         "Kick Tighten",
         {{kLowCut, 30, 0, 0.707, k24dB}, {kBell, 60, 3, 1.2}, {kBell, 350, -4, 1.5}, {kBell, 3500, 2, 1.4}},
         "drums, kick, punch"},
        {"Drums",
         "Snare Body and Crack",
         {{kLowCut, 80, 0, 0.707, k12dB}, {kBell, 200, 2.5, 1.2}, {kBell, 900, -2, 2.0}, {kBell, 5000, 2.5, 1.2}},
         "drums, snare, punch"},
        {"Guitar",
         "Electric Clean-Up",
         {{kLowCut, 90, 0, 0.707, k12dB}, {kBell, 400, -2, 1.2}, {kHighCut, 11000, 0, 0.707, k12dB}},
         "guitar, clean-up"},
        {"Bass",
         "Bass Definition",
         {{kLowCut, 35, 0, 0.707, k24dB}, {kBell, 100, 2, 1.0}, {kBell, 250, -2, 1.2}, {kBell, 700, 2, 1.5}},
         "bass, low end, clarity"},
        {"Mix Bus",
         "Gentle Smile",
         {{kLowShelf, 80, 1.5, 0.707}, {kHighShelf, 10000, 1.5, 0.707}},
         "mix bus, mastering, wide"},
        {"Utility",
         "Telephone",
         {{kLowCut, 400, 0, 0.707, k48dB}, {kHighCut, 3500, 0, 0.707, k48dB}, {kBell, 1500, 4, 1.0}},
         "utility, fx, lo-fi"},
    };
}

// The key has the form "Drums/Kick Tighten", without the file extension.
const std::map<std::string, std::vector<std::string>>& factoryTagMap() {
    static const std::map<std::string, std::vector<std::string>> map = buildTagMap();
    return map;
}

PresetValues corePresetDefaults(CorvaneEQController& controller) {
    PresetValues values;
    values.reserve(corePresetIds().size());
    for (const ParamId id : corePresetIds()) {
        const Steinberg::Vst::Parameter* parameter = controller.getParameterObject(id);
        // An id without a parameter object still gets an entry, which keeps the list aligned with
        // corePresetIds.
        values.push_back({id, parameter != nullptr ? parameter->getInfo().defaultNormalizedValue : 0.0});
    }
    return values;
}

// Bands beyond those the preset lists keep their defaults. The first band of "Vocal Presence", a
// low cut at 12 dB/oct, gets shape 3 / 8 = 0.375 and slope 1 / 4 = 0.25.
std::string factoryPresetText(const FactoryPreset& preset, const PresetValues& defaults) {
    PresetValues values = defaults;
    for (std::size_t i = 0; i < preset.bands.size() && i < static_cast<std::size_t>(kParamBandCount); ++i) {
        const BandSpec& band = preset.bands[i];
        const int b = static_cast<int>(i);
        // The inverses of the core mappings (they clamp to the ranges).
        setFirst(values, bandParamId(kBandBase, b, kBandEnabled), 1.0);
        setFirst(values, bandParamId(kBandBase, b, kBandShape), band.shape * kShapeStep);
        setFirst(values, bandParamId(kBandBase, b, kBandFreq), mapping::normFrequency(band.frequencyHz));
        setFirst(values, bandParamId(kBandBase, b, kBandGain), mapping::normGain(band.gainDb));
        setFirst(values, bandParamId(kBandBase, b, kBandQ), mapping::normQ(band.q));
        setFirst(values, bandParamId(kBandBase, b, kBandSlope), mapping::clampTo(band.slope, 0, 4) * kSlopeStep);
    }
    return presetFileText(values, kFactoryPresetDigits);
}

// A preset added to the table does not reach a library whose marker already exists, since the
// marker stands for the whole set.
void installFactoryPresets(CorvaneEQController& controller, const fs::path& folder) {
    const std::string marker = folder.native() + "/" + std::string(kFactoryMarkerName);
    std::error_code error;
    // The link itself is looked at, so even a dangling link of the marker's name counts as
    // present.
    const fs::file_status status = fs::symlink_status(marker, error);
    if (status.type() != fs::file_type::not_found) return;  // there, or unknown

    const PresetValues defaults = corePresetDefaults(controller);
    for (const FactoryPreset& preset : factoryPresetTable()) {
        const std::string category = folder.native() + "/" + preset.category;
        fs::create_directories(category, error);
        // The error code is tested, not the return value, which is also false when the folder was
        // already there.
        if (error) continue;
        // Never replaces: not a user's file of that name, nor one another
        // process installing at the same moment has just written.
        platform::writeNewFileAtomically(category + "/" + preset.name + std::string(kPresetExtension),
                                         factoryPresetText(preset, defaults));
    }
    // Written last, so a run cut short leaves no marker and the next one fills in what is missing.
    // A preset that was skipped does not hold the marker back.
    platform::writeFileAtomically(marker, kFactoryMarkerText);
}

}  // namespace CorvaneEQ
