#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// What a gain-match processor part publishes for the page, and the
// process-wide registry where the page finds it by processor instance id.
namespace CorvaneEQ {

class EqProcessorServices;

// One per processor path. The audio thread writes the status and reads
// watchUntil and fastAdaptRequest; the page functions (user-interface
// thread) do the opposite. All relaxed: a page may see values from one
// block earlier. On cache lines of its own: the audio thread writes it at
// every block, and another instance's is made right after it.
struct alignas(128) GainMatchShared {
    std::atomic<float> compDb{0.0f};  // 20 log10 of the target gain
    std::atomic<bool> warm{false};    // an estimate exists
    std::atomic<bool> measuring{false};
    std::atomic<std::int32_t> latency{0};  // the dry alignment, samples
    // Monotonic milliseconds until which the part measures with gain
    // match off.
    std::atomic<std::int64_t> watchUntil{0};
    // Set by the page, taken by the audio thread.
    std::atomic<bool> fastAdaptRequest{false};
};

// One per loaded module. The audio thread never calls it.
class GainMatchRegistry {
public:
    static GainMatchRegistry& instance();

    // The entry's id is the one its services answer at each lookup: a
    // processor initialised again gets a new id, and its status moves
    // with it. A lane's services answer 0, never found.
    void add(const EqProcessorServices& owner, std::shared_ptr<GainMatchShared> shared);
    // Erases the first entry holding `shared`.
    void remove(const GainMatchShared* shared);
    // The first entry with that id; none for 0.
    std::shared_ptr<GainMatchShared> find(std::uint64_t instanceId) const;

private:
    struct Entry {
        const EqProcessorServices* owner;
        std::shared_ptr<GainMatchShared> shared;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace CorvaneEQ
