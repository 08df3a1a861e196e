/*
 * Decides at the start of a block which pairs the audio thread records, and keeps the table that
 * leads from an id to a processor's taps. planBlock weighs the block's time against the deadlines
 * that readers move forward, and takes no lock. The label and the table each have their own mutex.
 * A lookup hands out shared ownership, so taps found before a remove stay alive in the finder's
 * hands.
 */
#include "engine/instance_taps.h"

#include <algorithm>
#include <utility>

namespace CorvaneEQ {

void EqInstanceTaps::setSampleRate(double rate) noexcept {
    for (EqTapRing& r : rings_) r.setSampleRate(rate);
}

std::string EqInstanceTaps::label() const {
    std::lock_guard lock(labelMutex_);
    return label_;
}

void EqInstanceTaps::setLabel(std::string label) {
    std::lock_guard lock(labelMutex_);
    label_ = std::move(label);
}

EqTapBlock EqInstanceTaps::planBlock(std::int64_t nowMs, std::uint8_t completePairs) const noexcept {
    EqTapBlock block;
    // A deadline equal to nowMs has already run out; the initial 0 keeps a pair off.
    block.input = nowMs < deadlineMs(EqTap::Input);
    block.output = nowMs < deadlineMs(EqTap::Output);
    if (nowMs < deadlineMs(EqTap::Sidechain)) {
        const int selected = selectedSidechainBus();
        if (selected < 0) {
            // The lowest complete pair wins: completePairs 0b0110 gives pair 1.
            for (int k = 0; k < 8; ++k) {
                if (completePairs & (1u << k)) {
                    block.sidechainPair = k;
                    break;
                }
            }
        } else if (selected < 8 && (completePairs & (1u << selected))) {
            // A selected pair that is incomplete in this block leaves -1; no other pair stands in
            // for it.
            block.sidechainPair = selected;
        }
    }
    return block;
}

EqInstanceTapsDirectory& EqInstanceTapsDirectory::instance() {
    static EqInstanceTapsDirectory directory;
    return directory;
}

std::uint64_t EqInstanceTapsDirectory::add(std::shared_ptr<EqInstanceTaps> taps) noexcept {
    if (!taps) return 0;
    std::lock_guard lock(mutex_);
    try {
        entries_.push_back({nextId_, std::move(taps)});
    } catch (...) {
        return 0;
    }
    // Advanced only once the entry is stored, so a failed add uses up no id.
    return nextId_++;
}

std::shared_ptr<EqInstanceTaps> EqInstanceTapsDirectory::find(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
        if (e.id == id) return e.taps;
    }
    return {};
}

void EqInstanceTapsDirectory::remove(std::uint64_t id) {
    std::shared_ptr<EqInstanceTaps> released;  // freed outside the lock
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end()) return;
        released = std::move(it->taps);
        entries_.erase(it);
    }
}

std::vector<std::uint64_t> EqInstanceTapsDirectory::ids() const {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.push_back(e.id);
    return out;
}

}  // namespace CorvaneEQ
