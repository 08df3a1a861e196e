#pragma once

// Block kernels of the engine are compiled twice, for the x86-64 baseline
// that every machine has and for x86-64-v3 (AVX2 and FMA, twice the vector
// width), and each call takes the second where the processor has it:
//
//   [[gnu::always_inline]] inline void kernel(...) { ... }
//   [[gnu::target("arch=x86-64-v3")]] void kernelV3(...) { kernel(...); }
//   void kernelBase(...) { kernel(...); }
//   ... cpuHasX86_64V3() ? kernelV3(...) : kernelBase(...);
//
// A plain test instead of GCC's target_clones: those dispatch through
// ifunc resolvers, which run during relocation, before the sanitizer
// runtimes are ready, and crash instrumented builds.
namespace CorvaneEQ {

// Decided once when the module loads; false (the baseline, always correct)
// for anything that runs before that.
bool cpuHasX86_64V3() noexcept;

}  // namespace CorvaneEQ
