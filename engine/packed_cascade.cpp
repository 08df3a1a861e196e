#include "engine/packed_cascade.h"

#include "engine/cpu_dispatch.h"

#include <immintrin.h>

namespace CorvaneEQ {

namespace {

// Sections in flight in one pass over a block. A section's recurrence
// (z1 -> y -> a1 y -> z1) is four dependent operations long; four sections
// side by side give the adders and multipliers enough independent work to
// stay busy, and their states, inputs and outputs still fit the sixteen
// vector registers.
constexpr int kInFlight = 4;

template <EqPairHalves halves>
[[gnu::always_inline]] inline __m128d keepHalves(__m128d input, __m128d output) {
    if constexpr (halves == EqPairHalves::kFirst)
        return _mm_move_sd(input, output);  // {output0, input1}
    else if constexpr (halves == EqPairHalves::kSecond)
        return _mm_move_sd(output, input);  // {input0, output1}
    else
        return output;
}

// Sections s[0..K) over the frames. At step t section j works on sample
// t - j, on what section j - 1 made of it one step earlier, so each step
// runs j downward; the first and last K - 1 steps have only some sections
// on a sample of the block.
template <int K, EqPairHalves halves>
void sectionPass(const EqPackedSection* s, double* frames, int count) {
    __m128d z1[K], z2[K], y[K];
    for (int j = 0; j < K; ++j) {
        z1[j] = _mm_set_pd(s[j].state[1]->z1, s[j].state[0]->z1);
        z2[j] = _mm_set_pd(s[j].state[1]->z2, s[j].state[0]->z2);
        y[j] = _mm_setzero_pd();
    }
    const auto step = [&](int t, int lo, int hi) {
#pragma GCC unroll 8
        for (int j = K - 1; j >= 0; --j) {
            if (j < lo || j > hi) continue;
            const EqPackedSection& c = s[j];
            const __m128d x = j == 0 ? _mm_load_pd(frames + 2 * t) : y[j - 1];
            // y = b0 x + z1; z1 = b1 x - a1 y + z2; z2 = b2 x - a2 y
            const __m128d out = _mm_add_pd(_mm_mul_pd(_mm_load_pd(c.b0), x), z1[j]);
            z1[j] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b1), x), _mm_mul_pd(_mm_load_pd(c.a1), out)), z2[j]);
            z2[j] = _mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b2), x), _mm_mul_pd(_mm_load_pd(c.a2), out));
            y[j] = out;
        }
        if (hi == K - 1) {
            double* f = frames + 2 * (t - (K - 1));
            _mm_store_pd(f, keepHalves<halves>(_mm_load_pd(f), y[K - 1]));
        }
    };
    const int steps = count + K - 1;
    int t = 0;
    for (; t < K - 1 && t < steps; ++t) step(t, t >= count ? t - count + 1 : 0, t);
    for (; t < count; ++t) step(t, 0, K - 1);
    for (; t < steps; ++t) step(t, t - count + 1, K - 1);
    for (int j = 0; j < K; ++j) {
        _mm_storel_pd(&s[j].state[0]->z1, z1[j]);
        _mm_storeh_pd(&s[j].state[1]->z1, z1[j]);
        _mm_storel_pd(&s[j].state[0]->z2, z2[j]);
        _mm_storeh_pd(&s[j].state[1]->z2, z2[j]);
    }
}

// The last pass of a run, with fewer sections than a full one.
template <int K, EqPairHalves halves>
void remainderPass(const EqPackedSection* s, int n, double* frames, int count) {
    if constexpr (K > 0) {
        if (n == K)
            sectionPass<K, halves>(s, frames, count);
        else
            remainderPass<K - 1, halves>(s, n, frames, count);
    }
}

template <EqPairHalves halves>
void runSections(const EqPackedSection* s, int n, double* frames, int count) {
    for (; n >= kInFlight; n -= kInFlight, s += kInFlight) sectionPass<kInFlight, halves>(s, frames, count);
    remainderPass<kInFlight - 1, halves>(s, n, frames, count);
}

// The same on 256-bit registers, two sections to a register: section 2p
// in the low half, 2p + 1 in the high half, S sections in all. The high
// half of the last register idles when S is odd. Only separate multiplies
// and adds, never fused ones: the results must round as the per-sample
// filters' do (this file is compiled without contraction).
struct alignas(32) WideCoefs {
    __m256d b0, b1, b2, a1, a2;
};

#define CORVANE_V3 [[gnu::target("arch=x86-64-v3")]]

