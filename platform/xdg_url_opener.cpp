/*
 * Opens a link in the user's browser by spawning a child process. openUrl rejects unusable links,
 * builds a SpawnSetup that describes the child's descriptors and signals, spawns, and hands the
 * pid to the reaper. urlOpener picks which opener callers get.
 */
#include "platform/xdg_url_opener.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

namespace CorvaneEQ::platform {

namespace {

// What the child starts from: the host may have blocked or ignored signals
// and left descriptors open without close-on-exec; a browser inherits none
// of that.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        // Descriptors 0 to 2 are reopened before everything from 3 up is closed; the first failing
        // step leaves ok false.
        ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
             posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
             posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
             posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
        // Runs even when ok is already false, because the destructor destroys both objects
        // regardless.
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        // Without the two flags, posix_spawn would ignore the mask and the default set.
        ok = ok && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
             posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
             posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ok = false;
};

}  // namespace

bool XdgUrlOpener::openUrl(const std::string& url) {
    if (url.empty() || url.front() == '-' || url.find('\0') != std::string::npos) return false;
    SpawnSetup setup;
    if (!setup.ok) return false;
    // argv needs writable char pointers, hence local copies that outlive the spawn call.
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // The error comes back as the return value, not through errno.
    if (posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv, environ) != 0) return false;
    reaper_.adopt(pid);
    return true;
}

UrlOpener& urlOpener() {
    // Looked up on each call, so an installed opener takes precedence even after the static one
    // exists.
    if (UrlOpener* installed = ServiceSlot<UrlOpener>::installed()) return *installed;
    static XdgUrlOpener system;
    return system;
}

}  // namespace CorvaneEQ::platform
