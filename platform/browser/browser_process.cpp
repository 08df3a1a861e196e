#include "platform/browser/browser_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

extern char** environ;

namespace CorvaneEQ::platform::browser {

namespace {

int openPidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Descriptors above this are closed in the child, whatever the host had
// open; the child needs 0 to 4 only.
constexpr int kFirstHighFd = 10;

// How long teardown waits for killed processes to be gone. A process gives
// its memory back before it counts as ended, which takes a browser helper
// tens of milliseconds on a busy machine; one stuck in the kernel (a hung
// file system) ends whenever the kernel lets it, without us.
constexpr int kKilledGroupWaitMs = 1000;

// True when `pid` is in process group `group` and has not ended. A zombie
// has ended: it runs nothing and holds nothing but its exit status, and
// whoever is its parent (a helper, init or a subreaper) reaps it, not us.
bool isLiveMember(pid_t pid, pid_t group) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The fields wanted sit right after the command name, which is at
    // most 16 bytes and may itself hold ')' or spaces.
    char text[256];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    const char* close = std::strrchr(text, ')');
    if (close == nullptr) return false;
    char state = 0;
    int parent = 0;
    int pgrp = 0;
    if (std::sscanf(close + 1, " %c %d %d", &state, &parent, &pgrp) != 3) return false;
    return pgrp == group && state != 'Z' && state != 'X';
}

std::vector<pid_t> liveMembers(pid_t group) {
    std::vector<pid_t> live;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return live;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && isLiveMember(static_cast<pid_t>(pid), group))
            live.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return live;
}

// Waits until no process of `group` is alive, at most timeoutMs. Every
// member has SIGKILL pending, and a member that is forking when the signal
// comes gets no child, so the group only shrinks: each wake-up is an exit.
// The group's leader must not be reaped yet, or its id could name a
// stranger's group. Real time, not the injectable clock: this bounds a
// wait on the kernel.
void awaitKilledGroup(pid_t group, int timeoutMs) {
    const std::int64_t deadline = systemClock().monotonicMs() + timeoutMs;
    std::vector<pollfd> exits;
    for (;;) {
        for (const pid_t pid : liveMembers(group)) {
            const int fd = openPidFd(pid);
            if (fd < 0) continue;
            // The id may have been reused between the scan and the open;
            // a stranger is not waited for.
            if (isLiveMember(pid, group))
                exits.push_back({fd, POLLIN, 0});
            else
                ::close(fd);
        }
        if (exits.empty()) return;
        const auto left = deadline - systemClock().monotonicMs();
        const int ready = left > 0 ? ::poll(exits.data(), exits.size(), static_cast<int>(left)) : 0;
        for (const pollfd& p : exits) ::close(p.fd);
        exits.clear();
        if (ready == 0 || (ready < 0 && errno != EINTR)) return;
    }
}

}  // namespace

std::string findExecutable(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::unique_ptr<BrowserProcess> BrowserProcess::start(const std::string& executable,
                                                      const std::vector<std::string>& arguments,
                                                      const std::string& logFile) {
    if (executable.empty()) return nullptr;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
    // The child's end sits above 4 so that placing it on 3 and 4 never
    // overwrites itself.
    const int childEnd = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kFirstHighFd);
    ::close(pair[1]);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int log = logFile.empty() ? -1 : ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (log < 0) log = devNull;
    if (childEnd < 0 || devNull < 0) {
        ::close(pair[0]);
        if (childEnd >= 0) ::close(childEnd);
        if (devNull >= 0) ::close(devNull);
        return nullptr;
    }

    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        sigset_t all;
        sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) ::signal(s, SIG_DFL);
        ::dup2(devNull, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::dup2(childEnd, 3);
        ::dup2(childEnd, 4);
        ::syscall(SYS_close_range, 5u, ~0u, 0u);
        ::execve(executable.c_str(), argv.data(), environ);
        ::_exit(127);
    }
    ::close(childEnd);
    if (log != devNull) ::close(log);
    ::close(devNull);
    if (pid < 0) {
        ::close(pair[0]);
        return nullptr;
    }
    // Also from here, so the group exists before anyone signals it.
    ::setpgid(pid, pid);

    std::unique_ptr<BrowserProcess> process(new BrowserProcess());
    process->pid_ = pid;
    process->socket_ = pair[0];
    process->pidfd_ = openPidFd(pid);
    ::fcntl(process->socket_, F_SETFL, ::fcntl(process->socket_, F_GETFL) | O_NONBLOCK);
    return process;
}

BrowserProcess::~BrowserProcess() {
    kill();
    if (socket_ >= 0) ::close(socket_);
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool BrowserProcess::hasExited() const {
    if (pid_ <= 0) return true;
    siginfo_t info{};
    // WNOWAIT keeps the process a zombie, so its id and group cannot be
    // reused before waitThenKill sweeps the group.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid == pid_;
}

void BrowserProcess::waitThenKill(int timeoutMs) {
    if (pid_ <= 0) return;
    if (timeoutMs > 0 && !hasExited()) {
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            while (::poll(&p, 1, timeoutMs) < 0 && errno == EINTR) {
            }
        }
    }
    // Helpers left behind by the browser (renderers, zygotes) share its
    // group; the leader is not reaped yet, so the group id is still ours.
    // SIGKILL only marks them: they are gone once each has run its exit,
    // and what comes after (removing the profile they write to, a caller
    // checking that nothing is left) must not overlap with them.
    ::killpg(pid_, SIGKILL);
    awaitKilledGroup(pid_, kKilledGroupWaitMs);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace CorvaneEQ::platform::browser
