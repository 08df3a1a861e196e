// Several processes on one library at the same moment: the test program
// starts copies of itself that run one of the disabled helper tests below,
// told by the environment what to do and where.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "presets/factory_presets.h"
#include "presets/preset_meta.h"
#include "tests/presets/preset_fixture.h"

using namespace Steinberg;

namespace CorvaneEQ {
namespace {

using test::contentOf;
using test::writeText;

constexpr const char* kFoldersVariable = "CORVANE_PRESET_HELPER_FOLDERS";
constexpr int kRounds = 24;

// The folders of the rounds, one per line of the variable.
std::vector<std::string> helperFolders() {
    std::vector<std::string> folders;
    const char* list = std::getenv(kFoldersVariable);
    std::string_view rest = list != nullptr ? list : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        folders.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return folders;
}

// This test program again, running one helper with `folders`.
pid_t startHelper(const std::string& test, const std::vector<std::string>& folders) {
    std::string list;
    for (const std::string& folder : folders) list += folder + "\n";
    std::vector<std::string> environment{std::string(kFoldersVariable) + "=" + list};
    for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=PresetHelperTest.DISABLED_" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {program.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

bool running(pid_t pid, int& status) { return waitpid(pid, &status, WNOHANG) == 0; }

TEST(PresetHelperTest, DISABLED_InstallFactoryPresets) {
    host::HostContext context;
    IPtr<CorvaneEQController> controller = owned(new CorvaneEQController());
    ASSERT_EQ(controller->initialize(&context), kResultOk);
    for (const std::string& folder : helperFolders()) installFactoryPresets(*controller, folder);
    controller->terminate();
}

// Two processes installing into the same fresh folders at the same time:
// neither replaces what the other or the user wrote, a reader never sees a
// part of a file, and the result is that of a lone install.
TEST(PresetProcessesTest, TwoInstallersAtOnceWriteWhatOneWould) {
    test::TempFolder temp;
    const std::string lone = temp.file("lone");
    {
        host::HostContext context;
        IPtr<CorvaneEQController> controller = owned(new CorvaneEQController());
        ASSERT_EQ(controller->initialize(&context), kResultOk);
        std::filesystem::create_directories(lone);
        installFactoryPresets(*controller, lone);
        controller->terminate();
    }
    std::map<std::string, std::string> expected;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(lone))
        if (entry.is_regular_file())
            expected[std::filesystem::relative(entry.path(), lone).string()] = contentOf(entry.path());
    ASSERT_EQ(expected.size(), 9u);
    const std::string kick = "Drums/Kick Tighten.corvaneeqpreset";
    const std::string usersKick = "# CorvaneEQ preset\n2000=1\n";

    std::vector<std::string> folders;
    for (int round = 0; round < kRounds; ++round) {
        folders.push_back(temp.file("round" + std::to_string(round)));
        ASSERT_TRUE(writeText(folders.back() + "/" + kick, usersKick));
    }
    const pid_t first = startHelper("InstallFactoryPresets", folders);
    const pid_t second = startHelper("InstallFactoryPresets", folders);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    int firstStatus = 0, secondStatus = 0;
    bool firstRunning = true, secondRunning = true;
    int partial = 0;
    while (firstRunning || secondRunning) {
        if (firstRunning) firstRunning = running(first, firstStatus);
        if (secondRunning) secondRunning = running(second, secondStatus);
        for (const std::string& folder : folders)
            for (const auto& [name, bytes] : expected) {
                std::string seen;
                if (!platform::readSmallFile(folder + "/" + name, seen)) continue;
                partial += seen != (name == kick ? usersKick : bytes);
            }
    }
    ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
    ASSERT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);
    EXPECT_EQ(partial, 0);
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (!entry.is_directory())
                found[std::filesystem::relative(entry.path(), folder).string()] = contentOf(entry.path());
        std::map<std::string, std::string> wanted = expected;
        wanted[kick] = usersKick;
        EXPECT_EQ(found, wanted);
    }
}

TEST(PresetHelperTest, DISABLED_ToggleFavorites) {
    const std::vector<std::string> folders = helperFolders();
    ASSERT_EQ(folders.size(), 1u);
    const std::string name = std::to_string(getpid()) + "p";
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(setPresetFavoriteMeta(folders[0], name, i % 2 == 0));
}

// Two processes changing favourites at the same time: the later write wins,
// and the file is always one whole document (a torn one would read as the
// default and wipe every favourite at the next change).
TEST(PresetProcessesTest, TwoProcessesTogglingFavouritesLeaveAWholeDocument) {
    test::TempFolder temp;
    const std::string folder = temp.file("presets");
    ASSERT_TRUE(setPresetFavoriteMeta(folder, "kept", true));
    const pid_t first = startHelper("ToggleFavorites", {folder});
    const pid_t second = startHelper("ToggleFavorites", {folder});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    int firstStatus = 0, secondStatus = 0;
    bool firstRunning = true, secondRunning = true;
    int reads = 0, broken = 0;
    while (firstRunning || secondRunning) {
        if (firstRunning) firstRunning = running(first, firstStatus);
        if (secondRunning) secondRunning = running(second, secondStatus);
        std::string bytes;
        ASSERT_TRUE(platform::readSmallFile(presetMetaPath(folder).native(), bytes));
        const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
        ++reads;
        broken += !document.is_object() || document["presets"]["kept"]["favorite"] != true;
    }
    ASSERT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
    ASSERT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(test::entriesOf(folder), std::set<std::string>{".corvaneeq-preset-meta.json"});
}

}  // namespace
}  // namespace CorvaneEQ
