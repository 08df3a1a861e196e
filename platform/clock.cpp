#include "platform/clock.h"

#include <ctime>

namespace CorvaneEQ::platform {

namespace {

class SystemClock final : public Clock {
public:
    std::int64_t monotonicNs() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    std::int64_t wallSeconds() const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<std::int64_t>(ts.tv_sec);
    }
};

const SystemClock kSystemClock;

// Written by tests on their own thread, read everywhere; acquire/release so
// a reader that sees the pointer sees the clock it points to.
std::atomic<const Clock*> gInstalled{nullptr};

}  // namespace

const Clock& systemClock() { return kSystemClock; }

const Clock& clock() {
    const Clock* installed = gInstalled.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : kSystemClock;
}

void setClock(const Clock* replacement) { gInstalled.store(replacement, std::memory_order_release); }

}  // namespace CorvaneEQ::platform
