#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The listing of the preset library: the root presets as "Custom", then one
// category per folder that holds presets. The disk is walked afresh on every
// call (other instances and processes change it without telling).
namespace CorvaneEQ {

struct PresetCategory {
    std::string category;
    std::vector<std::string> presets;  // byte order
};

// The page's form: {"category": ..., "presets": [...]}.
void to_json(nlohmann::json& json, const PresetCategory& category);

// "Custom" with the root presets first when there are any, then the folder
// categories by name, all in byte order. Only regular files with the exact
// extension count, and only folders one level down; links are not followed,
// and names that are not UTF-8 are left out. An unreadable folder adds
// nothing; an error while reading one keeps what was found before it.
std::vector<PresetCategory> listPresetLibrary(const std::filesystem::path& folder);

}  // namespace CorvaneEQ
