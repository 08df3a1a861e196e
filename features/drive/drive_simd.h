#pragma once

#include <cstdint>
#include <cstring>

#include "features/drive/drive_shapes.h"

// Four doubles at once for drive's kernel: the shapers and antiderivatives
// of drive_shapes.h, evaluated on the four 4x samples of one base-rate
// sample together. Written with the compiler's generic vectors, so that the
// one source compiles to SSE2 pairs for the baseline and to AVX2 where the
// kernel is built for x86-64-v3 (engine/cpu_dispatch.h).
//
// exp and log1p are our own: the library's are scalar calls, and eight of
// them per sample were most of drive's cost. They stay within about two
// ulps of the library (tests/features/drive/drive_simd_test.cpp).
// Divisions by constants are multiplications by their reciprocals: a vector
// division costs as much as a dozen multiplications.
//
// Everything here is inlined into its caller, so the warning that 32-byte
// vectors pass differently with and without AVX concerns no real call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace CorvaneEQ::driveSimd {

using Vec4 = double __attribute__((vector_size(32)));
using Mask4 = std::int64_t __attribute__((vector_size(32)));

#define CORVANE_SIMD_INLINE [[gnu::always_inline]] inline

CORVANE_SIMD_INLINE Vec4 splat(double v) { return Vec4{v, v, v, v}; }

