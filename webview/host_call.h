#pragma once

#include "pluginterfaces/base/funknown.h"

namespace CorvaneEQ::webhost {

// Runs a host's call into a view: whatever it throws (a failed allocation,
// a system error from a lock or a thread) ends the call with `failed`
// instead of unwinding into the host.
template <typename Call>
Steinberg::tresult hostCall(Call&& call, Steinberg::tresult failed = Steinberg::kResultFalse) noexcept {
    try {
        return call();
    } catch (...) {
        return failed;
    }
}

}  // namespace CorvaneEQ::webhost
