#include "engine/tap_ring.h"

#include <algorithm>

namespace CorvaneEQ {

void EqTapRing::write(const float* x, int count) noexcept {
    if (count <= 0 || x == nullptr) return;
    const std::uint64_t index = counter_.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
    // Only the last kSize samples of a longer block survive; they go to
    // the same positions as they would one by one.
    const int skipped = count > kSize ? count - kSize : 0;
    std::size_t at = static_cast<std::size_t>((index + static_cast<std::uint64_t>(skipped)) & kMask);
    for (int i = skipped; i < count;) {
        // Up to the end of the ring, then on from its start.
        const int length = std::min(count - i, kSize - static_cast<int>(at));
        std::atomic<float>* to = samples_.data() + at;
#pragma GCC unroll 8
        for (int k = 0; k < length; ++k) to[k].store(x[i + k], std::memory_order_relaxed);
        i += length;
        at = 0;
    }
    published_.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_release);
}

void EqTapRing::clear() noexcept {
    for (std::atomic<float>& x : samples_) x.store(0.0f, std::memory_order_relaxed);
    counter_.store(0, std::memory_order_relaxed);
    published_.store(0, std::memory_order_release);
}

std::uint64_t EqTapRing::copyNewest(float* out, int count) const noexcept {
    count = std::clamp(count, 0, kSize);
    const std::uint64_t end = published_.load(std::memory_order_acquire);
    const std::uint64_t first = end - static_cast<std::uint64_t>(count);
    for (int i = 0; i < count; ++i)
        out[i] = samples_[(first + static_cast<std::uint64_t>(i)) & kMask].load(std::memory_order_relaxed);
    return end;
}

}  // namespace CorvaneEQ
