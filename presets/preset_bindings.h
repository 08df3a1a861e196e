#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "presets/preset_library.h"

// The preset library as the editor page reaches it: list, load, save,
// delete and read the values of presets, and list their metadata. One per
// controller, which owns it and outlives it. Every operation starts from
// presetsDirectory (so the first one sets the library up), looks at the
// disk afresh and throws nothing: failures answer false, an empty list or an
// empty object. Host's UI thread, inside page calls.
namespace CorvaneEQ {

class CorvaneEQController;

class PresetBindings {
public:
    explicit PresetBindings(CorvaneEQController& controller) : controller_(controller) {}

    // Converts to the page's array of {"category", "presets"} as it is.
    std::vector<PresetCategory> listPresets();
    // True when an entry of that name exists, even one that is no readable
    // preset (then nothing is applied).
    bool loadPreset(const std::string& name);
    // Writes the controller's values (replacing the file whole) and marks
    // the host's project as changed.
    bool savePreset(const std::string& name);
    // Removes the file (or an empty folder of that name) and its metadata.
    bool deletePreset(const std::string& name);
    // {"id": value} of the file's finite values for parameters the
    // controller has, clamped to 0..1, the later of a repeated id winning.
    nlohmann::json presetValues(const std::string& name);
    // {"name": {"factory", "favorite", "tags"}} of every listed preset, the
    // bare name for a root preset.
    nlohmann::json listPresetMeta();

private:
    CorvaneEQController& controller_;
};

}  // namespace CorvaneEQ
