/*
 * Builds the path of the per-user folder, and of files in it, as text without touching the disk.
 * An installed source wins over the environment.
 */
#include "platform/user_data_folder.h"

#include <cstdlib>

namespace CorvaneEQ::platform {

std::string userDataFolderFor(const char* userProfile, const char* home) {
    const char* base = userProfile != nullptr ? userProfile : home;
    if (base == nullptr) return {};
    return std::string(base) + "/Documents/CorvaneEQ";
}

std::string EnvironmentUserDataFolder::folder() const {
    return userDataFolderFor(std::getenv("USERPROFILE"), std::getenv("HOME"));
}

std::string userDataFolder() {
    if (const UserDataFolderSource* installed = ServiceSlot<UserDataFolderSource>::installed())
        return installed->folder();
    return EnvironmentUserDataFolder().folder();
}

std::string userDataFile(std::string_view name) {
    std::string folder = userDataFolder();
    // Without this check a missing folder would turn "a.json" into "/a.json", at the file system
    // root.
    if (folder.empty()) return {};
    folder += '/';
    folder += name;
    return folder;
}

}  // namespace CorvaneEQ::platform
