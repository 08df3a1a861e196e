#include "presets/preset_library.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "presets/preset_file.h"
#include "presets/preset_folder.h"

namespace CorvaneEQ {

namespace fs = std::filesystem;

namespace {

// The type as the folder listing gives it: a link is a link, never what it
// points at. Where the file system reports types with the names (ext4,
// tmpfs, ...) this costs no system call per entry.
fs::file_type entryType(const fs::directory_entry& entry) {
    std::error_code error;
    if (entry.is_symlink(error) || error) return fs::file_type::symlink;
    if (entry.is_regular_file(error)) return fs::file_type::regular;
    if (entry.is_directory(error)) return fs::file_type::directory;
    return fs::file_type::unknown;
}

// The last component of an entry's path, without making a path of it.
std::string_view fileNameOf(const fs::directory_entry& entry) {
    const std::string& path = entry.path().native();
    const std::size_t slash = path.rfind('/');
    return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
}

// The preset name of a file entry, or false when the entry is no preset.
bool presetNameOf(std::string_view fileName, std::string& name) {
    if (fileName.size() < kPresetExtension.size() ||
        fileName.substr(fileName.size() - kPresetExtension.size()) != kPresetExtension)
        return false;
    name.assign(fileName.substr(0, fileName.size() - kPresetExtension.size()));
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
        if (entryType(entry) == fs::file_type::regular && presetNameOf(fileNameOf(entry), name)) names.push_back(name);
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
        const std::string_view fileName = fileNameOf(entry);
        if (type == fs::file_type::regular) {
            if (presetNameOf(fileName, name)) root.push_back(name);
        } else if (type == fs::file_type::directory && isUtf8Text(fileName)) {
            std::vector<std::string> presets = presetsIn(entry.path());
            if (!presets.empty()) categories.push_back({std::string(fileName), std::move(presets)});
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
