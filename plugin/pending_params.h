#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Parameter values that another thread stored in the value table while the
// audio thread runs. The filters, stages and parts they configure belong to
// the audio thread, so the writer only marks the value's table slot and the
// audio thread applies every marked slot at its next block start.
//
// Order: a writer stores the value, then marks the slot (release); the
// audio thread takes the marks (acquire) and then reads the value, so it
// applies that value or a newer one. A slot marked again while it is being
// applied is applied again at the following block.
namespace CorvaneEQ {

class PendingParams {
public:
    PendingParams() = default;
    PendingParams(const PendingParams&) = delete;
    PendingParams& operator=(const PendingParams&) = delete;

    // Room for slots 0 .. count - 1, none marked. Allocates: never while
    // another thread uses the set.
    void reset(std::size_t count);

    // Any thread; lock- and allocation-free. Slots out of range are ignored.
    void mark(std::size_t slot) noexcept {
        if (slot >= count_) return;
        words_[slot / 64].fetch_or(std::uint64_t{1} << (slot % 64), std::memory_order_release);
        any_.store(true, std::memory_order_release);
    }

    bool empty() const noexcept { return !any_.load(std::memory_order_acquire); }

    // The thread that applies: clears every mark and calls apply(slot) for
    // each, in ascending slot order. Lock- and allocation-free.
    template <class Apply>
    void drain(Apply&& apply) noexcept {
        // Looked at before it is taken: most blocks find nothing, and an
        // exchange would write the flag's line at every one.
        if (!any_.load(std::memory_order_relaxed) || !any_.exchange(false, std::memory_order_acquire)) return;
        const std::size_t wordCount = (count_ + 63) / 64;
        for (std::size_t w = 0; w < wordCount; ++w) {
            std::uint64_t bits = words_[w].exchange(0, std::memory_order_acquire);
            while (bits != 0) {
                const int bit = __builtin_ctzll(bits);
                bits &= bits - 1;
                apply(w * 64 + static_cast<std::size_t>(bit));
            }
        }
    }

private:
    std::unique_ptr<std::atomic<std::uint64_t>[]> words_;
    std::size_t count_ = 0;
    std::atomic<bool> any_{false};
};

}  // namespace CorvaneEQ
