#include "engine/packed_cascade.h"

#include <emmintrin.h>

namespace CorvaneEQ {

namespace {

// Sections in flight in one pass over a block. A section's recurrence
// (z1 -> y -> a1 y -> z1) is four dependent operations long; four sections
// side by side give the adders and multipliers enough independent work to
// stay busy, and their states, inputs and outputs still fit the sixteen
// vector registers.
constexpr int kInFlight = 4;

template <EqLanes lanes>
[[gnu::always_inline]] inline __m128d keepLanes(__m128d input, __m128d output) {
    if constexpr (lanes == EqLanes::kFirst)
        return _mm_move_sd(input, output);  // {output0, input1}
    else if constexpr (lanes == EqLanes::kSecond)
        return _mm_move_sd(output, input);  // {input0, output1}
    else
        return output;
}

// Sections s[0..K) over the frames. At step t section j works on sample
// t - j, on what section j - 1 made of it one step earlier, so each step
// runs j downward; the first and last K - 1 steps have only some sections
// on a sample of the block.
template <int K, EqLanes lanes>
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
            z1[j] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b1), x), _mm_mul_pd(_mm_load_pd(c.a1), out)),
                               z2[j]);
            z2[j] = _mm_sub_pd(_mm_mul_pd(_mm_load_pd(c.b2), x), _mm_mul_pd(_mm_load_pd(c.a2), out));
            y[j] = out;
        }
        if (hi == K - 1) {
            double* f = frames + 2 * (t - (K - 1));
            _mm_store_pd(f, keepLanes<lanes>(_mm_load_pd(f), y[K - 1]));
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

template <EqLanes lanes>
void runSections(const EqPackedSection* s, int n, double* frames, int count) {
    for (; n >= kInFlight; n -= kInFlight, s += kInFlight) sectionPass<kInFlight, lanes>(s, frames, count);
    switch (n) {
    case 3: sectionPass<3, lanes>(s, frames, count); return;
    case 2: sectionPass<2, lanes>(s, frames, count); return;
    case 1: sectionPass<1, lanes>(s, frames, count); return;
    default: return;
    }
}

template <EqLanes lanes, bool lowCut>
void onePolePass(const EqPackedOnePole& f, double* frames, int count) {
    const __m128d g = _mm_set1_pd(f.g);
    __m128d s = _mm_set_pd(*f.state[1], *f.state[0]);
    for (int n = 0; n < count; ++n) {
        const __m128d x = _mm_load_pd(frames + 2 * n);
        // v = (x - s) g; lp = v + s; s = lp + v; Low Cut keeps x - lp
        const __m128d v = _mm_mul_pd(_mm_sub_pd(x, s), g);
        const __m128d lp = _mm_add_pd(v, s);
        s = _mm_add_pd(lp, v);
        _mm_store_pd(frames + 2 * n, keepLanes<lanes>(x, lowCut ? _mm_sub_pd(x, lp) : lp));
    }
    _mm_storel_pd(f.state[0], s);
    _mm_storeh_pd(f.state[1], s);
}

template <bool lowCut>
void runOnePole(const EqPackedOnePole& f, EqLanes lanes, double* frames, int count) {
    switch (lanes) {
    case EqLanes::kFirst: onePolePass<EqLanes::kFirst, lowCut>(f, frames, count); return;
    case EqLanes::kSecond: onePolePass<EqLanes::kSecond, lowCut>(f, frames, count); return;
    default: onePolePass<EqLanes::kBoth, lowCut>(f, frames, count); return;
    }
}

// {a, b} -> {a + b, a - b}, as a + b and a + (-b), which is a - b exactly.
[[gnu::always_inline]] inline __m128d butterfly(__m128d v) {
    const __m128d negateSecond = _mm_set_pd(-0.0, 0.0);
    return _mm_add_pd(_mm_unpacklo_pd(v, v), _mm_xor_pd(_mm_unpackhi_pd(v, v), negateSecond));
}

}  // namespace

void packFrames(const double* left, const double* right, double* frames, int count) {
    const __m128d zero = _mm_setzero_pd();
    // x - x is 0 exactly when x is finite.
    const auto finiteOrZero = [zero](__m128d x) { return _mm_and_pd(x, _mm_cmpeq_pd(_mm_sub_pd(x, x), zero)); };
    int n = 0;
    for (; n + 2 <= count; n += 2) {
        const __m128d l = finiteOrZero(_mm_loadu_pd(left + n));
        const __m128d r = finiteOrZero(_mm_loadu_pd(right + n));
        _mm_store_pd(frames + 2 * n, _mm_unpacklo_pd(l, r));
        _mm_store_pd(frames + 2 * n + 2, _mm_unpackhi_pd(l, r));
    }
    if (n < count)
        _mm_store_pd(frames + 2 * n, finiteOrZero(_mm_set_pd(right[n], left[n])));
}

bool framesFinite(const double* frames, int count) {
    __m128d bad = _mm_setzero_pd();
    for (int n = 0; n < count; ++n) {
        const __m128d x = _mm_load_pd(frames + 2 * n);
        const __m128d d = _mm_sub_pd(x, x);
        bad = _mm_or_pd(bad, _mm_cmpunord_pd(d, d));
    }
    return _mm_movemask_pd(bad) == 0;
}

void unpackFrames(const double* frames, double* left, double* right, int count) {
    int n = 0;
    for (; n + 2 <= count; n += 2) {
        const __m128d a = _mm_load_pd(frames + 2 * n);
        const __m128d b = _mm_load_pd(frames + 2 * n + 2);
        _mm_storeu_pd(left + n, _mm_unpacklo_pd(a, b));
        _mm_storeu_pd(right + n, _mm_unpackhi_pd(a, b));
    }
    if (n < count) {
        left[n] = frames[2 * n];
        right[n] = frames[2 * n + 1];
    }
}

void runPackedSections(const EqPackedSection* sections, int sectionCount, EqLanes lanes, double* frames,
                       int count) {
    switch (lanes) {
    case EqLanes::kFirst: runSections<EqLanes::kFirst>(sections, sectionCount, frames, count); return;
    case EqLanes::kSecond: runSections<EqLanes::kSecond>(sections, sectionCount, frames, count); return;
    default: runSections<EqLanes::kBoth>(sections, sectionCount, frames, count); return;
    }
}

void runPackedOnePole(const EqPackedOnePole& filter, EqLanes lanes, double* frames, int count) {
    if (filter.lowCut)
        runOnePole<true>(filter, lanes, frames, count);
    else
        runOnePole<false>(filter, lanes, frames, count);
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
