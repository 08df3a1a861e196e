#include "engine/tap_ring.h"

#include <algorithm>

namespace CorvaneEQ {

void EqTapRing::write(const float* x, int count) noexcept {
    if (count <= 0 || x == nullptr) return;
    std::uint64_t index = counter_.fetch_add(static_cast<std::uint64_t>(count), std::memory_order_relaxed);
    for (int i = 0; i < count; ++i, ++index) samples_[index & kMask].store(x[i], std::memory_order_relaxed);
}

std::uint64_t EqTapRing::copyNewest(float* out, int count) const noexcept {
    count = std::clamp(count, 0, kSize);
    std::array<float, kSize> copy;
    for (int i = 0; i < kSize; ++i) copy[static_cast<std::size_t>(i)] = samples_[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    const std::uint64_t end = counter_.load(std::memory_order_relaxed);
    const std::uint64_t first = end - static_cast<std::uint64_t>(count);
    for (int i = 0; i < count; ++i) out[i] = copy[(first + static_cast<std::uint64_t>(i)) & kMask];
    return end;
}

}  // namespace CorvaneEQ
