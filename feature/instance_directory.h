#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "feature/instance_directory_entry.h"

// The process-wide registry in which the edit controllers of all instances
// in one host process see each other (the instances feature publishes,
// the EQ curve functions and the analyzer read). Any thread; in this
// program only host UI threads use it.
//
// The directory mutex is never held while an entry's mutexes are taken,
// and no entry mutex is held while it is taken.
namespace CorvaneEQ {

class EqInstanceDirectory {
public:
    // The process's directory, or null once the module's static destructors
    // have torn it down: every caller then behaves as if no instance
    // existed. Safe to call at any time, also after that teardown.
    static EqInstanceDirectory* instance();

    EqInstanceDirectory(const EqInstanceDirectory&) = delete;
    EqInstanceDirectory& operator=(const EqInstanceDirectory&) = delete;

    // A new entry with the next key (1 for the first of the process; never
    // reused), the calling thread as its owner thread, connected when
    // `owner` is not null.
    std::shared_ptr<EqInstanceDirectoryEntry> registerOwner(EqInstanceDirectoryOwner* owner);
    // The first entry with that key, or empty.
    std::shared_ptr<EqInstanceDirectoryEntry> find(std::uint64_t key) const;
    // In registration order.
    std::vector<std::shared_ptr<EqInstanceDirectoryEntry>> list() const;
    // Removes the entry and disconnects it, waiting for a command that runs
    // in its owner; an empty reference is ignored.
    void unregister(const std::shared_ptr<EqInstanceDirectoryEntry>& entry);

private:
    EqInstanceDirectory() = default;
    // Disconnects every entry still listed; those held elsewhere stay valid.
    ~EqInstanceDirectory();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<EqInstanceDirectoryEntry>> entries_;
    std::uint64_t nextKey_ = 1;
};

}  // namespace CorvaneEQ