CORVANE_V3 inline __m256d widePair(const double* low, const double* high) {
    return _mm256_set_pd(high[1], high[0], low[1], low[0]);
}

template <int S, EqPairHalves halves>
CORVANE_V3 void widePass(const EqPackedSection* s, double* frames, int count) {
    constexpr int P = (S + 1) / 2;
    static constexpr EqPackedSection kIdle{{1.0, 1.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {}};
    WideCoefs c[P];
    __m256d z1[P], z2[P], y[P];
    for (int p = 0; p < P; ++p) {
        const EqPackedSection& lo = s[2 * p];
        const bool idleHigh = 2 * p + 1 >= S;
        const EqPackedSection& hi = idleHigh ? kIdle : s[2 * p + 1];
        c[p] = {widePair(lo.b0, hi.b0), widePair(lo.b1, hi.b1), widePair(lo.b2, hi.b2), widePair(lo.a1, hi.a1),
                widePair(lo.a2, hi.a2)};
        z1[p] = _mm256_set_pd(idleHigh ? 0.0 : hi.state[1]->z1, idleHigh ? 0.0 : hi.state[0]->z1, lo.state[1]->z1,
                              lo.state[0]->z1);
        z2[p] = _mm256_set_pd(idleHigh ? 0.0 : hi.state[1]->z2, idleHigh ? 0.0 : hi.state[0]->z2, lo.state[1]->z2,
                              lo.state[0]->z2);
        y[p] = _mm256_setzero_pd();
    }
    // Sections lo..hi are on a sample of the block at step t; a register
    // with one half outside keeps that half's state.
    const auto step = [&](int t, int lo, int hi) __attribute__((target("arch=x86-64-v3"))) {
#pragma GCC unroll 8
        for (int p = P - 1; p >= 0; --p) {
            const bool first = 2 * p >= lo && 2 * p <= hi;
            const bool second = 2 * p + 1 >= S ? first : 2 * p + 1 >= lo && 2 * p + 1 <= hi;
            if (!first && !second) continue;
            const __m256d x =
                p > 0 ? _mm256_permute2f128_pd(y[p - 1], y[p], 0x21)  // {high of p - 1, low of p}
                      : _mm256_permute2f128_pd(
                            _mm256_castpd128_pd256(first ? _mm_load_pd(frames + 2 * t) : _mm_setzero_pd()), y[0], 0x20);
            const __m256d out = _mm256_add_pd(_mm256_mul_pd(c[p].b0, x), z1[p]);
            const __m256d n1 =
                _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(c[p].b1, x), _mm256_mul_pd(c[p].a1, out)), z2[p]);
            const __m256d n2 = _mm256_sub_pd(_mm256_mul_pd(c[p].b2, x), _mm256_mul_pd(c[p].a2, out));
            if (first && second) {
                z1[p] = n1;
                z2[p] = n2;
            } else if (first) {
                z1[p] = _mm256_blend_pd(n1, z1[p], 0b1100);
                z2[p] = _mm256_blend_pd(n2, z2[p], 0b1100);
            } else {
                z1[p] = _mm256_blend_pd(n1, z1[p], 0b0011);
                z2[p] = _mm256_blend_pd(n2, z2[p], 0b0011);
            }
            y[p] = out;
        }
        if (hi == S - 1) {
            double* f = frames + 2 * (t - (S - 1));
            const __m128d last = S % 2 ? _mm256_castpd256_pd128(y[P - 1]) : _mm256_extractf128_pd(y[P - 1], 1);
            _mm_store_pd(f, keepHalves<halves>(_mm_load_pd(f), last));
        }
    };
    const int steps = count + S - 1;
    int t = 0;
    for (; t < S - 1 && t < steps; ++t) step(t, t >= count ? t - count + 1 : 0, t);
    for (; t < count; ++t) step(t, 0, S - 1);
    for (; t < steps; ++t) step(t, t - count + 1, S - 1);
    for (int p = 0; p < P; ++p) {
        const __m128d z1Low = _mm256_castpd256_pd128(z1[p]), z2Low = _mm256_castpd256_pd128(z2[p]);
        _mm_storel_pd(&s[2 * p].state[0]->z1, z1Low);
        _mm_storeh_pd(&s[2 * p].state[1]->z1, z1Low);
        _mm_storel_pd(&s[2 * p].state[0]->z2, z2Low);
        _mm_storeh_pd(&s[2 * p].state[1]->z2, z2Low);
        if (2 * p + 1 >= S) continue;
        const __m128d z1High = _mm256_extractf128_pd(z1[p], 1), z2High = _mm256_extractf128_pd(z2[p], 1);
        _mm_storel_pd(&s[2 * p + 1].state[0]->z1, z1High);
        _mm_storeh_pd(&s[2 * p + 1].state[1]->z1, z1High);
        _mm_storel_pd(&s[2 * p + 1].state[0]->z2, z2High);
        _mm_storeh_pd(&s[2 * p + 1].state[1]->z2, z2High);
    }
}

