#pragma once

#include "engine/tap_ring.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace CorvaneEQ {

// The three tap pairs, numbered as the page numbers them.
enum class EqTap : int { Input = 0, Output = 1, Sidechain = 2 };

// What the audio thread records in one block, decided once from the time
// taken at the block start.
struct EqTapBlock {
    bool input = false;
    bool output = false;
    int sidechainPair = -1;  // 0..7, or -1 for none
};

// The recent audio of one processor for the editors of the process: input,
// output and one sidechain pair, each left and right. The audio thread
// records a pair only while somebody watches it, that is before the pair's
// watch deadline (monotonic milliseconds), which readers move forward each
// time they read. Shared between the processor and the taps directory. On
// cache-line pairs of its own, as the live data: the rings are written at
// every block while watched.
class alignas(128) EqInstanceTaps {
public:
    static constexpr int kRingCount = 6;  // input L R, output L R, sidechain L R

    EqInstanceTaps() = default;
    EqInstanceTaps(const EqInstanceTaps&) = delete;
    EqInstanceTaps& operator=(const EqInstanceTaps&) = delete;

    EqTapRing& ring(int index) noexcept { return rings_[static_cast<std::size_t>(index)]; }
    const EqTapRing& ring(int index) const noexcept { return rings_[static_cast<std::size_t>(index)]; }
    EqTapRing& left(EqTap tap) noexcept { return ring(2 * static_cast<int>(tap)); }
    EqTapRing& right(EqTap tap) noexcept { return ring(2 * static_cast<int>(tap) + 1); }
    const EqTapRing& left(EqTap tap) const noexcept { return ring(2 * static_cast<int>(tap)); }
    const EqTapRing& right(EqTap tap) const noexcept { return ring(2 * static_cast<int>(tap) + 1); }

    // Setup of processing: all six rings.
    void setSampleRate(double rate) noexcept;

    // Written by readers (UI thread), read by the audio thread once per
    // block; relaxed, since nothing else is published with them.
    std::int64_t deadlineMs(EqTap tap) const noexcept {
        return deadlines_[static_cast<std::size_t>(tap)].load(std::memory_order_relaxed);
    }
    void setDeadlineMs(EqTap tap, std::int64_t ms) noexcept {
        deadlines_[static_cast<std::size_t>(tap)].store(ms, std::memory_order_relaxed);
    }
    // -1: the first sidechain pair of the block that has both channels;
    // 0..7: that pair only.
    int selectedSidechainBus() const noexcept { return selectedBus_.load(std::memory_order_relaxed); }
    void setSelectedSidechainBus(int bus) noexcept { selectedBus_.store(bus, std::memory_order_relaxed); }

    std::string label() const;
    void setLabel(std::string label);

    // Audio thread, block start. completePairs: bit k set when sidechain
    // pair k has both channel buffers in this block.
    EqTapBlock planBlock(std::int64_t nowMs, std::uint8_t completePairs) const noexcept;

    // Audio thread: count samples of a pair (left and right may be the same
    // buffer).
    void write(EqTap tap, const float* left, const float* right, int count) noexcept {
        rings_[2 * static_cast<std::size_t>(tap)].write(left, count);
        rings_[2 * static_cast<std::size_t>(tap) + 1].write(right, count);
    }
    void write(EqTap tap, float left, float right) noexcept {
        rings_[2 * static_cast<std::size_t>(tap)].write(left);
        rings_[2 * static_cast<std::size_t>(tap) + 1].write(right);
    }

private:
    std::array<EqTapRing, kRingCount> rings_;
    std::array<std::atomic<std::int64_t>, 3> deadlines_{};
    std::atomic<int> selectedBus_{-1};
    mutable std::mutex labelMutex_;
    std::string label_;
};

// The process-wide table from instance id to taps, under one mutex (UI and
// host threads only; the audio thread never touches it). Ids count from 1
// and are never reused within a process; 0 names no instance.
class EqInstanceTapsDirectory {
public:
    static EqInstanceTapsDirectory& instance();

    EqInstanceTapsDirectory() = default;
    EqInstanceTapsDirectory(const EqInstanceTapsDirectory&) = delete;
    EqInstanceTapsDirectory& operator=(const EqInstanceTapsDirectory&) = delete;

    // The new id; 0 (nothing registered) for empty taps or when the table
    // cannot grow.
    std::uint64_t add(std::shared_ptr<EqInstanceTaps> taps) noexcept;
    // Empty when the id is not registered.
    std::shared_ptr<EqInstanceTaps> find(std::uint64_t id) const;
    // The taps live on while another holder keeps them.
    void remove(std::uint64_t id);
    // In order of addition.
    std::vector<std::uint64_t> ids() const;

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<EqInstanceTaps> taps;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

}  // namespace CorvaneEQ
