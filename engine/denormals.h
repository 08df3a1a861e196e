#pragma once

#include <xmmintrin.h>

namespace CorvaneEQ {

// Flush-to-zero and denormals-are-zero for the lifetime of the object, the
// caller's mode restored afterwards. Decaying filter states would otherwise
// run into subnormals and cost a hundred times more per operation.
class ScopedNoDenormals {
public:
    ScopedNoDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~ScopedNoDenormals() { _mm_setcsr(saved_); }
    ScopedNoDenormals(const ScopedNoDenormals&) = delete;
    ScopedNoDenormals& operator=(const ScopedNoDenormals&) = delete;

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_;
};

}  // namespace CorvaneEQ
