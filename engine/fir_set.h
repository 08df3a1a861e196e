#pragma once

#include "engine/fir_convolver.h"

#include <memory>

namespace CorvaneEQ {

// The FIRs of one linear-phase design. Made on the builder thread, read by
// the audio thread, never changed in between.
struct EqLinearFirSet {
    enum Mode : int { kStereo = 0, kLeftRight = 1, kMidSide = 2, kMatrix = 3 };
    enum Slot : int {
        kSlotLeft = 0,
        kSlotRight = 1,
        kSlotMid = 2,
        kSlotSide = 3,
        kSlotLeftToLeft = 4,
        kSlotRightToLeft = 5,
        kSlotLeftToRight = 6,
        kSlotRightToRight = 7,
        kSlotCount = 8,
    };

    int mode = kStereo;
    int firLength = 0;
    // Slots the mode does not use stay empty; an empty slot that the mode
    // uses acts as a silent filter. Stereo and left/right sets whose two
    // slots hold one FIR convolve both channels in one pass over its
    // partitions.
    std::shared_ptr<const FirConvolver> slots[kSlotCount];
};

// Puts `set` (or none) into `slot` and hands back what the slot held, so
// that the caller frees it on a thread where freeing is allowed.
[[nodiscard]] std::unique_ptr<EqLinearFirSet> replaceFirSet(std::unique_ptr<EqLinearFirSet>& slot,
                                                            std::unique_ptr<EqLinearFirSet> set) noexcept;

// The parts of one 128-sample block of `set` on `stream` (see
// processFirSet): the work of the levels in `levels` (a bit per level) for
// the newest block, after the stream's transformLevels for them and at any
// time before its next block; and the block's output from the head and from
// what waits in the lane, after its pushHeadBlock. Audio thread; allocate
// nothing.
void runFirSetLevels(const EqLinearFirSet& set, FirStream& stream, int lane, unsigned levels = ~0u) noexcept;
void playFirSetBlock(const EqLinearFirSet& set, FirStream& stream, double* left, double* right, int lane) noexcept;

// One 128-sample block of `set` over the newest history of `stream`:
//   stereo, left/right: L' = slot 0 (L), R' = slot 1 (R);
//   mid/side: m = slot 2 (M), s = slot 3 (S), L' = m + s, R' = m - s;
//   matrix: L' = slot 4 (L) + slot 5 (R), R' = slot 6 (L) + slot 7 (R).
// The longer partitions' output is computed ahead and waits in the stream's
// `lane`; one set plays in a lane at a time, called once for every block the
// stream pushes. Audio thread; allocates nothing.
inline void processFirSet(const EqLinearFirSet& set, FirStream& stream, double* left, double* right,
                          int lane = 0) noexcept {
    runFirSetLevels(set, stream, lane);
    playFirSetBlock(set, stream, left, right, lane);
}

// Starts `set` in `lane` on a stream that has heard blocks already: from the
// history, the lane gets the longer partitions' output and partial sums that
// the set's earlier blocks would have left there, so the set is at steady
// state from the next block on. `newestDone`: the levels (a bit per level)
// whose work for the newest block is part of that (runFirSetLevels will not
// come for them). The stream must have the set's levels in use. Audio
// thread; allocates nothing.
void beginFirSet(const EqLinearFirSet& set, FirStream& stream, int lane, unsigned newestDone = 0) noexcept;

// The stream levels the set's FIRs use, a bit per level.
unsigned firSetLevels(const EqLinearFirSet& set) noexcept;

}  // namespace CorvaneEQ
