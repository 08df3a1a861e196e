/*
 * Finds the preset library on disk and maps preset names to paths in it. presetFilePath joins its
 * parts without checking them, so a name has to pass isValidPresetName before it gets there.
 */
#include "presets/preset_folder.h"

#include <system_error>

#include "platform/user_data_folder.h"
#include "presets/factory_presets.h"
#include "presets/preset_file.h"
#include "vst3/string_convert.h"

namespace CorvaneEQ {

std::string presetsFolder() {
    std::string folder = platform::userDataFolder();
    // Without this check an empty base would give "/presets" at the file system's root.
    if (folder.empty()) return {};
    return folder + "/presets";
}

std::filesystem::path presetsDirectory(CorvaneEQController& controller) {
    const std::string folder = presetsFolder();
    if (folder.empty()) return {};
    const std::filesystem::path path(folder);
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // An existing folder is no error, so the installer is called on each successful pass, not just
    // the first.
    if (!error) installFactoryPresets(controller, path);
    return path;
}

bool isValidPresetName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    if (name.find("//") != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    for (;;) {
        const std::size_t slash = name.find('/');
        // Refuses "." and ".." as parts: in "Pop/../x" the first part passes and the second, all
        // dots, fails.
        if (name.substr(0, slash).find_first_not_of(". ") == std::string_view::npos) return false;
        if (slash == std::string_view::npos) return true;
        name.remove_prefix(slash + 1);
    }
}

std::filesystem::path presetFilePath(const std::filesystem::path& folder, std::string_view name) {
    // Built as text because the path's own "/" operator would drop the folder for a name starting
    // with "/".
    std::string path = folder.native();
    path += '/';
    path += name;
    path += kPresetExtension;
    return path;
}

bool isUtf8Text(std::string_view text) {
    // ASCII, by far the common case, needs no conversion. Otherwise a
    // malformed sequence comes back from the round trip as U+FFFD.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return vst3::utf16ToUtf8(vst3::utf8ToUtf16(text)) == text;
    return true;
}

}  // namespace CorvaneEQ
