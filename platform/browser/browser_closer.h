#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace CorvaneEQ::platform::browser {

class BrowserProcess;
class BrowserProfile;

// Ends browsers off the UI thread: waits for each to exit on its own (it
// was asked to close), kills its process group, waits until every member
// is gone, then removes its profile. An editor that closes thus never
// stalls the host's UI for the second or two this can take.
//
// One background thread for the process, started with the first browser;
// the object is the process's one instance, and its end (also when the
// module is unloaded) finishes what is queued before the thread goes.
class BrowserCloser {
public:
    static BrowserCloser& instance();
    ~BrowserCloser();

    // Any thread.
    void close(std::unique_ptr<BrowserProcess> process, std::unique_ptr<BrowserProfile> profile, int timeoutMs);
    // True once nothing is queued or being closed.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

private:
    struct Job {
        std::unique_ptr<BrowserProcess> process;
        std::unique_ptr<BrowserProfile> profile;
        int timeoutMs;
    };
    BrowserCloser() = default;
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;   // guarded by mutex_
    int busy_ = 0;           // jobs taken but not finished; guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace CorvaneEQ::platform::browser
