/*
 * Turns the JSON arguments of a page call into C++ values. argAt picks an element and a reader
 * converts it, so a missing argument reaches the reader as null and fails there with the library's
 * type error; only positiveNumberAsUint64 answers false instead. The integer readers share one
 * saturating conversion.
 */
#include "webview/page_arguments.h"

#include <cmath>
#include <limits>

namespace CorvaneEQ::webhost {

namespace {

template <typename T>
T saturatingInteger(const Json& value) {
    using limits = std::numeric_limits<T>;
    switch (value.type()) {
        case Json::value_t::boolean: return value.get<bool>() ? T{1} : T{0};
        case Json::value_t::number_integer: {
            const auto v = value.get<std::int64_t>();
            // For an unsigned target the lower end is 0, so -5 reads as 0.
            if (v < static_cast<std::int64_t>(limits::min())) return limits::min();
            if (v > static_cast<std::int64_t>(limits::max())) return limits::max();
            return static_cast<T>(v);
        }
        case Json::value_t::number_unsigned: {
            const auto v = value.get<std::uint64_t>();
            return v > static_cast<std::uint64_t>(limits::max()) ? limits::max() : static_cast<T>(v);
        }
        case Json::value_t::number_float: {
            // Converting a double outside the target's range is undefined.
            const double v = std::trunc(value.get<double>());
            // Tested before the range checks, because both comparisons are false for NaN and the
            // cast below would then be undefined.
            if (std::isnan(v)) return T{0};
            if (v <= static_cast<double>(limits::min())) return limits::min();
            // Needs >= and not >: as a double, the uint64 maximum rounds up to 2^64, which no
            // longer fits the target.
            if (v >= static_cast<double>(limits::max())) return limits::max();
            return static_cast<T>(v);
        }
        default:
            // The library's own read, for its failure text.
            return value.get<T>();
    }
}

}  // namespace

const Json& argAt(const Json& params, std::size_t i) {
    // The library's const operator[] is undefined past the end.
    static const Json null;
    // The result refers into params or to the shared null, so it must not outlive params.
    if (!params.is_array() || i >= params.size()) return null;
    return params[i];
}

std::int32_t readInt32(const Json& value) { return saturatingInteger<std::int32_t>(value); }

std::uint32_t readUint32(const Json& value) { return saturatingInteger<std::uint32_t>(value); }

bool positiveNumberAsUint64(const Json& value, std::uint64_t& out) {
    // The type test comes first because get<double> throws on a string or null. 0.5 passes and
    // stores 0.
    if (!value.is_number() || !(value.get<double>() > 0.0)) return false;
    out = saturatingInteger<std::uint64_t>(value);
    return true;
}

double readDouble(const Json& value) { return value.get<double>(); }

std::string readString(const Json& value) { return value.get<std::string>(); }

bool readBool(const Json& value) { return value.get<bool>(); }

}  // namespace CorvaneEQ::webhost
