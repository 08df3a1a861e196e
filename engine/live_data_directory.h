#pragma once

#include "engine/live_data.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace CorvaneEQ {

// The process-wide table from instance id to that instance's live data,
// under one mutex (UI and host threads only; the audio thread writes the
// block it was given and never touches the table). The ids are the taps
// directory's, so that an editor that knows its instance finds both. A
// reader keeps the block alive for as long as it holds what find gave it,
// so a processor that terminates meanwhile never frees it under the reader.
class EqLiveDataDirectory {
public:
    static EqLiveDataDirectory& instance();

    EqLiveDataDirectory() = default;
    EqLiveDataDirectory(const EqLiveDataDirectory&) = delete;
    EqLiveDataDirectory& operator=(const EqLiveDataDirectory&) = delete;

    // False (nothing registered) for id 0, empty data, an id already taken
    // or when the table cannot grow.
    bool add(std::uint64_t id, std::shared_ptr<EqLiveData> data) noexcept;
    // Empty when the id is not registered.
    std::shared_ptr<EqLiveData> find(std::uint64_t id) const;
    void remove(std::uint64_t id) noexcept;

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<EqLiveData> data;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace CorvaneEQ
