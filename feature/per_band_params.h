#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "feature/param_def.h"

// The one way features declare a parameter per band, so that ids and
// titles follow the same rule everywhere.
namespace CorvaneEQ {

// For N = 1 to 24: `add` (id, title) with id base + 16 (N - 1) + k and the
// title "Band N name"; `add` appends the definition to the list.
void declarePerBand(std::uint32_t base, int k, const std::string& name,
                    const std::function<void(std::uint32_t id, std::string title)>& add);

}  // namespace CorvaneEQ
