#include "feature/instance_directory.h"

#include <algorithm>
#include <atomic>

namespace CorvaneEQ {

namespace {

// Outside the directory and trivially destructible, so that a controller
// released after the static destructors (a host that unloads late, an
// atexit handler) reads a valid false instead of a destroyed object.
std::atomic<bool> directoryAlive{false};

}  // namespace

EqInstanceDirectory* EqInstanceDirectory::instance() {
    static EqInstanceDirectory* const directory = [] {
        // The linkable list is built first, so that it is destroyed after
        // the directory (entries keep their own reference anyway).
        linkableParams();
        static EqInstanceDirectory theDirectory;
        directoryAlive.store(true, std::memory_order_release);
        return &theDirectory;
    }();
    return directoryAlive.load(std::memory_order_acquire) ? directory : nullptr;
}

EqInstanceDirectory::~EqInstanceDirectory() {
    directoryAlive.store(false, std::memory_order_release);
    std::vector<std::shared_ptr<EqInstanceDirectoryEntry>> moved;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        moved.swap(entries_);
    }
    for (const auto& entry : moved) entry->disconnect();
}

std::shared_ptr<EqInstanceDirectoryEntry> EqInstanceDirectory::registerOwner(EqInstanceDirectoryOwner* owner) {
    std::shared_ptr<EqInstanceDirectoryEntry> entry;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entry = std::make_shared<EqInstanceDirectoryEntry>(nextKey_, linkableParams());
        entries_.push_back(entry);
        ++nextKey_;
    }
    entry->attach(owner);
    return entry;
}

std::shared_ptr<EqInstanceDirectoryEntry> EqInstanceDirectory::find(std::uint64_t key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : entries_)
        if (entry->key() == key) return entry;
    return {};
}

std::vector<std::shared_ptr<EqInstanceDirectoryEntry>> EqInstanceDirectory::list() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

void EqInstanceDirectory::unregister(const std::shared_ptr<EqInstanceDirectoryEntry>& entry) {
    if (!entry) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
    }
    entry->disconnect();
}

}  // namespace CorvaneEQ
