#include "engine/fir_set.h"

#include <algorithm>
#include <utility>

namespace CorvaneEQ {

std::unique_ptr<EqLinearFirSet> replaceFirSet(std::unique_ptr<EqLinearFirSet>& slot,
                                              std::unique_ptr<EqLinearFirSet> set) noexcept {
    return std::exchange(slot, std::move(set));
}

namespace {

constexpr int kMaxPaths = 4;

// The filters the mode runs: which slot filters which signal into which
// output channel.
struct Path {
    int slot;
    FirStream::Signal signal;
    int channel;
};
struct Paths {
    Path path[kMaxPaths];
    int count;
};

Paths pathsOf(const EqLinearFirSet& set) noexcept {
    using Set = EqLinearFirSet;
    switch (set.mode) {
        case Set::kMidSide: return {{{Set::kSlotMid, FirStream::kMid, 0}, {Set::kSlotSide, FirStream::kSide, 1}}, 2};
        case Set::kMatrix:
            // Both inputs of an output sum before the one inverse transform.
            return {{{Set::kSlotLeftToLeft, FirStream::kLeft, 0},
                     {Set::kSlotRightToLeft, FirStream::kRight, 0},
                     {Set::kSlotLeftToRight, FirStream::kLeft, 1},
                     {Set::kSlotRightToRight, FirStream::kRight, 1}},
                    4};
        default: return {{{Set::kSlotLeft, FirStream::kLeft, 0}, {Set::kSlotRight, FirStream::kRight, 1}}, 2};
    }
}

constexpr int periodOf(int level) noexcept { return kFirLevelSizes[level] / kFirBlockSize; }

// Paths into the two output channels that one pass over the spectra
// serves: one FIR on both channels (each kernel bin read once), or a matrix
// set's two FIRs of each input channel (each input bin read once). Mid and
// side FIRs paired from one read of the channels measured slower than two
// passes: the mixes cost more than the reads they save.
enum class Pairing { kNone, kOneFir, kMatrix };

Pairing pairingOf(const EqLinearFirSet& set, const Paths& paths) noexcept {
    if (paths.count == 4) {
        // Paths 0 and 2 read the left channel, 1 and 3 the right one.
        const FirConvolver* c[4];
        for (int i = 0; i < 4; ++i)
            if ((c[i] = set.slots[paths.path[i].slot].get()) == nullptr) return Pairing::kNone;
        return c[0]->sameLayout(*c[2]) && c[1]->sameLayout(*c[3]) ? Pairing::kMatrix : Pairing::kNone;
    }
    if (paths.count != 2) return Pairing::kNone;
    const FirConvolver* first = set.slots[paths.path[0].slot].get();
    const FirConvolver* second = set.slots[paths.path[1].slot].get();
    if (first == nullptr || second == nullptr) return Pairing::kNone;
    const bool leftRight = paths.path[0].signal == FirStream::kLeft && paths.path[1].signal == FirStream::kRight;
    return leftRight && first == second ? Pairing::kOneFir : Pairing::kNone;
}

// ring[(at + j) & mask] += in[j] × scale for j < count, in at most two
// runs without a wrap, so that the loops vectorise.
void addToRing(double* ring, std::size_t mask, std::size_t at, const double* in, std::size_t count,
               double scale) noexcept {
    while (count > 0) {
        const std::size_t first = at & mask;
        const std::size_t n = std::min(count, mask + 1 - first);
        double* __restrict to = ring + first;
        const double* __restrict from = in;
        for (std::size_t j = 0; j < n; ++j) to[j] += from[j] * scale;
        at += n;
        in += n;
        count -= n;
    }
}

// One level of one set for window `window`: the work of phases [first,
// last] of the window's period. The right channel's spectrum of the newest
// frame comes in phase 1, so the products start there; output channel c's
// products spread over phases 1 to period - 2 + c, then its sums are
// transformed back and added to the lane's output from sample position
// `from` on (earlier samples are already out).
void runLevel(const EqLinearFirSet& set, FirStream& stream, int lane, int level, long long window, int first, int last,
              long long from) noexcept {
    const Paths paths = pathsOf(set);
    const int period = periodOf(level);
    // Paths into one output channel share a sum when their partitions start
    // at the same tap, as they do for FIRs of one length.
    const FirConvolver* convolvers[kMaxPaths] = {};
    int sumOf[kMaxPaths] = {};
    for (int i = 0; i < paths.count; ++i) {
        const FirConvolver* c = set.slots[paths.path[i].slot].get();
        if (c == nullptr || c->layout().partitions[level] == 0) continue;
        convolvers[i] = c;
        sumOf[i] = i;
        const int previous = i - 1;
        if (previous >= 0 && convolvers[previous] != nullptr && paths.path[previous].channel == paths.path[i].channel &&
            convolvers[previous]->layout().levelStart(level) == c->layout().levelStart(level))
            sumOf[i] = sumOf[previous];
    }
    const long long size = kFirLevelSizes[level];
    // A matrix set pairs in the head only: over the levels, each output's
    // two paths add into one sum phase by phase, and their channels' phases
    // differ, so pairing them would change that order of additions.
    const bool oneFir = convolvers[0] != nullptr && pairingOf(set, paths) == Pairing::kOneFir;
    if (oneFir) {
        // Both channels' products are done before the left one's inverse
        // transform (phase period - 2; the right one's comes a phase
        // later). A long period also keeps them out of that phase: its
        // transform makes it the dearest block of the period already.
        const int productPhases = period > 4 ? period - 3 : period - 2;
        const int begin = std::max(first, 1), finish = std::min(last, productPhases);
        if (begin <= finish) {
            double* sums[2] = {stream.levelAccumulator(lane, level, 0), stream.levelAccumulator(lane, level, 1)};
            if (begin == 1)
                for (double* sum : sums) std::fill_n(sum, 2 * size, 0.0);
            const int partitions = convolvers[0]->layout().partitions[level];
            const int from = partitions * (begin - 1) / productPhases, to = partitions * finish / productPhases;
            convolvers[0]->accumulateLevelStereo(stream, level, window, from, to, sums[0], sums[1]);
        }
    }
    for (int i = 0; i < paths.count && !oneFir; ++i) {
        const FirConvolver* c = convolvers[i];
        if (c == nullptr) continue;
        const int inversePhase = period - 2 + paths.path[i].channel;
        const int begin = std::max(first, 1), finish = std::min(last, inversePhase);
        if (begin > finish) continue;
        double* sum = stream.levelAccumulator(lane, level, sumOf[i]);
        if (begin == 1 && sumOf[i] == i) std::fill_n(sum, 2 * size, 0.0);
        const int partitions = c->layout().partitions[level];
        c->accumulateLevel(stream, paths.path[i].signal, level, window, partitions * (begin - 1) / inversePhase,
                           partitions * finish / inversePhase, sum);
    }

    // The window's frame ends at block window × period + offset; its
    // overlap-save half holds the N samples before that end, which the
    // partitions delay by their first tap.
    const long long end = (window * period + stream.levelOffset(level)) * kFirBlockSize;
    const std::size_t mask = stream.outputMask();
    const double scale = 1.0 / static_cast<double>(2 * size);
    for (int i = 0; i < paths.count; ++i) {
        const int channel = paths.path[i].channel;
        const int inversePhase = period - 2 + channel;
        if (convolvers[i] == nullptr || sumOf[i] != i || inversePhase < first || inversePhase > last) continue;
        double* sum = stream.levelAccumulator(lane, level, i);
        stream.levelFft(level).inverse(sum, sum);
        const long long start = end - size + convolvers[i]->layout().levelStart(level);
        const long long r = std::max(0LL, from - start);
        if (r < size)
            addToRing(stream.laneOutput(lane, channel), mask, static_cast<std::size_t>(start + r), sum + size + r,
                      static_cast<std::size_t>(size - r), scale);
    }
}

}  // namespace

unsigned firSetLevels(const EqLinearFirSet& set) noexcept {
    unsigned levels = 0;
    for (const auto& slot : set.slots) {
        if (!slot) continue;
        for (int l = 0; l < kFirLevelCount; ++l)
            if (slot->layout().partitions[l] > 0) levels |= 1u << l;
    }
    return levels;
}

void runFirSetLevels(const EqLinearFirSet& set, FirStream& stream, int lane, unsigned due) noexcept {
    const long long block = stream.newestBlock();
    const unsigned levels = stream.hasLevels() ? firSetLevels(set) & due : 0;
    if (block < 0 || levels == 0) return;
    for (int l = 0; l < kFirLevelCount; ++l) {
        if ((levels & (1u << l)) == 0 || !stream.hasLevel(l)) continue;
        const long long t = block + 1 - stream.levelOffset(l);
        if (t < 0) continue;
        const int phase = static_cast<int>(t % periodOf(l));
        runLevel(set, stream, lane, l, t / periodOf(l), phase, phase, 0);
    }
}

void playFirSetBlock(const EqLinearFirSet& set, FirStream& stream, double* left, double* right, int lane) noexcept {
    const Paths paths = pathsOf(set);
    double* accumulators[2] = {stream.clearedAccumulator(0), stream.clearedAccumulator(1)};
    const FirConvolver* first = set.slots[paths.path[0].slot].get();
    switch (pairingOf(set, paths)) {
        case Pairing::kOneFir: first->accumulateStereo(stream, accumulators[0], accumulators[1]); break;
        case Pairing::kMatrix:
            // Each output's sum takes its left input's products first, as
            // the paths in turn would.
            for (int input = 0; input < 2; ++input)
                FirConvolver::accumulateTwoFirs(*set.slots[paths.path[input].slot],
                                                *set.slots[paths.path[input + 2].slot], stream,
                                                paths.path[input].signal, accumulators[0], accumulators[1]);
            break;
        case Pairing::kNone:
            for (int i = 0; i < paths.count; ++i)
                if (const FirConvolver* c = set.slots[paths.path[i].slot].get())
                    c->accumulate(stream, paths.path[i].signal, accumulators[paths.path[i].channel]);
            break;
    }
    stream.finishBlock(accumulators[0], left);
    stream.finishBlock(accumulators[1], right);

    // What the levels computed for this block; their windows for it were
    // complete a block or more ago.
    const long long block = stream.newestBlock();
    if (block >= 0 && stream.hasLevels() && firSetLevels(set) != 0) {
        const std::size_t mask = stream.outputMask();
        const std::size_t start = static_cast<std::size_t>(block) * kFirBlockSize;
        double* outs[2] = {left, right};
        // Blocks start at multiples of 128 and the ring's size is one too,
        // so a block never wraps.
        for (int channel = 0; channel < 2; ++channel) {
            double* __restrict ahead = stream.laneOutput(lane, channel) + (start & mask);
            double* __restrict out = outs[channel];
            for (std::size_t j = 0; j < kFirBlockSize; ++j) {
                out[j] += ahead[j];
                ahead[j] = 0.0;
            }
        }
    }

    if (set.mode == EqLinearFirSet::kMidSide) {
        for (int j = 0; j < kFirBlockSize; ++j) {
            const double mid = left[j], side = right[j];
            left[j] = mid + side;
            right[j] = mid - side;
        }
    }
}

void beginFirSet(const EqLinearFirSet& set, FirStream& stream, int lane, unsigned newestDone) noexcept {
    stream.clearLane(lane);
    const long long block = stream.newestBlock();
    const unsigned levels = stream.hasLevels() ? firSetLevels(set) : 0;
    if (block < 0 || levels == 0) return;
    const long long from = block * kFirBlockSize;
    for (int l = 0; l < kFirLevelCount; ++l) {
        if ((levels & (1u << l)) == 0 || !stream.hasLevel(l)) continue;
        const int period = periodOf(l);
        const long long size = kFirLevelSizes[l];
        int reach = 0;  // the latest first tap of the set's partitions here
        for (const auto& slot : set.slots)
            if (slot && slot->layout().partitions[l] > 0) reach = std::max(reach, slot->layout().levelStart(l));
        // Windows whose work began before this block (or in it, when its
        // work is done): window w began in block w × period + offset - 1.
        const int done = (newestDone >> l) & 1u;
        const long long t = block + done - stream.levelOffset(l);
        if (t < 0) continue;
        const long long newest = t / period;
        // Older windows end before this block's first sample; the oldest
        // first so that the one still in progress keeps its sums.
        const long long oldest = std::max(0LL, newest - (reach + kFirBlockSize) / size - 2);
        for (long long w = oldest; w <= newest; ++w) {
            const long long began = w * period + stream.levelOffset(l) - 1;
            const long long last = std::min<long long>(period - 1, block - 1 + done - began);
            const long long end = (w * period + stream.levelOffset(l)) * kFirBlockSize;
            if (last == period - 1 && end + reach <= from) continue;
            runLevel(set, stream, lane, l, w, 0, static_cast<int>(last), from);
        }
    }
}

}  // namespace CorvaneEQ
