#include "presets/preset_library.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "presets/preset_file.h"
#include "presets/preset_folder.h"

namespace CorvaneEQ {

namespace fs = std::filesystem;

namespace {

// The symlink status comes from the directory entry itself, so neither
// this nor the walk stats an entry or follows a link.
fs::file_type entryType(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_status status = entry.symlink_status(error);
    return error ? fs::file_type::none : status.type();
}

// The preset name of a file entry, or false when the entry is no preset.
bool presetNameOf(const std::string& fileName, std::string& name) {
    if (fileName.size() < kPresetExtension.size() ||
        std::string_view(fileName).substr(fileName.size() - kPresetExtension.size()) != kPresetExtension)
        return false;
    name.assign(fileName, 0, fileName.size() - kPresetExtension.size());
    return isUtf8Text(name);
}

template <class Visit>
void walk(const fs::path& folder, Visit visit) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) visit(*it);
}

std::vector<std::string> presetsIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::string name;
    walk(folder, [&](const fs::directory_entry& entry) {
        if (entryType(entry) == fs::file_type::regular && presetNameOf(entry.path().filename().native(), name))
            names.push_back(name);
    });
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

void to_json(nlohmann::json& json, const PresetCategory& category) {
    json = nlohmann::json{{"category", category.category}, {"presets", category.presets}};
}

std::vector<PresetCategory> listPresetLibrary(const fs::path& folder) {
    std::vector<PresetCategory> categories;
    if (folder.empty()) return categories;
    std::vector<std::string> root;
    std::string name;
    walk(folder, [&](const fs::directory_entry& entry) {
        const fs::file_type type = entryType(entry);
        const std::string fileName = entry.path().filename().native();
        if (type == fs::file_type::regular) {
            if (presetNameOf(fileName, name)) root.push_back(name);
        } else if (type == fs::file_type::directory && isUtf8Text(fileName)) {
            std::vector<std::string> presets = presetsIn(entry.path());
            if (!presets.empty()) categories.push_back({fileName, std::move(presets)});
        }
    });
    std::sort(categories.begin(), categories.end(),
              [](const PresetCategory& a, const PresetCategory& b) { return a.category < b.category; });
    if (!root.empty()) {
        std::sort(root.begin(), root.end());
        categories.insert(categories.begin(), PresetCategory{"Custom", std::move(root)});
    }
    return categories;
}

}  // namespace CorvaneEQ
