#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// The parameters whose values an instance publishes for the other instances
// of the process: the saved core parameters (1002, 1003, the band and
// spectral blocks, 1004) and every accepted feature parameter that is saved,
// ascending, without duplicates. Built once per process from the
// process-wide feature registry (which that builds and freezes).
namespace CorvaneEQ {

class LinkableParams {
public:
    explicit LinkableParams(std::vector<std::uint32_t> sortedIds) : ids_(std::move(sortedIds)) {}

    const std::vector<std::uint32_t>& ids() const { return ids_; }
    std::size_t size() const { return ids_.size(); }
    // The id's position in ids() (binary search), or -1 when it is not
    // linkable.
    int indexOf(std::uint32_t id) const;

private:
    std::vector<std::uint32_t> ids_;
};

// The process's list, from any thread. Shared, so that a directory entry
// keeps it readable after the module's static destructors have run.
const std::shared_ptr<const LinkableParams>& linkableParams();

inline const std::vector<std::uint32_t>& linkableParamIds() { return linkableParams()->ids(); }
inline int linkableIndex(std::uint32_t id) { return linkableParams()->indexOf(id); }

}  // namespace CorvaneEQ
