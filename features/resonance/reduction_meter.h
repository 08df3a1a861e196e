#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The per-bin reduction a processor part's detector applied in its last
// frame, and the process-wide list through which any instance's page finds
// the meter of any processor of the process.
namespace CorvaneEQ::Reso {

// Written by the audio thread once per frame, read by the page function on
// the user-interface thread, both without a lock: every field is a relaxed
// atomic, so a reader sees whole values, possibly of two successive frames.
// On cache lines of its own, apart from whatever another instance made next
// to it.
struct alignas(128) ReductionMeter {
    static constexpr int kBins = 513;

    // Attenuation per bin in dB, positive, at most 120.
    std::array<std::atomic<float>, kBins> reductionDb{};
    // The feature was active in the last processed block.
    std::atomic<bool> active{false};
    // Of the frames that filled reductionDb.
    std::atomic<double> sampleRate{48000.0};

    void clearValues() noexcept {
        for (auto& value : reductionDb) value.store(0.0f, std::memory_order_relaxed);
    }
};

// One per process, created at its first use. add, find and remove take its
// mutex: the host's main thread (parts made and destroyed) and the
// user-interface thread (the page function). Never on the audio thread.
class ReductionMeterRegistry {
public:
    static ReductionMeterRegistry& instance();

    // Appends an entry; an id may appear more than once (find answers the
    // first).
    void add(std::uint64_t instanceId, std::shared_ptr<ReductionMeter> meter);
    // A copy of the first entry's pointer, which keeps the meter alive after
    // removal; empty when no entry has the id.
    std::shared_ptr<ReductionMeter> find(std::uint64_t instanceId) const;
    // Erases the first entry with the id; the others keep their order.
    void remove(std::uint64_t instanceId);

private:
    struct Entry {
        std::uint64_t instanceId;
        std::shared_ptr<ReductionMeter> meter;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace CorvaneEQ::Reso
