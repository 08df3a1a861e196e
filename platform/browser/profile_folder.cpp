/*
 * Builds a per-module profile path from a hash of the module path, so the same inputs give the
 * same folder; nothing is created on disk.
 */
#include "platform/browser/profile_folder.h"

#include <cstdio>
#include <cstdlib>

namespace CorvaneEQ::platform::browser {

std::uint64_t profileHash(const std::u16string& modulePath) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto feed = [&hash](unsigned byte) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    };
    for (const char16_t unit : modulePath) {
        feed(static_cast<unsigned>(unit) & 0xffu);
        // The shift leaves the high byte: unit 0x0142 feeds 0x42, then 0x01.
        feed(static_cast<unsigned>(unit) >> 8);
    }
    return hash;
}

std::string profileFolder(const std::string& localAppData, const std::u16string& modulePath) {
    if (localAppData.empty() || modulePath.empty()) return {};
    // Sixteen zero-padded digits plus the terminator.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(profileHash(modulePath)));
    std::string folder = localAppData;
    if (folder.back() != '/') folder += '/';
    return folder + "webhost/" + hex;
}

std::string localAppDataFolder() {
    // An unset, empty or relative value falls through to HOME; a relative one would depend on the
    // working directory.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return data;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/share";
    return {};
}

}  // namespace CorvaneEQ::platform::browser
