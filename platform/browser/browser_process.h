#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace CorvaneEQ::platform::browser {

// A browser child process that speaks its debugging protocol on file
// descriptors 3 (commands in) and 4 (replies out), both ends of one local
// socket, so a browser that died makes writes fail instead of raising
// SIGPIPE in the host. The child runs in a process group of its own and is
// killed by the kernel when the thread that started it ends, so it never
// outlives the host.
class BrowserProcess {
public:
    // Starts `executable` with `arguments`; standard output and error go to
    // `logFile` (or nowhere when empty). Null when it cannot be started.
    static std::unique_ptr<BrowserProcess> start(const std::string& executable,
                                                 const std::vector<std::string>& arguments, const std::string& logFile);
    ~BrowserProcess();  // kill() when still running

    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Our end of the protocol socket, non-blocking.
    int socket() const { return socket_; }
    // Readable once the process has ended.
    int exitFd() const { return pidfd_; }

    bool hasExited() const;
    // Waits up to timeoutMs for the process to end by itself; then ends it
    // and every process of its group, waits until none of them is running
    // any more and reaps it (only it: the others are not our children).
    // Blocks up to timeoutMs plus the time killed processes take to exit,
    // which is capped at a second.
    void waitThenKill(int timeoutMs);
    void kill() { waitThenKill(0); }
    bool reaped() const { return pid_ <= 0; }

private:
    BrowserProcess() = default;

    pid_t pid_ = -1;
    int socket_ = -1;
    int pidfd_ = -1;
};

// The first executable of that name on PATH, or the name itself when it
// holds a slash and is executable; empty when none is found.
std::string findExecutable(const std::string& name);

}  // namespace CorvaneEQ::platform::browser
