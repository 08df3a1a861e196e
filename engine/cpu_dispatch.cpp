/*
 * Queries the processor once during static initialisation and hands the stored answer to later
 * callers.
 */
#include "engine/cpu_dispatch.h"

namespace CorvaneEQ {

namespace {

bool detect() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3") != 0;
}

const bool kHasX86_64V3 = detect();

}  // namespace

bool cpuHasX86_64V3() noexcept { return kHasX86_64V3; }

}  // namespace CorvaneEQ
