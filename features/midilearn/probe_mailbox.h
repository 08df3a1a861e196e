#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// The road from an instance's processor to its controller for probe changes
// that the host hands to the processor only.
namespace CorvaneEQ::midilearn {

// Written by the processor part on the audio thread, read by the controller
// part on the UI thread, without a lock. Order: the writer stores the index
// (relaxed) and then increments the sequence (release); the reader loads the
// sequence (acquire) and then the index. So a reader that sees a sequence
// also sees the index stored before it, or a newer one, never the -1 it
// started with; a newer index is simply handled once more at the next tick.
struct ProbeMailbox {
    std::atomic<std::int32_t> sequence{0};
    std::atomic<std::int32_t> lastProbeIndex{-1};

    // Audio thread: one store and one increment, no lock, no allocation.
    void post(std::int32_t index) noexcept {
        lastProbeIndex.store(index, std::memory_order_relaxed);
        sequence.fetch_add(1, std::memory_order_release);
    }
};

// One per process: the mailbox of each processor instance id, shared by the
// instance's two parts and forgotten once neither holds it. The lock is
// taken only when parts are made or prepared and when a controller learns
// its instance id, never on the audio thread.
class ProbeMailboxRegistry {
public:
    static ProbeMailboxRegistry& instance();

    // The live mailbox of the id, or a new one; never null (throws only
    // when out of memory).
    std::shared_ptr<ProbeMailbox> getOrCreate(std::uint64_t instanceId);

private:
    std::mutex mutex_;
    std::map<std::uint64_t, std::weak_ptr<ProbeMailbox>> mailboxes_;
};

}  // namespace CorvaneEQ::midilearn
