#pragma once

#include <atomic>

// A process-wide service that tests may replace. Code asks the service's
// accessor (httpsClient(), urlOpener(), ...), which answers the installed
// replacement or else the real Linux backend; a test installs a double with
// ScopedService for as long as it runs.
namespace CorvaneEQ::platform {

template <class Service>
class ServiceSlot {
public:
    static Service* installed() { return slot().load(std::memory_order_acquire); }

    // Answers the replacement it displaced, so nested installs restore.
    static Service* install(Service* replacement) { return slot().exchange(replacement, std::memory_order_acq_rel); }

private:
    // Written by tests on their own thread, read wherever the service is
    // used; acquire/release so a reader that sees the pointer sees the object.
    static std::atomic<Service*>& slot() {
        static std::atomic<Service*> current{nullptr};
        return current;
    }
};

// Installs `replacement` for the lifetime of the object; the caller keeps the
// replacement alive meanwhile.
template <class Service>
class ScopedService {
public:
    explicit ScopedService(Service& replacement) : previous_(ServiceSlot<Service>::install(&replacement)) {}
    ~ScopedService() { ServiceSlot<Service>::install(previous_); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

private:
    Service* previous_;
};

}  // namespace CorvaneEQ::platform
