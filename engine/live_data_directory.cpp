/*
 * A linear search by id under one mutex serves all three operations, and shared ownership lets a
 * block outlive its entry.
 */
#include "engine/live_data_directory.h"

#include <algorithm>
#include <utility>

namespace CorvaneEQ {

EqLiveDataDirectory& EqLiveDataDirectory::instance() {
    static EqLiveDataDirectory directory;
    return directory;
}

bool EqLiveDataDirectory::add(std::uint64_t id, std::shared_ptr<EqLiveData> data) noexcept {
    if (id == 0 || !data) return false;
    // Held across both the search and the insertion, so two simultaneous adds of one id cannot
    // both succeed.
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
        if (e.id == id) return false;
    }
    try {
        entries_.push_back({id, std::move(data)});
    } catch (...) {
        return false;
    }
    return true;
}

std::shared_ptr<EqLiveData> EqLiveDataDirectory::find(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
        // The copy is made under the lock, so the caller owns a share before a remove can drop the
        // table's.
        if (e.id == id) return e.data;
    }
    return {};
}

void EqLiveDataDirectory::remove(std::uint64_t id) noexcept {
    std::shared_ptr<EqLiveData> released;  // freed outside the lock
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end()) return;
        // Moving the pointer out leaves erase nothing to free under the mutex; the block dies with
        // this local unless a reader still shares it.
        released = std::move(it->data);
        entries_.erase(it);
    }
}

}  // namespace CorvaneEQ
