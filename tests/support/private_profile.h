#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/scoped_env.h"

// A user profile of one test's own, below `folder`: what the module saves
// there (the editor's size, presets) reaches no other test. The update
// settings of the profile the test was started with are copied in, so the
// update check stays off as the build tree's profile has it.
namespace CorvaneEQ::test {

class PrivateProfile {
public:
    explicit PrivateProfile(const std::string& folder)
        : path_(folder + "/profile"), env_("USERPROFILE", prepare(path_).c_str()) {}
    const std::string& path() const { return path_; }

private:
    static const std::string& prepare(const std::string& path) {
        const std::filesystem::path data = std::filesystem::path(path) / "Documents" / "CorvaneEQ";
        std::filesystem::create_directories(data);
        if (const char* old = std::getenv("USERPROFILE")) {
            const std::filesystem::path settings =
                std::filesystem::path(old) / "Documents/CorvaneEQ/update-settings.json";
            std::error_code ignored;
            std::filesystem::copy_file(settings, data / "update-settings.json",
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        return path;
    }

    std::string path_;
    ScopedEnv env_;
};

}  // namespace CorvaneEQ::test