// Four registers of two sections: as many as the sixteen registers hold
// with their states and outputs.
constexpr int kWideInFlight = 8;

template <int S, EqPairHalves halves>
CORVANE_V3 void wideRemainder(const EqPackedSection* s, int n, double* frames, int count) {
    if constexpr (S > 0) {
        if (n == S)
            widePass<S, halves>(s, frames, count);
        else
            wideRemainder<S - 1, halves>(s, n, frames, count);
    }
}

template <EqPairHalves halves>
CORVANE_V3 void runWide(const EqPackedSection* s, int n, double* frames, int count) {
    for (; n >= kWideInFlight; n -= kWideInFlight, s += kWideInFlight)
        widePass<kWideInFlight, halves>(s, frames, count);
    wideRemainder<kWideInFlight - 1, halves>(s, n, frames, count);
}

#undef CORVANE_V3

template <EqPairHalves halves, bool lowCut>
void onePolePass(const EqPackedOnePole& f, double* frames, int count) {
    const __m128d g = _mm_set1_pd(f.g);
    __m128d s = _mm_set_pd(*f.state[1], *f.state[0]);
    for (int n = 0; n < count; ++n) {
        const __m128d x = _mm_load_pd(frames + 2 * n);
        // v = (x - s) g; lp = v + s; s = lp + v; Low Cut keeps x - lp
        const __m128d v = _mm_mul_pd(_mm_sub_pd(x, s), g);
        const __m128d lp = _mm_add_pd(v, s);
        s = _mm_add_pd(lp, v);
        _mm_store_pd(frames + 2 * n, keepHalves<halves>(x, lowCut ? _mm_sub_pd(x, lp) : lp));
    }
    _mm_storel_pd(f.state[0], s);
    _mm_storeh_pd(f.state[1], s);
}

template <bool lowCut>
void runOnePole(const EqPackedOnePole& f, EqPairHalves halves, double* frames, int count) {
    switch (halves) {
        case EqPairHalves::kFirst: onePolePass<EqPairHalves::kFirst, lowCut>(f, frames, count); return;
        case EqPairHalves::kSecond: onePolePass<EqPairHalves::kSecond, lowCut>(f, frames, count); return;
        default: onePolePass<EqPairHalves::kBoth, lowCut>(f, frames, count); return;
    }
}

// {a, b} -> {a + b, a - b}, as a + b and a + (-b), which is a - b exactly.
[[gnu::always_inline]] inline __m128d butterfly(__m128d v) {
    const __m128d negateSecond = _mm_set_pd(-0.0, 0.0);
    return _mm_add_pd(_mm_unpacklo_pd(v, v), _mm_xor_pd(_mm_unpackhi_pd(v, v), negateSecond));
}

}  // namespace

namespace {

// The channels sanitised (a non-finite sample becomes 0) into the rings,
// each sanitised pair of samples, and a last single one as its two halves
// (left low), then handed on as the caller keeps them.
template <class Pair, class Last>
[[gnu::always_inline]] inline void sanitiseIntoRings(const double* left, const double* right, int count,
                                                     double* ringLeft, double* ringRight, Pair pair, Last last) {
    const __m128d zero = _mm_setzero_pd();
    // x - x is 0 exactly when x is finite.
    const auto finiteOrZero = [zero](__m128d x) { return _mm_and_pd(x, _mm_cmpeq_pd(_mm_sub_pd(x, x), zero)); };
    int n = 0;
    for (; n + 2 <= count; n += 2) {
        const __m128d l = finiteOrZero(_mm_loadu_pd(left + n));
        const __m128d r = finiteOrZero(_mm_loadu_pd(right + n));
        _mm_storeu_pd(ringLeft + n, l);
        _mm_storeu_pd(ringRight + n, r);
        pair(n, l, r);
    }
    if (n < count) {
        const __m128d v = finiteOrZero(_mm_set_pd(right[n], left[n]));
        _mm_storel_pd(ringLeft + n, v);
        _mm_storeh_pd(ringRight + n, v);
        last(n, v);
    }
}

}  // namespace

