#include "platform/child_reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace CorvaneEQ::platform {

namespace {

constexpr int kPollWithoutPidfdMs = 250;

// Called directly: the C library's own wrapper is declared without C linkage
// in this distribution's headers.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

ChildReaper::ChildReaper() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ChildReaper::~ChildReaper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    for (const Child& child : children_)
        if (child.pidfd >= 0) close(child.pidfd);
    if (wakeFd_ >= 0) close(wakeFd_);
}

void ChildReaper::adopt(pid_t pid) {
    const int pidfd = openPidfd(pid);
    // ESRCH: the child is already gone, reaped by a host that ignores SIGCHLD.
    if (pidfd < 0 && errno == ESRCH) return;
    {
        std::lock_guard lock(mutex_);
        children_.push_back({pid, pidfd});
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake();
}

bool ChildReaper::waitUntilAllReaped(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return reaped_.wait_for(lock, timeout, [this] { return children_.empty(); });
}

void ChildReaper::wake() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

bool ChildReaper::collect(const Child& child) {
    siginfo_t info{};
    // WNOHANG leaves si_pid 0 while the child runs. ECHILD: someone else
    // (a host that ignores SIGCHLD) already collected it.
    const int result = child.pidfd >= 0 ? waitid(P_PIDFD, static_cast<id_t>(child.pidfd), &info, WEXITED | WNOHANG)
                                        : waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG);
    if (result != 0) return errno == ECHILD;
    return info.si_pid != 0;
}

void ChildReaper::run() {
    std::vector<pollfd> watched;
    for (;;) {
        bool blind = wakeFd_ < 0;
        watched.clear();
        if (wakeFd_ >= 0) watched.push_back({wakeFd_, POLLIN, 0});
        {
            std::unique_lock lock(mutex_);
            if (stopping_) return;
            // Only this thread closes and removes pidfds, so the ones copied
            // here stay open while it polls them.
            for (const Child& child : children_) {
                if (child.pidfd >= 0)
                    watched.push_back({child.pidfd, POLLIN, 0});
                else
                    blind = true;
            }
        }
        const int ready = poll(watched.data(), watched.size(), blind ? kPollWithoutPidfdMs : -1);
        if (ready < 0 && errno != EINTR) blind = true;
        if (wakeFd_ >= 0) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t drained = read(wakeFd_, &count, sizeof count);
        }

        std::lock_guard lock(mutex_);
        const auto gone = std::remove_if(children_.begin(), children_.end(), [this](const Child& child) {
            if (!collect(child)) return false;
            if (child.pidfd >= 0) close(child.pidfd);
            return true;
        });
        if (gone != children_.end()) {
            children_.erase(gone, children_.end());
            reaped_.notify_all();
        }
    }
}

}  // namespace CorvaneEQ::platform
