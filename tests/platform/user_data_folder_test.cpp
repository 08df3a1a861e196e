/*
 * Checks how the user data folder follows from two environment values and how a scoped override
 * takes its place. The first test hands pairs of values straight to userDataFolderFor, so the
 * process environment stays untouched. The second goes through userDataFolder and userDataFile,
 * which answer from shared state that ScopedUserDataFolder replaces until its block ends.
 */
#include "platform/user_data_folder.h"

#include <gtest/gtest.h>

namespace CorvaneEQ::platform {
namespace {

TEST(UserDataFolderTest, FollowsUserProfileThenHome) {
    struct Case {
        const char* userProfile;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/ann", nullptr, "/home/ann/Documents/CorvaneEQ"},
        {nullptr, "/home/bob", "/home/bob/Documents/CorvaneEQ"},
        {"/srv/profile", "/home/bob", "/srv/profile/Documents/CorvaneEQ"},  // USERPROFILE wins
        {"", "/home/bob", "/Documents/CorvaneEQ"},                          // set, even empty, is what counts
        {nullptr, "", "/Documents/CorvaneEQ"},
        {nullptr, "/home/ann/", "/home/ann//Documents/CorvaneEQ"},  // a plain join
        {nullptr, "/home/zo\xc3\xab", "/home/zo\xc3\xab/Documents/CorvaneEQ"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // A std::string can't be built from a null pointer; spelling it out also keeps unset apart
        // from empty in a failure's trace.
        SCOPED_TRACE(std::string(c.userProfile ? c.userProfile : "(unset)") + " | " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(userDataFolderFor(c.userProfile, c.home), c.expected);
    }
}

TEST(UserDataFolderTest, ScopedFolderReplacesTheEnvironmentAndRestores) {
    const std::string fromEnvironment = userDataFolder();
    {
        ScopedUserDataFolder outer("/tmp/outer");
        EXPECT_EQ(userDataFolder(), "/tmp/outer");
        EXPECT_EQ(userDataFile("editor-size.txt"), "/tmp/outer/editor-size.txt");
        {
            // No folder at all: files in it have no path either.
            ScopedUserDataFolder none("");
            EXPECT_EQ(userDataFolder(), "");
            EXPECT_EQ(userDataFile("update-cache.json"), "");
        }
        EXPECT_EQ(userDataFolder(), "/tmp/outer");
    }
    // Compared with the value read at the start, so the test holds whatever the machine's
    // environment is.
    EXPECT_EQ(userDataFolder(), fromEnvironment);
    EXPECT_EQ(EnvironmentUserDataFolder().folder(), fromEnvironment);
}

}  // namespace
}  // namespace CorvaneEQ::platform