void packFrames(const double* left, const double* right, double* frames, int count, double* ringLeft,
                double* ringRight) {
    sanitiseIntoRings(
        left, right, count, ringLeft, ringRight,
        [frames](int n, __m128d l, __m128d r) {
            _mm_store_pd(frames + 2 * n, _mm_unpacklo_pd(l, r));
            _mm_store_pd(frames + 2 * n + 2, _mm_unpackhi_pd(l, r));
        },
        [frames](int n, __m128d v) { _mm_store_pd(frames + 2 * n, v); });
}

void sanitiseFrames(double* left, double* right, int count, double* ringLeft, double* ringRight) {
    sanitiseIntoRings(
        left, right, count, ringLeft, ringRight,
        [left, right](int n, __m128d l, __m128d r) {
            _mm_storeu_pd(left + n, l);
            _mm_storeu_pd(right + n, r);
        },
        [left, right](int n, __m128d v) {
            _mm_storel_pd(left + n, v);
            _mm_storeh_pd(right + n, v);
        });
}

bool unpackFrames(const double* frames, double* left, double* right, int count) {
    // x - x is NaN exactly when x is not finite.
    __m128d bad = _mm_setzero_pd();
    int n = 0;
    for (; n + 2 <= count; n += 2) {
        const __m128d a = _mm_load_pd(frames + 2 * n);
        const __m128d b = _mm_load_pd(frames + 2 * n + 2);
        const __m128d l = _mm_unpacklo_pd(a, b), r = _mm_unpackhi_pd(a, b);
        _mm_storeu_pd(left + n, l);
        _mm_storeu_pd(right + n, r);
        bad = _mm_or_pd(bad, _mm_cmpunord_pd(_mm_sub_pd(l, l), _mm_sub_pd(r, r)));
    }
    if (n < count) {
        const __m128d v = _mm_load_pd(frames + 2 * n);
        _mm_storel_pd(left + n, v);
        _mm_storeh_pd(right + n, v);
        const __m128d d = _mm_sub_pd(v, v);
        bad = _mm_or_pd(bad, _mm_cmpunord_pd(d, d));
    }
    return _mm_movemask_pd(bad) == 0;
}

void runPackedSectionsBaseline(const EqPackedSection* sections, int sectionCount, EqPairHalves halves, double* frames,
                               int count) {
    switch (halves) {
        case EqPairHalves::kFirst: runSections<EqPairHalves::kFirst>(sections, sectionCount, frames, count); return;
        case EqPairHalves::kSecond: runSections<EqPairHalves::kSecond>(sections, sectionCount, frames, count); return;
        default: runSections<EqPairHalves::kBoth>(sections, sectionCount, frames, count); return;
    }
}

[[gnu::target("arch=x86-64-v3")]] void runPackedSectionsWide(const EqPackedSection* sections, int sectionCount,
                                                             EqPairHalves halves, double* frames, int count) {
    switch (halves) {
        case EqPairHalves::kFirst: runWide<EqPairHalves::kFirst>(sections, sectionCount, frames, count); return;
        case EqPairHalves::kSecond: runWide<EqPairHalves::kSecond>(sections, sectionCount, frames, count); return;
        default: runWide<EqPairHalves::kBoth>(sections, sectionCount, frames, count); return;
    }
}

void runPackedSections(const EqPackedSection* sections, int sectionCount, EqPairHalves halves, double* frames,
                       int count) {
    cpuHasX86_64V3() ? runPackedSectionsWide(sections, sectionCount, halves, frames, count)
                     : runPackedSectionsBaseline(sections, sectionCount, halves, frames, count);
}

void runPackedOnePole(const EqPackedOnePole& filter, EqPairHalves halves, double* frames, int count) {
    if (filter.lowCut)
        runOnePole<true>(filter, halves, frames, count);
    else
        runOnePole<false>(filter, halves, frames, count);
}

void toMidSide(double* frames, int count) {
    const __m128d half = _mm_set1_pd(0.5);  // exactly what dividing by 2 gives
    for (int n = 0; n < count; ++n)
        _mm_store_pd(frames + 2 * n, _mm_mul_pd(butterfly(_mm_load_pd(frames + 2 * n)), half));
}

void fromMidSide(double* frames, int count) {
    for (int n = 0; n < count; ++n) _mm_store_pd(frames + 2 * n, butterfly(_mm_load_pd(frames + 2 * n)));
}

}  // namespace CorvaneEQ
