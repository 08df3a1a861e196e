#pragma once

#include <string>
#include <string_view>

#include "platform/service_slot.h"

// The one folder per user that holds everything outliving a project:
// presets, their metadata, the editor size file and the update files. An
// empty folder means there is none: nothing is then read or written.
namespace CorvaneEQ::platform {

class UserDataFolderSource {
public:
    virtual ~UserDataFolderSource() = default;
    virtual std::string folder() const = 0;
};

// The rule on the real system: `userProfile` when it is set (even when
// empty), otherwise `home`, followed by "/Documents/CorvaneEQ" as a plain
// join; empty when neither is set. Pass the variables' values or null.
std::string userDataFolderFor(const char* userProfile, const char* home);

// The rule applied to this process's USERPROFILE and HOME, read afresh on
// every call.
class EnvironmentUserDataFolder final : public UserDataFolderSource {
public:
    std::string folder() const override;
};

// A fixed folder, for tests ("" stands for a system without one).
class FixedUserDataFolder final : public UserDataFolderSource {
public:
    explicit FixedUserDataFolder(std::string folder) : folder_(std::move(folder)) {}
    std::string folder() const override { return folder_; }

private:
    std::string folder_;
};

// The user data folder: the installed source's, else the environment's.
std::string userDataFolder();

// A file directly in the user data folder: the folder, "/" and `name`;
// empty when there is no user data folder.
std::string userDataFile(std::string_view name);

// Points userDataFolder() at `folder` while the object lives, leaving the
// process environment alone.
class ScopedUserDataFolder {
public:
    explicit ScopedUserDataFolder(std::string folder) : source_(std::move(folder)), install_(source_) {}

private:
    FixedUserDataFolder source_;
    ScopedService<UserDataFolderSource> install_;
};

}  // namespace CorvaneEQ::platform
