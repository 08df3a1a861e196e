#pragma once

#include <string>
#include <string_view>

// Numbers in the plug-in's text files, written and read the same way under
// any locale the host has set (a host in a locale with a decimal comma must
// still write 0.5 and read it back as a half).
namespace CorvaneEQ::platform {

// `value` in the %g form with `significantDigits` digits (1 when less is
// asked): the shorter of fixed and exponent notation, no trailing zeros, an
// exponent of at least two digits (0.5, 1, 0.197955, 1e-05).
std::string formatGeneral(double value, int significantDigits);

// The number at the start of `text`, read as the C library's strtod does in
// the "C" locale: leading white space skipped, as much of a decimal or
// hexadecimal floating-point number, "inf" or "nan" as is there, 0 when there
// is none; out-of-range values give infinity or the nearest tiny value.
double leadingDouble(std::string_view text);

}  // namespace CorvaneEQ::platform
