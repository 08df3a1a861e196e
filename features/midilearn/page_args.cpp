#include "features/midilearn/page_args.h"

#include <cmath>
#include <limits>

namespace CorvaneEQ::midilearn {
namespace {

const nlohmann::json* argument(const nlohmann::json& params, std::size_t index) {
    if (!params.is_array() || index >= params.size()) return nullptr;
    return &params[index];
}

// The number, its fraction dropped, clamped to lo..hi; fallback for a value
// that is not a number at all.
template <class T>
T saturatingInteger(const nlohmann::json& value, T fallback) {
    constexpr auto lo = std::numeric_limits<T>::min();
    constexpr auto hi = std::numeric_limits<T>::max();
    if (value.is_number_unsigned()) {
        const std::uint64_t v = value.get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(hi) ? hi : static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(lo)) return lo;
        if (v > static_cast<std::int64_t>(hi)) return hi;
        return static_cast<T>(v);
    }
    if (value.is_number_float()) {
        const double v = std::trunc(value.get<double>());
        if (std::isnan(v)) return fallback;
        // Both ends are exact in a double for 32-bit targets.
        if (v <= static_cast<double>(lo)) return lo;
        if (v >= static_cast<double>(hi)) return hi;
        return static_cast<T>(v);
    }
    return fallback;
}

}  // namespace

std::uint32_t pageParamIdArg(const nlohmann::json& params, std::size_t index) {
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    const nlohmann::json* value = argument(params, index);
    return value != nullptr ? saturatingInteger<std::uint32_t>(*value, kNone) : kNone;
}

std::int32_t pageInt32Arg(const nlohmann::json& params, std::size_t index) {
    const nlohmann::json* value = argument(params, index);
    return value != nullptr ? saturatingInteger<std::int32_t>(*value, -1) : -1;
}

bool pageBoolArg(const nlohmann::json& params, std::size_t index) {
    const nlohmann::json* value = argument(params, index);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace CorvaneEQ::midilearn
