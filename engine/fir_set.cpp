#include "engine/fir_set.h"

#include <utility>

namespace CorvaneEQ {

std::unique_ptr<EqLinearFirSet> replaceFirSet(std::unique_ptr<EqLinearFirSet>& slot,
                                              std::unique_ptr<EqLinearFirSet> set) noexcept {
    return std::exchange(slot, std::move(set));
}

namespace {

void accumulate(const EqLinearFirSet& set, int slot, const FirStream& stream, FirStream::Signal signal,
                double* accumulator) noexcept {
    if (const FirConvolver* convolver = set.slots[slot].get()) convolver->accumulate(stream, signal, accumulator);
}

}  // namespace

void processFirSet(const EqLinearFirSet& set, FirStream& stream, double* left, double* right) noexcept {
    using Set = EqLinearFirSet;
    double* accLeft = stream.clearedAccumulator(0);
    double* accRight = stream.clearedAccumulator(1);
    switch (set.mode) {
        case Set::kMidSide:
            accumulate(set, Set::kSlotMid, stream, FirStream::kMid, accLeft);
            accumulate(set, Set::kSlotSide, stream, FirStream::kSide, accRight);
            break;
        case Set::kMatrix:
            // Both inputs of an output sum before the one inverse transform.
            accumulate(set, Set::kSlotLeftToLeft, stream, FirStream::kLeft, accLeft);
            accumulate(set, Set::kSlotRightToLeft, stream, FirStream::kRight, accLeft);
            accumulate(set, Set::kSlotLeftToRight, stream, FirStream::kLeft, accRight);
            accumulate(set, Set::kSlotRightToRight, stream, FirStream::kRight, accRight);
            break;
        default:
            accumulate(set, Set::kSlotLeft, stream, FirStream::kLeft, accLeft);
            accumulate(set, Set::kSlotRight, stream, FirStream::kRight, accRight);
            break;
    }
    stream.finishBlock(accLeft, left);
    stream.finishBlock(accRight, right);
    if (set.mode == Set::kMidSide) {
        for (int j = 0; j < kFirBlockSize; ++j) {
            const double mid = left[j], side = right[j];
            left[j] = mid + side;
            right[j] = mid - side;
        }
    }
}

}  // namespace CorvaneEQ
