#include "platform/atomic_file.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

#include "platform/small_file.h"
#include "tests/platform/temp_folder.h"

namespace CorvaneEQ::platform {
namespace {

using Entries = std::set<std::string>;

std::string contentOf(const std::string& path) {
    std::string bytes;
    readSmallFile(path, bytes);
    return bytes;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(umask(mask)) {}
    ~ScopedUmask() { umask(previous_); }

private:
    mode_t previous_;
};

TEST(AtomicFileTest, CreatesAndReplacesLeavingNothingElse) {
    test::TempFolder folder;
    const std::string path = folder.file("update-cache.json");
    ASSERT_TRUE(writeFileAtomically(path, "first"));
    EXPECT_EQ(contentOf(path), "first");
    ASSERT_TRUE(writeFileAtomically(path, std::string("sec\0nd", 6)));
    EXPECT_EQ(contentOf(path), std::string("sec\0nd", 6));
    ASSERT_TRUE(writeFileAtomically(path, ""));
    EXPECT_EQ(contentOf(path), "");
    EXPECT_EQ(folder.entries(), Entries{"update-cache.json"});
}

TEST(AtomicFileTest, NewFilesTakeTheUmask) {
    struct Case {
        mode_t mask;
        mode_t mode;
    };
    for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{0, 0666}, Case{027, 0640}}) {
        SCOPED_TRACE(c.mask);
        test::TempFolder folder;
        ScopedUmask mask(c.mask);
        ASSERT_TRUE(writeFileAtomically(folder.file("a"), "x"));
        ASSERT_TRUE(writeNewFileAtomically(folder.file("b"), "x"));
        for (const char* name : {"a", "b"}) {
            struct stat info {};
            ASSERT_EQ(stat(folder.file(name).c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, c.mode) << name;
        }
    }
}

TEST(AtomicFileTest, NewFileVariantNeverReplaces) {
    test::TempFolder folder;
    const std::string path = folder.file("Kick Tighten.corvaneeqpreset");
    ASSERT_TRUE(writeNewFileAtomically(path, "factory"));
    EXPECT_FALSE(writeNewFileAtomically(path, "factory again"));
    EXPECT_EQ(contentOf(path), "factory");
    // Any entry of that name counts, a folder too.
    ASSERT_EQ(mkdir(folder.file("taken").c_str(), 0755), 0);
    EXPECT_FALSE(writeNewFileAtomically(folder.file("taken"), "x"));
    EXPECT_EQ(folder.entries(), (Entries{"Kick Tighten.corvaneeqpreset", "taken"}));
}

TEST(AtomicFileTest, EveryFailingStageKeepsTheOldFileAndNoTemporary) {
    for (const AtomicWriteStage stage :
         {AtomicWriteStage::Open, AtomicWriteStage::Write, AtomicWriteStage::Sync, AtomicWriteStage::Rename}) {
        SCOPED_TRACE(static_cast<int>(stage));
        test::TempFolder folder;
        const std::string path = folder.file("meta.json");
        ASSERT_TRUE(writeFileAtomically(path, "old"));
        {
            ScopedAtomicWriteFault fault(stage);
            EXPECT_FALSE(writeFileAtomically(path, std::string(100000, 'n')));
            EXPECT_FALSE(writeNewFileAtomically(folder.file("fresh"), "new"));
        }
        EXPECT_EQ(contentOf(path), "old");
        EXPECT_EQ(folder.entries(), Entries{"meta.json"});
        // The fault ends with its scope.
        EXPECT_TRUE(writeFileAtomically(path, "new"));
        EXPECT_EQ(contentOf(path), "new");
    }
}

TEST(AtomicFileTest, RealFailuresLeaveNoTemporary) {
    test::TempFolder folder;
    // The target's folder is missing.
    EXPECT_FALSE(writeFileAtomically(folder.file("missing/x.json"), "x"));
    EXPECT_FALSE(writeFileAtomically("", "x"));
    // The target is a folder: the rename is refused.
    ASSERT_EQ(mkdir(folder.file("presets").c_str(), 0755), 0);
    EXPECT_FALSE(writeFileAtomically(folder.file("presets"), "x"));
    EXPECT_EQ(folder.entries(), Entries{"presets"});
}

TEST(AtomicFileTest, LongestNamesStillFit) {
    test::TempFolder folder;
    const std::string name(255, 'n');
    ASSERT_TRUE(writeFileAtomically(folder.file(name), "x"));
    ASSERT_TRUE(writeFileAtomically(folder.file(name), "y"));
    EXPECT_EQ(contentOf(folder.file(name)), "y");
    EXPECT_EQ(folder.entries(), Entries{name});
}

// One version of the file: its number at both ends of a payload large
// enough that writing it takes a while; building it is cheap, so the writer
// spends most of its time writing.
const std::string& payload() {
    static const std::string bytes(1u << 20, 'p');
    return bytes;
}

std::string version(std::int64_t number) {
    const std::string n = std::to_string(number);
    return "{\"version\":" + n + ",\"payload\":\"" + payload() + "\",\"end\":" + n + "}";
}

// Which version the file holds, or -1 when it is not one whole version.
std::int64_t versionIn(const std::string& bytes) {
    const auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (!parsed.is_object() || !parsed["version"].is_number_integer() || parsed["end"] != parsed["version"] ||
        parsed["payload"] != payload())
        return -1;
    return parsed["version"].get<std::int64_t>();
}

// A writer process killed at random moments, as when a host crashes while
// saving: whatever moment it dies at, the file is one whole version.
TEST(AtomicFileTest, KilledWriterLeavesOneWholeVersion) {
    test::TempFolder folder;
    const std::string path = folder.file("update-settings.json");
    ASSERT_TRUE(writeFileAtomically(path, version(0)));
    std::mt19937 random(1234);
    std::int64_t lastSeen = 0;
    for (int round = 1; round <= 40; ++round) {
        SCOPED_TRACE(round);
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            close(progress[0]);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (std::int64_t n = 1;; ++n) {
                if (!writeFileAtomically(path, version(round * 1000000 + n))) _exit(3);
                if (write(progress[1], "w", 1) != 1) _exit(4);
            }
        }
        close(progress[1]);
        // Let it finish a few writes, then strike somewhere inside a later
        // one: the spin stands in for a random delay without sleeping.
        char done[8];
        const std::size_t writesBefore = 1 + random() % 3;
        for (std::size_t got = 0; got < writesBefore;) {
            const ssize_t n = read(progress[0], done, writesBefore - got);
            ASSERT_GT(n, 0) << "the writer stopped";
            got += static_cast<std::size_t>(n);
        }
        volatile unsigned spin = 0;
        for (unsigned i = random() % 2000000; i > 0; --i) spin = spin + 1;
        kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        close(progress[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: " << WEXITSTATUS(status);

        const std::int64_t seen = versionIn(contentOf(path));
        ASSERT_GE(seen, round * 1000000 + 1) << "not a whole version of this round";
        ASSERT_GT(seen, lastSeen);
        lastSeen = seen;
    }
}

}  // namespace
}  // namespace CorvaneEQ::platform
