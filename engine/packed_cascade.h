#pragma once

#include "engine/band.h"

namespace CorvaneEQ {

// Block kernels of the band engine's plain bands: a block of interleaved
// frames {a0, b0, a1, b1, ...} runs through biquads and one-poles with the
// two signals of a frame packed in one register, its first and second half
// (not "lanes": those are the surround lanes of a layout). The halves are
// the left and right channels or, around the mid/side steps, the mid and
// side signals. Every value is
// computed with exactly the operations, in exactly the order, of the
// per-sample filters (EqBand::tick), so a block gives the same bits as the
// samples one by one.

// Which halves of the frames a run filters; the other half passes
// unchanged, bit for bit.
enum class EqPairHalves : int { kBoth, kFirst, kSecond };

// One biquad of a run: its coefficients per half (a half that passes holds
// the identity) and where the states of its two halves live between
// blocks.
struct alignas(16) EqPackedSection {
    double b0[2], b1[2], b2[2], a1[2], a2[2];
    EqSectionState* state[2];
};

// The trapezoidal one-pole of a Low Cut or High Cut at slope 0.
struct EqPackedOnePole {
    double g = 0.0;
    bool lowCut = false;
    double* state[2] = {nullptr, nullptr};
};

// Sanitises and interleaves: a non-finite input sample enters as 0, and
// the sanitised channels are also stored to ringLeft and ringRight.
// frames is 16-byte aligned.
void packFrames(const double* left, const double* right, double* frames, int count, double* ringLeft,
                double* ringRight);
// What packFrames stores, for a block without filters: the channels are
// sanitised in place and stored to ringLeft and ringRight.
void sanitiseFrames(double* left, double* right, int count, double* ringLeft, double* ringRight);
// De-interleaves; whether every value was finite.
bool unpackFrames(const double* frames, double* left, double* right, int count);

// The sections in order over the frames, in place. Several sections are in
// flight at once, each a few samples behind the one before, so that the
// processor works on independent recurrences instead of waiting on one.
// Takes the widest kernel the processor runs; each is also callable on its
// own (the wide one only where cpuHasX86_64V3()), so that tests hold every
// one to the same bits.
void runPackedSections(const EqPackedSection* sections, int sectionCount, EqPairHalves halves, double* frames,
                       int count);
void runPackedSectionsBaseline(const EqPackedSection* sections, int sectionCount, EqPairHalves halves, double* frames,
                               int count);
void runPackedSectionsWide(const EqPackedSection* sections, int sectionCount, EqPairHalves halves, double* frames,
                           int count);
void runPackedOnePole(const EqPackedOnePole& filter, EqPairHalves halves, double* frames, int count);

// {l, r} -> {(l + r) / 2, (l - r) / 2}, and {a, b} -> {a + b, a - b} back
// from the mid or side result.
void toMidSide(double* frames, int count);
void fromMidSide(double* frames, int count);

}  // namespace CorvaneEQ
