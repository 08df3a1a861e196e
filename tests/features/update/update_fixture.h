#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/user_data_folder.h"
#include "tests/platform/temp_folder.h"

// A user data folder of the test's own and a wall clock that moves only
// when told, for every update test.
namespace CorvaneEQ::test {

class UpdateFixture : public ::testing::Test {
protected:
    static constexpr std::int64_t kNow = 1700000000;

    std::string fileText(const std::string& name) const {
        std::ifstream in(folder.file(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool fileExists(const std::string& name) const { return std::ifstream(folder.file(name)).good(); }
    void writeFile(const std::string& name, const std::string& text) const {
        std::ofstream(folder.file(name), std::ios::binary) << text;
    }

    TempFolder folder;
    platform::ScopedUserDataFolder data{folder.path()};
    platform::ManualClock clock{0, kNow};
    platform::ScopedClock useClock{clock};
};

}  // namespace CorvaneEQ::test
