/*
 * Turns one JSON argument into an instance id, whichever of the library's three number kinds it is
 * stored as.
 */
#include "features/gainmatch/page_argument.h"

#include <cmath>
#include <limits>

namespace CorvaneEQ {

bool readPositiveInstanceId(const nlohmann::json& params, std::size_t index, std::uint64_t& id) {
    if (!params.is_array() || index >= params.size()) return false;
    const nlohmann::json& value = params[index];
    // Tested first because is_number_integer is also true for unsigned values, and a signed read
    // would spoil ids above 2^63 - 1.
    if (value.is_number_unsigned()) {
        id = value.get<std::uint64_t>();
        return id > 0;
    }
    if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        if (v <= 0) return false;
        id = static_cast<std::uint64_t>(v);
        return true;
    }
    if (!value.is_number_float()) return false;
    const double v = value.get<double>();
    // Written as a negation so that NaN is refused as well.
    if (!(v > 0.0)) return false;
    // 2^64 is the first double beyond the range.
    constexpr double kLimit = 18446744073709551616.0;
    id = v >= kLimit ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(std::trunc(v));
    return true;
}

}  // namespace CorvaneEQ
