/*
 * Creating a profile first sweeps the parent folder of those whose process is gone, then makes a
 * new private one that lives as long as the returned object.
 */
#include "platform/browser/chromium_profile.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace CorvaneEQ::platform::browser {

namespace {

std::atomic<unsigned> gProfileCounter{0};

// Profiles of browsers whose host process has ended (a crash) are removed
// when the next one starts.
void removeStaleProfiles(const std::filesystem::path& parent) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        const auto dash = name.find('-');
        if (name.rfind("browser-", 0) != 0 || dash == std::string::npos) continue;
        const auto second = name.find('-', dash + 1);
        if (second == std::string::npos) continue;
        // For browser-4312-0 the dashes are at 7 and 12, giving pid 4312; text that is no number
        // gives 0 and is skipped below.
        const long pid = std::strtol(name.substr(dash + 1, second - dash - 1).c_str(), nullptr, 10);
        // Signal 0 only probes for the process; EPERM means it exists under another user, so its
        // folder stays.
        if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
        std::filesystem::remove_all(entry.path(), ec);
    }
}

}  // namespace

std::unique_ptr<BrowserProfile> BrowserProfile::create(const std::string& parent) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (!std::filesystem::is_directory(parent, ec)) return nullptr;
    removeStaleProfiles(parent);
    std::string path = parent + "/browser-" + std::to_string(::getpid()) + "-" + std::to_string(gProfileCounter++);
    // A reused process id can match a crashed host's folder, which the sweep kept as running;
    // mkdir would fail on it.
    std::filesystem::remove_all(path, ec);
    if (::mkdir(path.c_str(), 0700) != 0) return nullptr;
    return std::unique_ptr<BrowserProfile>(new BrowserProfile(std::move(path)));
}

BrowserProfile::~BrowserProfile() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace CorvaneEQ::platform::browser
