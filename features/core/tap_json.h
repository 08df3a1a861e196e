#pragma once

#include <cstddef>
#include <cstdint>

#include "webview/bindings.h"

// The page's view of an instance's taps. User-interface thread; the rings
// are read without a lock while the audio thread writes them.
namespace CorvaneEQ {

class EqInstanceTaps;
class EqTapRing;

namespace core {

// Element i of params as a signed 32-bit integer when it is a number
// (fraction dropped, saturating, NaN 0); `fallback` for anything else,
// booleans included.
std::int32_t argInt(const webhost::Json& params, std::size_t i, std::int32_t fallback);

// The newest count samples of the ring, oldest first.
webhost::Json tapRingToJson(const EqTapRing& ring, int count);

// {"available": false} without taps or for a tap number other than 0, 1,
// 2; otherwise the tap's samples (count clamped to 64..8192), after moving
// its watch deadline to 3 s from now so the audio thread keeps recording
// it while the page reads.
webhost::Json tapJson(EqInstanceTaps* taps, std::int32_t tap, std::int32_t count);

}  // namespace core
}  // namespace CorvaneEQ
