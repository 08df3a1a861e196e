#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "webview/bindings.h"

// Reading the arguments of page functions, the one place that does. A
// failed read throws the JSON library's type_error 302 ("type must be
// number, but is string" and the like), which rejects the page's call with
// that text.
namespace CorvaneEQ::webhost {

// Argument i of a call: element i of params, null past the end or when
// params is no array.
const Json& argAt(const Json& params, std::size_t i);

// Integer targets take integers, numbers truncated toward zero and
// booleans as 0 and 1. A value outside the target's range saturates at its
// nearest end (NaN reads 0): 2^32 + 1002 is not parameter 1002.
std::int32_t readInt32(const Json& value);
std::uint32_t readUint32(const Json& value);

// For ids that name an instance, an entry or a revision, where a value of
// the wrong type names nothing rather than failing the call: true when the
// value is a JSON number (of any kind) above 0, and `out` is then its
// integer part, saturating at 2^64 - 1 (so 1e300 names nothing rather than
// converting out of range); false, and `out` untouched, otherwise.
bool positiveNumberAsUint64(const Json& value, std::uint64_t& out);

// Numbers of any kind; booleans refused, as the library does for its own
// floating-point type.
double readDouble(const Json& value);
std::string readString(const Json& value);
bool readBool(const Json& value);

}  // namespace CorvaneEQ::webhost
