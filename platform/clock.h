#pragma once

#include <atomic>
#include <cstdint>

// Time as the plug-in sees it. Every deadline and timestamp goes through
// clock(), so a test can install a ManualClock and move time without
// sleeping.
namespace CorvaneEQ::platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t monotonicNs() const = 0;
    virtual std::int64_t wallSeconds() const = 0;  // seconds since 1970
    std::int64_t monotonicMs() const { return monotonicNs() / 1000000; }
};

// The steady system clock and the real-time clock; safe on the audio
// thread (no lock, no allocation).
const Clock& systemClock();

// The clock in use: the system clock unless a test installed another.
const Clock& clock();

// Installs `replacement` for the whole process (nullptr restores the system
// clock). The caller keeps it alive while installed.
void setClock(const Clock* replacement);

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t startNs = 0, std::int64_t wallSeconds = 1700000000)
        : ns_(startNs), wall_(wallSeconds) {}
    std::int64_t monotonicNs() const override { return ns_.load(std::memory_order_relaxed); }
    std::int64_t wallSeconds() const override { return wall_.load(std::memory_order_relaxed); }
    void advanceMs(std::int64_t ms) { ns_.fetch_add(ms * 1000000, std::memory_order_relaxed); }
    void advanceNs(std::int64_t ns) { ns_.fetch_add(ns, std::memory_order_relaxed); }
    void setWallSeconds(std::int64_t s) { wall_.store(s, std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> ns_;
    std::atomic<std::int64_t> wall_;
};

// Installs a clock for the lifetime of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(const Clock& c) { setClock(&c); }
    ~ScopedClock() { setClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace CorvaneEQ::platform
