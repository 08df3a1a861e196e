/*
 * Hands browsers and their profiles from the calling thread to one worker through a queue under a
 * mutex. The worker takes jobs in order, one at a time, so their waits add up. One condition
 * variable carries new work, finished work and the stop signal, which is why each change wakes all
 * waiters.
 */
#include "platform/browser/browser_closer.h"

#include "platform/browser/browser_process.h"
#include "platform/browser/chromium_profile.h"

namespace CorvaneEQ::platform::browser {

BrowserCloser& BrowserCloser::instance() {
    static BrowserCloser closer;
    return closer;
}

BrowserCloser::~BrowserCloser() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BrowserCloser::close(std::unique_ptr<BrowserProcess> process, std::unique_ptr<BrowserProfile> profile,
                          int timeoutMs) {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(Job{std::move(process), std::move(profile), timeoutMs});
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_all();
}

bool BrowserCloser::waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return jobs_.empty() && busy_ == 0; });
}

void BrowserCloser::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Queued browsers are still ended when stopping: none may outlive
        // the module that started it.
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Counted under the same lock that takes the job off the queue, so waitUntilIdle() cannot
        // see an empty queue and report idle while this browser is still being ended.
        ++busy_;
        lock.unlock();
        if (job.process) job.process->waitThenKill(job.timeoutMs);
        job.process.reset();
        // Only once every process that wrote there has gone.
        job.profile.reset();
        lock.lock();
        --busy_;
        changed_.notify_all();
    }
}

}  // namespace CorvaneEQ::platform::browser
