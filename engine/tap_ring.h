#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace CorvaneEQ {

// The last 8192 samples of one signal, written by an audio thread and read
// by the UI thread without a lock. Samples are relaxed atomics, so a reader
// never sees a torn value. Writers reserve positions on one counter and,
// once the samples are stored, count them on a second, published one; a
// reader takes the published end first and copies after, so every element
// it returns is its position's sample or, where the writer lapped the ring
// during the copy, a newer one of the same slot, never the slot's previous
// turn. (With several writers sharing a ring, a later reservation stored
// first can publish an earlier one still being stored.) The next write
// goes to counter mod 8192. All index arithmetic is unsigned 64-bit, and
// 8192 divides 2^64, so positions stay in bounds for any counter value,
// also while the counter is still smaller than the number of samples asked
// for.
class EqTapRing {
public:
    static constexpr int kSize = 8192;

    EqTapRing() = default;
    EqTapRing(const EqTapRing&) = delete;
    EqTapRing& operator=(const EqTapRing&) = delete;

    // Audio thread. Several writers may share a ring (the process-wide
    // output rings): each reserves its positions with one fetch-and-add.
    void write(float x) noexcept {
        const std::uint64_t index = counter_.fetch_add(1, std::memory_order_relaxed);
        samples_[index & kMask].store(x, std::memory_order_relaxed);
        published_.fetch_add(1, std::memory_order_release);
    }
    // A block in one reservation: the same samples at the same positions as
    // count single writes, with one reservation and one publication.
    void write(const float* x, int count) noexcept;

    // Back to never written, while no writer runs.
    void clear() noexcept;

    double sampleRate() const noexcept { return sampleRate_.load(std::memory_order_relaxed); }
    void setSampleRate(double rate) noexcept { sampleRate_.store(rate, std::memory_order_relaxed); }

    // The samples written and stored so far.
    std::uint64_t writeCounter() const noexcept { return published_.load(std::memory_order_acquire); }
    // The sample at position mod 8192.
    float sampleAt(std::uint64_t position) const noexcept {
        return samples_[position & kMask].load(std::memory_order_relaxed);
    }

    // Reader: the newest `count` samples (clamped to 0..8192), oldest first;
    // positions never written read 0. Returns the published end the copy
    // was taken from, the position after the newest sample.
    std::uint64_t copyNewest(float* out, int count) const noexcept;

private:
    static constexpr std::uint64_t kMask = kSize - 1;

    std::array<std::atomic<float>, kSize> samples_{};
    std::atomic<std::uint64_t> counter_{0};
    std::atomic<std::uint64_t> published_{0};
    std::atomic<double> sampleRate_{48000.0};
};

}  // namespace CorvaneEQ
