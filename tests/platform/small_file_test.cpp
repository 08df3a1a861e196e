/*
 * Checks which paths readSmallFile accepts, how it applies its size cap and what it leaves in the
 * output string, using a temporary folder filled with a file, link, folder and named pipe, plus
 * device nodes and missing paths.
 */
#include "platform/small_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/temp_folder.h"

namespace CorvaneEQ::platform {
namespace {

void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(SmallFileTest, ReadsRegularFilesWithinTheCapOnly) {
    test::TempFolder folder;
    // The length is given because the constructor would otherwise stop at the NUL; with the binary
    // write it shows that bytes arrive unchanged.
    const std::string withNul("a\0b\r\nc", 6);
    writeBytes(folder.file("text"), withNul);
    writeBytes(folder.file("empty"), "");
    ASSERT_EQ(symlink(folder.file("text").c_str(), folder.file("link").c_str()), 0);
    ASSERT_EQ(mkdir(folder.file("folder").c_str(), 0755), 0);
    // Nothing ever writes to this pipe: a reader that opened it blindly
    // would wait forever.
    ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0644), 0);

    struct Case {
        std::string path;
        std::size_t cap;
        bool read;
        std::string bytes;
    };
    // The cap is inclusive: the 6-byte file passes with a cap of 6 and fails with 5, and an empty
    // file passes even with 0.
    const Case cases[] = {
        {folder.file("text"), 1024, true, withNul},
        {folder.file("text"), 6, true, withNul},  // exactly at the cap
        {folder.file("text"), 5, false, ""},
        {folder.file("empty"), 0, true, ""},
        {folder.file("link"), 1024, true, withNul},  // links are followed
        {folder.file("folder"), 1024, false, ""},
        {folder.file("pipe"), 1024, false, ""},
        {"/dev/zero", 1024, false, ""},  // endless: would fill memory
        {"/dev/null", 1024, false, ""},
        {folder.file("missing"), 1024, false, ""},
        {"", 1024, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " cap " + std::to_string(c.cap));
        // Old content must vanish on failure as well, so a caller never mistakes it for the
        // file's.
        std::string bytes = "stale";
        EXPECT_EQ(readSmallFile(c.path, bytes, c.cap), c.read);
        EXPECT_EQ(bytes, c.bytes);
    }
}

}  // namespace
}  // namespace CorvaneEQ::platform
