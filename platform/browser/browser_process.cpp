#include "platform/browser/browser_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace CorvaneEQ::platform::browser {

namespace {

int openPidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Descriptors above this are closed in the child, whatever the host had
// open; the child needs 0 to 4 only.
constexpr int kFirstHighFd = 10;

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
    ::killpg(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace CorvaneEQ::platform::browser
