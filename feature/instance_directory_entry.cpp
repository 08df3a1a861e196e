/*
 * Keeps the values one instance shows to the others and passes their commands to its owner.
 * Publishing stores the change first and raises the revision last, and only for a real change, so
 * readers can poll one counter. A post succeeds only after attach has set the owner and before
 * disconnect clears it; both take the mutex that postWith holds during the owner's call.
 */
#include "feature/instance_directory_entry.h"

namespace CorvaneEQ {

const char* instancePostResultText(InstancePostResult result) {
    switch (result) {
        case InstancePostResult::Applied: return "applied";
        case InstancePostResult::Gone: return "gone";
        case InstancePostResult::OtherThread: return "otherThread";
    }
    return "unknown";
}

// The member linkable_ is declared before values_, so it is already set when it sizes the array;
// the argument has been moved from by then.
EqInstanceDirectoryEntry::EqInstanceDirectoryEntry(std::uint64_t key, std::shared_ptr<const LinkableParams> linkable)
    : key_(key), linkable_(std::move(linkable)), values_(new std::atomic<double>[linkable_->size()]) {
    for (std::size_t i = 0; i < linkable_->size(); ++i) values_[i].store(0.0, std::memory_order_relaxed);
}

double EqInstanceDirectoryEntry::publishedValue(std::uint32_t paramId) const {
    const int index = linkable_->indexOf(paramId);
    return index < 0 ? 0.0 : values_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

std::string EqInstanceDirectoryEntry::label() const {
    std::lock_guard<std::mutex> lock(labelMutex_);
    return label_;
}

bool EqInstanceDirectoryEntry::isOwnerThread() const {
    std::lock_guard<std::mutex> lock(ownerThreadMutex_);
    return ownerThread_ == std::this_thread::get_id();
}

void EqInstanceDirectoryEntry::publishValue(std::uint32_t paramId, double value) {
    const int index = linkable_->indexOf(paramId);
    if (index < 0) return;
    // Relaxed: the release of the revision that follows publishes it.
    const double old = values_[static_cast<std::size_t>(index)].exchange(value, std::memory_order_relaxed);
    // Two ordered comparisons instead of !=, which holds for NaN and would raise the revision at
    // each repeated NaN. The slot has taken the new value either way.
    if (old < value || old > value) raiseRevision();
}

void EqInstanceDirectoryEntry::setProcessorId(std::uint64_t id) {
    if (processorId_.exchange(id, std::memory_order_relaxed) != id) raiseRevision();
}

void EqInstanceDirectoryEntry::publishLabel(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(labelMutex_);
        if (label_ == text) return;
        label_ = text;
    }
    raiseRevision();
}

void EqInstanceDirectoryEntry::claimOwnerThread() {
    std::lock_guard<std::mutex> lock(ownerThreadMutex_);
    ownerThread_ = std::this_thread::get_id();
}

template <class Apply>
InstancePostResult EqInstanceDirectoryEntry::postWith(Apply&& apply) {
    // Checked before the thread, so a disconnected entry answers Gone even to a foreign thread,
    // without waiting for the owner mutex.
    if (!connected()) return InstancePostResult::Gone;
    if (!isOwnerThread()) return InstancePostResult::OtherThread;
    std::lock_guard<std::recursive_mutex> lock(ownerMutex_);
    // Asked again under the lock, because disconnect may have cleared the owner since the first
    // check.
    if (owner_ == nullptr) return InstancePostResult::Gone;
    apply(*owner_);
    return InstancePostResult::Applied;
}

InstancePostResult EqInstanceDirectoryEntry::post(const InstanceCommand& command) {
    return postWith([&](EqInstanceDirectoryOwner& owner) { owner.applyCommand(command); });
}

InstancePostResult EqInstanceDirectoryEntry::post(const std::string& label) {
    return postWith([&](EqInstanceDirectoryOwner& owner) { owner.applyLabel(label); });
}

void EqInstanceDirectoryEntry::attach(EqInstanceDirectoryOwner* owner) {
    claimOwnerThread();
    {
        std::lock_guard<std::recursive_mutex> lock(ownerMutex_);
        owner_ = owner;
    }
    // Set after the thread and the owner, so a post that sees true finds both in place.
    connected_.store(owner != nullptr, std::memory_order_release);
    raiseRevision();
}

void EqInstanceDirectoryEntry::disconnect() {
    // Cleared before the lock is taken, so new posts turn back at once while a running one
    // finishes.
    connected_.store(false, std::memory_order_release);
    {
        std::lock_guard<std::recursive_mutex> lock(ownerMutex_);
        owner_ = nullptr;
    }
    raiseRevision();
}

}  // namespace CorvaneEQ
