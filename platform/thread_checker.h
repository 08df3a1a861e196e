#pragma once

#include <thread>

namespace CorvaneEQ::platform {

// Remembers the thread that created it (for objects that must only be used
// on the thread that made them, such as the host's UI thread).
class ThreadChecker {
public:
    ThreadChecker() : owner_(std::this_thread::get_id()) {}
    bool isCurrentThread() const { return std::this_thread::get_id() == owner_; }

private:
    std::thread::id owner_;
};

}  // namespace CorvaneEQ::platform
