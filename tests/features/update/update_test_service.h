#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "features/update/update_service.h"

// An update service of the test's own, whose worker says when it has ended
// (so a test waits for the check without polling and without the abort that
// the last listener's leaving brings).
namespace CorvaneEQ::test {

class TestUpdateService {
public:
    TestUpdateService(platform::HttpsClient& client, std::string origin, std::int64_t deadlineMs = kUpdateDeadlineMs)
        : service_({.client = &client,
                    .origin = std::move(origin),
                    .deadlineMs = deadlineMs,
                    .startThread = [this](std::function<void()> body) { return start(std::move(body)); }}) {}

    UpdateService& operator*() { return service_; }
    UpdateService* operator->() { return &service_; }

    // True once a worker has run to its end.
    bool waitUntilEnded(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, timeout, [this] { return endedCount_ > 0; });
    }
    int workersStarted() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // The next worker start throws, as when the system has no thread left.
    void failNextStart() {
        std::lock_guard lock(mutex_);
        failNext_ = true;
    }

private:
    std::thread start(std::function<void()> body) {
        {
            std::lock_guard lock(mutex_);
            if (failNext_) {
                failNext_ = false;
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            ++started_;
        }
        return std::thread([this, body = std::move(body)] {
            body();
            std::lock_guard lock(mutex_);
            ++endedCount_;
            ended_.notify_all();
        });
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    int started_ = 0;
    int endedCount_ = 0;
    bool failNext_ = false;
    UpdateService service_;  // last: its destructor joins a worker that still signals the members above
};

}  // namespace CorvaneEQ::test
