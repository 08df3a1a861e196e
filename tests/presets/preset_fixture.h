/*
 * Sets up a plug-in instance whose presets live under a temporary folder, with small helpers to
 * write, read and list files there. The members redirect the user data folder before SetUp creates
 * the plug-in, and SetUp then empties the handler, so a test sees only the calls it caused itself.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/host_context.h"
#include "platform/small_file.h"
#include "platform/user_data_folder.h"
#include "plugin/controller.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/in_process_plugin.h"

// The preset tests work on real files: a fresh user data folder in a
// temporary folder, and the plug-in built into the test program with the
// host's recording component handler.
namespace CorvaneEQ::test {

inline std::string contentOf(const std::string& path) {
    std::string bytes;
    platform::readSmallFile(path, bytes);
    return bytes;
}

// An error in making the parent folders is ignored because fopen then fails. fclose counts towards
// the result, since buffered bytes may be written only there.
inline bool writeText(const std::string& path, const std::string& text) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

// A folder that cannot be opened gives an empty set, not an exception.
inline std::set<std::string> entriesOf(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

class PresetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        ASSERT_TRUE(plugin.create());
        controller = dynamic_cast<CorvaneEQController*>(plugin.instance.controller());
        ASSERT_NE(controller, nullptr);
        handler().clear();
    }

    host::RecordingComponentHandler& handler() { return plugin.instance.handler(); }
    std::vector<host::HandlerCall> edits() {
        std::vector<host::HandlerCall> calls;
        for (const host::HandlerCall& call : handler().calls())
            if (call.kind == host::HandlerCall::Kind::BeginEdit || call.kind == host::HandlerCall::Kind::PerformEdit ||
                call.kind == host::HandlerCall::Kind::EndEdit)
                calls.push_back(call);
        return calls;
    }

    // Declaration order matters: the paths are built from temp, and the plug-in is destroyed
    // before the folder override and the temporary folder go.
    TempFolder temp;
    std::string userFolder = temp.file("Documents/CorvaneEQ");
    std::string presets = userFolder + "/presets";
    platform::ScopedUserDataFolder scopedFolder{userFolder};
    InProcessPlugin plugin;
    CorvaneEQController* controller = nullptr;
};

}  // namespace CorvaneEQ::test
