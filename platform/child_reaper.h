#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace CorvaneEQ::platform {

// Collects the exit of child processes that the plug-in started and does not
// wait for, so none is left a zombie. One background thread, started with
// the first child, sleeps until a child ends (through a process file
// descriptor; where the kernel has none it looks four times a second).
// Only the adopted processes are waited for, never "any child": the host's
// own children are none of the plug-in's business.
class ChildReaper {
public:
    ChildReaper();
    // Stops the thread at once; children still running are left to the
    // system (they are reparented when the host exits).
    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    void adopt(pid_t pid);
    bool waitUntilAllReaped(std::chrono::milliseconds timeout);

private:
    struct Child {
        pid_t pid;
        int pidfd;  // -1 where the kernel offers none
    };

    void run();
    bool collect(const Child& child);  // true when the child is gone
    void wake();

    std::mutex mutex_;
    std::condition_variable reaped_;
    std::vector<Child> children_;  // guarded by mutex_
    bool stopping_ = false;        // guarded by mutex_
    int wakeFd_ = -1;              // eventfd that interrupts the thread's poll
    std::thread thread_;
};

}  // namespace CorvaneEQ::platform