CORVANE_SIMD_INLINE Vec4 load(const double* p) {
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

CORVANE_SIMD_INLINE Vec4 select(Mask4 m, Vec4 a, Vec4 b) {
    return reinterpret_cast<Vec4>((reinterpret_cast<Mask4>(a) & m) | (reinterpret_cast<Mask4>(b) & ~m));
}

CORVANE_SIMD_INLINE Vec4 abs(Vec4 x) {
    return reinterpret_cast<Vec4>(reinterpret_cast<Mask4>(x) & (Mask4{} + 0x7fffffffffffffff));
}

CORVANE_SIMD_INLINE bool all(Mask4 m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }

// e^t for t <= 0 as 2^n (1 + em1): em1 keeps its precision where e^t is
// near 1, which tanh needs. t is limited to -700, where e^t is 1e-304 and
// still normal.
struct Exp {
    Vec4 scale;      // 2^n
    Vec4 em1;        // e^(t - n ln 2) - 1
    Mask4 unscaled;  // n == 0: e^t - 1 is em1 itself
};

CORVANE_SIMD_INLINE Exp expNonPositive(Vec4 t) {
    constexpr double kLog2e = 1.4426950408889634;
    constexpr double kLn2Hi = 6.93147180369123816490e-01;  // exact in n * kLn2Hi for |n| < 2^11
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kShifter = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
    t = select(t < -700.0, splat(-700.0), t);
    const Vec4 k = t * kLog2e + kShifter;
    const Vec4 n = k - kShifter;
    const Vec4 r = (t - n * kLn2Hi) - n * kLn2Lo;  // |r| <= ln 2 / 2
    // e^r - 1 = r (1 + r/2! + ... + r^12/13!), in Estrin's order: the
    // terms' products run side by side instead of one after another.
    const Vec4 r2 = r * r;
    const Vec4 r4 = r2 * r2;
    const Vec4 r8 = r4 * r4;
    const Vec4 p0 = 1.0 + r * (1.0 / 2);
    const Vec4 p1 = 1.0 / 6 + r * (1.0 / 24);
    const Vec4 p2 = 1.0 / 120 + r * (1.0 / 720);
    const Vec4 p3 = 1.0 / 5040 + r * (1.0 / 40320);
    const Vec4 p4 = 1.0 / 362880 + r * (1.0 / 3628800);
    const Vec4 p5 = 1.0 / 39916800 + r * (1.0 / 479001600);
    const Vec4 p6 = splat(1.0 / 6227020800);
    const Vec4 s0 = p0 + p1 * r2;
    const Vec4 s1 = p2 + p3 * r2;
    const Vec4 s2 = p4 + p5 * r2;
    const Vec4 s3 = p6;
    const Mask4 bits = reinterpret_cast<Mask4>(k) - reinterpret_cast<Mask4>(splat(kShifter));
    return {reinterpret_cast<Vec4>((bits + 1023) << 52), r * ((s0 + s1 * r4) + (s2 + s3 * r4) * r8), bits == 0};
}

// log1p(y) for 0 <= y <= 1.
CORVANE_SIMD_INLINE Vec4 log1pUnit(Vec4 y) {
    constexpr double kSqrt2 = 1.4142135623730951;
    constexpr double kLn2Hi = 6.93147180369123816490e-01;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    const Vec4 u = 1.0 + y;
    // What rounding 1 + y dropped, divided by u as log1p sees it. It is
    // below half an ulp of 1, so a line through 1/u at u = 1 and 2 (within
    // 12 %) serves for the division.
    const Vec4 lost = (y - (u - 1.0)) * (1.5 - 0.5 * u);
    const Mask4 big = u > kSqrt2;
    const Vec4 m = select(big, u * 0.5, u);
    const Vec4 half = select(big, splat(1.0), splat(0.0));
    const Vec4 f = m - 1.0;  // exact; |f| <= 0.415
    // log(1 + f) = f - s (f - R), s = f / (2 + f), R = 2 z/3 + 2 z^2/5 +
    // ... with z = s^2 <= 0.0295: f leads exactly, the rest is small.
    const Vec4 s = f / (2.0 + f);
    const Vec4 z = s * s;
    const Vec4 z2 = z * z;
    const Vec4 z4 = z2 * z2;
    const Vec4 p0 = 2.0 / 3 + z * (2.0 / 5);
    const Vec4 p1 = 2.0 / 7 + z * (2.0 / 9);
    const Vec4 p2 = 2.0 / 11 + z * (2.0 / 13);
    const Vec4 p3 = 2.0 / 15 + z * (2.0 / 17);
    const Vec4 p4 = 2.0 / 19 + z * (2.0 / 21);
    const Vec4 r = z * ((p0 + p1 * z2) + (p2 + p3 * z2) * z4 + p4 * (z4 * z4));
    const Vec4 logM = f - s * (f - r);
    return half * kLn2Hi + ((logM + half * kLn2Lo) + lost);
}

// ln cosh x without overflow, as drive_shapes.cpp has it: near 0 its
// series, where log1p(exp(-2|x|)) loses the small result to cancellation.
CORVANE_SIMD_INLINE Vec4 lnCosh(Vec4 x) {
    constexpr double kLn2 = 0.6931471805599453;
    const Vec4 a = abs(x);
    const Exp e = expNonPositive(-2.0 * a);
    const Vec4 far = (log1pUnit(e.scale * (1.0 + e.em1)) + a) - kLn2;
    const Vec4 x2 = x * x;
    const Vec4 near = x2 * (0.5 - x2 * (1.0 / 12.0 - x2 * (1.0 / 45.0)));
    return select(a < 0.01, near, far);
}

CORVANE_SIMD_INLINE Vec4 tanh(Vec4 x) {
    const Vec4 a = abs(x);
    const Exp e = expNonPositive(-2.0 * a);
    // 1 - e^(-2a) from em1 where that is all of it: no cancellation near 0.
    const Vec4 oneMinus = select(e.unscaled, -e.em1, 1.0 - e.scale * (1.0 + e.em1));
    const Vec4 t = oneMinus / (2.0 - oneMinus);
    const Mask4 sign = reinterpret_cast<Mask4>(x) & (Mask4{} + INT64_MIN);
    return reinterpret_cast<Vec4>(reinterpret_cast<Mask4>(t) | sign);
}

CORVANE_SIMD_INLINE Vec4 antiderivative(std::int32_t shape, Vec4 x) {
    switch (shape) {
        case kDriveTube:
            return ((lnCosh(x + kDriveTubeBias) - kDriveLnCoshTubeBias) - kDriveTanhTubeBias * x) * kDriveTubeScale;
        case kDriveClip: {
            const Vec4 x2 = x * x;
            const Vec4 a = abs(x);
            return select(a > 1.5, a - 0.5625, x2 * 0.5 - x2 * x2 * (1.0 / 27.0));
        }
        default: return lnCosh(x);
    }
}

CORVANE_SIMD_INLINE Vec4 shape(std::int32_t shape, Vec4 x) {
    switch (shape) {
        case kDriveTube: return (tanh(x + kDriveTubeBias) - kDriveTanhTubeBias) * kDriveTubeScale;
        case kDriveClip: {
            const Vec4 cubic = x - x * x * x * (4.0 / 27.0);
            return select(x > 1.5, splat(1.0), select(x < -1.5, splat(-1.0), cubic));
        }
        default: return tanh(x);
    }
}

}  // namespace CorvaneEQ::driveSimd

#pragma GCC diagnostic pop
