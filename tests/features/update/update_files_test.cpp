// The settings and cache files: their exact bytes, what a damaged or
// hand-edited file falls back to, and that without a user data folder
// nothing is read or written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "features/update/update_build_settings.h"
#include "features/update/update_files.h"
#include "features/update/update_state.h"
#include "platform/fake_https_client.h"
#include "tests/features/update/update_fixture.h"
#include "tests/features/update/update_test_service.h"

namespace CorvaneEQ {
namespace {

using UpdateFilesTest = test::UpdateFixture;

// Writes, damages and reloads the two update files, and compares their exact text and the values
// that loading falls back to. Settings are forgiving, with each member falling back by itself,
// while a cache is accepted or refused as a whole. The fixture's folder and fixed clock make the
// bytes predictable, and the last tests replace that folder to see where saving goes. The helper
// wraps text in a given number of array levels for the depth limit.
std::string nested(int levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST_F(UpdateFilesTest, BothFilesAreCompactWithSortedKeys) {
    // The struct lists the skipped version before the time, yet the file has its keys in
    // alphabetical order.
    saveUpdateSettings({false, "1.5.0", 1700086400});
    EXPECT_EQ(fileText("update-settings.json"),
              R"({"enabled":false,"remindUntil":1700086400,"skippedVersion":"1.5.0"})");
    // The two-byte character is stored as it is, while the quotes are escaped.
    saveUpdateCache({1700000000, true, {"1.5.0", "https://www.corvanedsp.com/r", "caf\xC3\xA9 \"quoted\""}});
    EXPECT_EQ(fileText("update-cache.json"),
              "{\"fetchedAt\":1700000000,\"hasRelease\":true,\"release\":{\"notes\":\"caf\xC3\xA9 \\\"quoted\\\"\","
              "\"url\":\"https://www.corvanedsp.com/r\",\"version\":\"1.5.0\"}}");
    // No release member without a release, whatever the struct holds.
    saveUpdateCache({1700000000, false, {"9.9", "https://x.example/", "x"}});
    EXPECT_EQ(fileText("update-cache.json"), R"({"fetchedAt":1700000000,"hasRelease":false})");
    // After two saves no temporary file may be left beside the cache.
    EXPECT_FALSE(fileExists("update-cache.json.tmp"));
}

TEST_F(UpdateFilesTest, SwitchingOffWritesTheWholeSettingsFile) {
    platform::FakeHttpsClient fake;
    test::TestUpdateService service(fake, "https://updates.invalid");
    EXPECT_TRUE(updateStateSnapshot(*service).enabled);  // no file yet
    setUpdateEnabled(false, *service);
    // Members that were never set are written as well, with their default values.
    EXPECT_EQ(fileText("update-settings.json"), R"({"enabled":false,"remindUntil":0,"skippedVersion":""})");
}

TEST_F(UpdateFilesTest, SettingsMembersOfTheWrongKindFallBackOneByOne) {
    struct Case {
        const char* text;
        bool enabled;
        std::string skipped;
        std::int64_t remindUntil;
    };
    // 1e9 and 1.5 aren't JSON integers, so both give 0, while -5 is an integer and is kept. The
    // largest unsigned value, 2^64 - 1, is held at INT64_MAX; a plain conversion would give -1, a
    // time long past. Broken JSON loses even a readable "enabled":false.
    const Case cases[] = {
        {R"({"enabled":false,"skippedVersion":"1.5.0","remindUntil":1700000100})", false, "1.5.0", 1700000100},
        {R"({"enabled":false,"skippedVersion":"abc","remindUntil":1.5})", false, "", 0},
        {R"({"enabled":0,"skippedVersion":150,"remindUntil":"1700000100"})", true, "", 0},
        {R"({"remindUntil":1e9})", true, "", 0},
        {R"({"remindUntil":-5})", true, "", -5},
        {R"({"remindUntil":18446744073709551615})", true, "", INT64_MAX},  // never wraps into the past
        {R"({"skippedVersion":"1..2","other":true})", true, "", 0},
        {R"([false])", true, "", 0},
        {R"({"enabled":false)", true, "", 0},
        {"", true, "", 0},
        {nullptr, true, "", 0},  // no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "no file");
        // Without this the last row, which writes no file, would read the one from the row before.
        std::remove(folder.file("update-settings.json").c_str());
        if (c.text != nullptr) writeFile("update-settings.json", c.text);
        const UpdateSettings settings = loadUpdateSettings();
        EXPECT_EQ(settings.enabled, c.enabled);
        EXPECT_EQ(settings.skippedVersion, c.skipped);
        EXPECT_EQ(settings.remindUntil, c.remindUntil);
    }
}

TEST_F(UpdateFilesTest, ACacheCountsOnlyWithAValidRelease) {
    // Only a member, without outer braces, so that rows can splice it into an object.
    const std::string release = R"("release":{"version":"1.5.0","url":"https://www.corvanedsp.com/r","notes":"n"})";
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    // The outer object and the release are two levels, so 62 arrays inside make 64, which is
    // accepted, and 63 make 65, which isn't. The limit covers the whole text, even a member that
    // is otherwise ignored. A release is looked at only when hasRelease is true.
    const Case cases[] = {
        {"with a release", R"({"fetchedAt":1700000000,"hasRelease":true,)" + release + "}", true},
        {"without one", R"({"fetchedAt":1700000000,"hasRelease":false})", true},
        {"without one, a release ignored", R"({"fetchedAt":1,"hasRelease":false,"release":7})", true},
        {"hasRelease without release", R"({"fetchedAt":1700000000,"hasRelease":true})", false},
        {"release with a bad version", R"({"fetchedAt":1700000000,"hasRelease":true,"release":{"version":"1.5.x"}})",
         false},
        {"release not an object", R"({"fetchedAt":1700000000,"hasRelease":true,"release":"1.5.0"})", false},
        {"fetchedAt with a fraction", R"({"fetchedAt":1.5,"hasRelease":false})", false},
        {"fetchedAt missing", R"({"hasRelease":false})", false},
        {"hasRelease not a boolean", R"({"fetchedAt":1700000000,"hasRelease":1})", false},
        {"not an object", "[]", false},
        {"not JSON", "{", false},
        {"64 levels", R"({"fetchedAt":1,"hasRelease":true,"release":{"version":"1.5.0","x":)" + nested(62, "0") + "}}",
         true},
        {"65 levels", R"({"fetchedAt":1,"hasRelease":true,"release":{"version":"1.5.0","x":)" + nested(63, "0") + "}}",
         false},
        {"deep anywhere", R"({"fetchedAt":1,"hasRelease":false,"x":)" + nested(100000, "") + "}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile("update-cache.json", c.text);
        UpdateCache cache;
        // A marker that a refused cache must leave in place.
        cache.fetchedAt = 42;
        EXPECT_EQ(loadUpdateCache(cache), c.valid);
        if (!c.valid) {
            EXPECT_EQ(cache.fetchedAt, 42);
        }
    }

    // A stored release passes the reply's rules again.
    writeFile("update-cache.json",
              R"({"fetchedAt":5,"hasRelease":true,"release":{"version":"1.5.0","url":"http://x","notes":"a\nb"}})");
    // The plain http link is replaced by the fallback page and the line break by a space, just as
    // in a fresh reply, so editing the cache by hand can't bring either to the page.
    UpdateCache cleaned;
    ASSERT_TRUE(loadUpdateCache(cleaned));
    EXPECT_EQ(cleaned.fetchedAt, 5);
    EXPECT_EQ(cleaned.release.url, updateFallbackPage());
    EXPECT_EQ(cleaned.release.notes, "a b");
}

TEST_F(UpdateFilesTest, TheUserDataFolderIsCreatedForTheFirstSave) {
    // None of the three levels exists yet, so saving has to create them all.
    const std::string deeper = folder.file("not/yet/there");
    platform::ScopedUserDataFolder inside(deeper);
    saveUpdateSettings({true, "", 7});
    EXPECT_EQ(loadUpdateSettings().remindUntil, 7);
    EXPECT_TRUE(std::filesystem::is_regular_file(deeper + "/update-settings.json"));
}

TEST_F(UpdateFilesTest, WithoutAUserDataFolderNothingIsTouched) {
    // Relative paths would land in the working folder: make it one we watch.
    test::TempFolder working;
    // The working folder belongs to the whole process, so it is remembered here and put back
    // before the temporary folder is removed.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(working.path());
    {
        platform::ScopedUserDataFolder none("");
        // A 404 is an answer that means no release, so the check ends without a body to parse.
        platform::FakeHttpsClient fake(platform::HttpResponse{true, 404, ""});
        test::TestUpdateService service(fake, "https://updates.invalid");
        service->addUpdateListener();
        remindLater(*service);
        setUpdateEnabled(true, *service);  // starts the check: no cache can be read
        ASSERT_TRUE(service.waitUntilEnded());
        // The single request shows that the check went to the server.
        EXPECT_EQ(fake.requests().size(), 1u);
        EXPECT_TRUE(updateStateSnapshot(*service).enabled);
        // The reminder set above went nowhere, so loading gives the default again.
        EXPECT_EQ(loadUpdateSettings().remindUntil, 0);
        UpdateCache cache;
        EXPECT_FALSE(loadUpdateCache(cache));
    }
    std::filesystem::current_path(previous);
    // Both places a stray file could land are checked: the working folder and the fixture's own
    // data folder.
    EXPECT_TRUE(working.entries().empty());
    EXPECT_TRUE(folder.entries().empty());
}

}  // namespace
}  // namespace CorvaneEQ
