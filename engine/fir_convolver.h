#pragma once

#include "engine/fft.h"

#include <cstddef>

// Non-uniformly partitioned overlap-save convolution, produced in blocks of
// 128 samples.
//
// A FIR is a head of 128-tap partitions, convolved every block, which sets
// the latency at 128 samples; then, optionally, runs of longer partitions
// ("levels" of N = 512 or 2048 taps), each transformed once per N input
// samples. A level's share of an output window of N samples depends on
// input that ends N samples before the window (its partitions start at tap
// 2N - 128 or later), so its work can be spread over the N / 128 blocks
// before the window is due: the left channel's forward transform in the
// block whose input completes a level frame, the right one's in the next,
// the products spread evenly over the period, the inverse transforms in the
// last two blocks of it, one channel each. The levels' frames are offset
// against each other so that the two levels' largest transforms fall in
// different blocks.
//
// The input side and the filters are separate objects. A `FirStream` keeps
// the spectra of the recent input at every level; a `FirConvolver` is only
// the partition spectra of one FIR. Any number of convolvers can run on one
// stream, and a convolver made while audio runs produces steady-state output
// from its first block: the input history it needs is already there.
namespace CorvaneEQ {

inline constexpr int kFirBlockSize = 128;
inline constexpr int kFirFrameSize = 2 * kFirBlockSize;
inline constexpr int kFirLevelCount = 2;
// Partition sizes of the levels, shortest first, in samples.
inline constexpr int kFirLevelSizes[kFirLevelCount] = {512, 2048};
// Spectra of one kind lie this many doubles (one cache line) further apart
// than their size. A sum reads a bin of up to 16 partitions and as many
// input spectra at once; at a power-of-two stride they would all fall into
// the same few sets of the first-level cache and evict each other.
inline constexpr std::size_t kFirSpectrumPadding = 8;
constexpr std::size_t firSpectrumStride(std::size_t size) noexcept { return size + kFirSpectrumPadding; }

// Sets of output state one stream carries: one set plays in each, so that a
// crossfade can run two.
inline constexpr int kFirLaneCount = 2;

// How a FIR is cut: `head` partitions of 128 taps, then `partitions[l]` of
// kFirLevelSizes[l] taps for each level in turn.
struct FirLayout {
    int head = 1;
    int partitions[kFirLevelCount] = {};

    // First tap of level `level`'s partitions.
    int levelStart(int level) const noexcept;
};

// The cheapest layout for a FIR of `taps` taps; up to 2048 taps that is the
// uniform one, up to 4096 for a FIR that plays on both channels (one
// convolver in both slots of a stereo set). Streams keep what either needs.
FirLayout firLayoutFor(int taps, bool bothChannels = false) noexcept;
// Every partition 128 taps.
FirLayout firUniformLayout(int taps) noexcept;

// The input of one engine: per block the overlap-save frame (previous block,
// then this block) of left and right is transformed for the head, and for
// each level in use the frame of its partition size when one completes.
// Mid (L + R) / 2 and side (L - R) / 2 follow from those spectra by
// linearity, so a mid/side FIR costs no extra transform.
class FirStream {
public:
    enum Signal : int { kLeft = 0, kRight = 1, kMid = 2, kSide = 3, kSignalCount = 4 };

    // Remembers enough for every FIR of up to capacity × 128 taps; taps
    // beyond count as zero. Plans and allocates; throws std::bad_alloc or
    // std::runtime_error when FFTW cannot plan.
    explicit FirStream(int capacity);

    int capacity() const noexcept { return capacity_; }

    // The 128 samples of the block being collected for channel 0 (left) or
    // 1 (right).
    double* blockInput(int channel) noexcept { return frames_[channel].data() + kFirBlockSize; }

    // Ends the block: its spectra become the newest in the history, and the
    // levels in use transform their frame when this block completes one.
    void pushBlock() noexcept {
        pushHeadBlock();
        transformLevels();
    }
    // The parts of pushBlock, for a player that does each level's part at
    // its own point within the next block, so that a host block shorter
    // than 128 samples carries the head's work or one level's, not all.
    // transformLevels does the levels in `levels` (a bit per level).
    void pushHeadBlock() noexcept;
    void transformLevels(unsigned levels = ~0u) noexcept;

    // Index of the newest pushed block since construction or reset, or -1.
    long long newestBlock() const noexcept { return blocks_ - 1; }

    // Head spectrum (internal layout, 256 doubles) of channel 0 or 1, `age`
    // blocks before the newest; age < capacity().
    const double* spectrum(int channel, int age) const noexcept {
        int slot = head_ - age;
        if (slot < 0) slot += capacity_;
        return history_[channel].data() + static_cast<std::size_t>(slot) * firSpectrumStride(kFirFrameSize);
    }

    // --- levels ---

    // Whether the stream keeps level `level` (its capacity reaches it), or
    // any level.
    bool hasLevel(int level) const noexcept { return levels_[level].slots > 0; }
    bool hasLevels() const noexcept { return !input_[0].empty(); }
    // Partitions of the level a FIR may have on this stream: those beyond
    // count as silence.
    int levelPartitions(int level) const noexcept { return levels_[level].partitions; }
    // The level's frames complete in blocks b with (b + 1 - offset) a
    // multiple of the level's period (its size in blocks).
    int levelOffset(int level) const noexcept { return levels_[level].offset; }
    // Spectrum (internal layout, 2 N doubles) of channel 0 or 1 for the
    // level's frame `frame` (0, 1, ...: frame f ends with block
    // f × period + offset - 1), one of the frames the stream keeps.
    const double* levelSpectrum(int level, int channel, long long frame) const noexcept {
        const Level& l = levels_[level];
        return l.history[channel].data() +
               static_cast<std::size_t>(frame % l.slots) * firSpectrumStride(2 * std::size_t(kFirLevelSizes[level]));
    }
    FftSetup& levelFft(int level) noexcept { return levels_[level].fft; }

    // Levels transformed while audio runs, a bit per level (all at
    // construction). A level that comes back into use has the frames it
    // missed transformed from the kept input first, so its history is whole.
    void setLevelsInUse(unsigned mask) noexcept;
    unsigned levelsInUse() const noexcept { return inUse_; }

    // --- scratch and output state of the sets played on the stream ---

    // Two zeroed frames for summing head products, channel 0 and 1.
    double* clearedAccumulator(int channel) noexcept;
    // Product sums of one level window, per lane, level and path (0 to 3).
    double* levelAccumulator(int lane, int level, int path) noexcept {
        return lanes_[lane].accumulators[level][path].data();
    }
    // Output computed ahead by the levels, per lane and output channel: a
    // ring indexed by sample position & outputMask().
    double* laneOutput(int lane, int channel) noexcept { return lanes_[lane].output[channel].data(); }
    std::size_t outputMask() const noexcept { return ringSize_ - 1; }
    // Forgets what a lane computed ahead, for a set starting in it.
    void clearLane(int lane) noexcept;

    // Turns summed products (internal layout, overwritten) into the block's
    // 128 output samples: the inverse transform's second half, scaled by
    // 1 / 256.
    void finishBlock(double* accumulator, double* out) noexcept;

    // Forgets all input, as if just constructed (the levels in use stay).
    void reset() noexcept;

    const FftSetup& fft() const noexcept { return fft_; }

private:
    struct Level {
        int slots = 0;  // frames kept
        int partitions = 0;
        int offset = 0;
        FftSetup fft;
        AlignedBuffer history[2];  // slots spectra of 2 N doubles
    };
    struct Lane {
        AlignedBuffer accumulators[kFirLevelCount][4];
        AlignedBuffer output[2];
    };

    void transformLevel(int level, long long frame, int channel) noexcept;

    FftSetup fft_;
    int capacity_;
    int head_ = 0;
    long long blocks_ = 0;
    AlignedBuffer frames_[2];   // 256 samples: previous block, current block
    AlignedBuffer history_[2];  // capacity spectra of 256 doubles
    AlignedBuffer accumulators_[2];

    Level levels_[kFirLevelCount];
    unsigned inUse_ = 0;
    std::size_t ringSize_ = 0;
    // The input the levels read, non-finite samples as zero: one such
    // sample in a long frame would spoil a whole long output window, far
    // beyond the FIR's own reach.
    AlignedBuffer input_[2];
    AlignedBuffer levelFrame_;  // 2 N of the longest level
    Lane lanes_[kFirLaneCount];
};

// The partition spectra of one FIR in one layout. Immutable once made, so a
// set of them can be read by the audio thread while the builder that made it
// moves on.
class FirConvolver {
public:
    // Made on a builder thread with its own 256-point setup (the levels'
    // setups it makes itself). Allocates and plans; throws std::bad_alloc or
    // std::runtime_error. No taps give one silent partition.
    FirConvolver(const double* taps, int count, FftSetup& fft);
    FirConvolver(const double* taps, int count, FftSetup& fft, const FirLayout& layout);

    // The FIR's length in 128-sample blocks (at least 1).
    int partitionCount() const noexcept { return partitionCount_; }
    const FirLayout& layout() const noexcept { return layout_; }
    bool sameLayout(const FirConvolver& other) const noexcept;

    // accumulator += sum over head partitions i of the input spectrum i
    // blocks back × H_i, for the partitions the stream keeps.
    void accumulate(const FirStream& stream, FirStream::Signal signal, double* accumulator) const noexcept;
    // accumulator += sum over level partitions p in [from, to) of the level
    // frame `frame - p` × H_p, for the frames the stream keeps.
    void accumulateLevel(FirStream& stream, FirStream::Signal signal, int level, long long frame, int from, int to,
                         double* accumulator) const noexcept;

    // Both channels through this one FIR in one pass, each kernel bin read
    // once: accumulate for kLeft into `left` and for kRight into `right`,
    // with the same bits.
    void accumulateStereo(const FirStream& stream, double* left, double* right) const noexcept;
    void accumulateLevelStereo(FirStream& stream, int level, long long frame, int from, int to, double* left,
                               double* right) const noexcept;

    // The head of one channel (kLeft or kRight) through `first` into
    // `firstSum` and through `second` into `secondSum` in one pass, each
    // input bin read once (a matrix set's two FIRs from one input), with the
    // bits of accumulate. Both FIRs must have the same layout.
    static void accumulateTwoFirs(const FirConvolver& first, const FirConvolver& second, const FirStream& stream,
                                  FirStream::Signal channel, double* firstSum, double* secondSum) noexcept;

private:
    // Calls sum(left, right, kernels, n) over the head's partitions, or the
    // level partitions [from, to) that the stream keeps for `frame`, in
    // groups of at most 16: the two channels' input spectra and this FIR's
    // spectra, pair by pair.
    template <class Sum>
    void forHeadGroups(const FirStream& stream, Sum&& sum) const noexcept;
    template <class Sum>
    void forLevelGroups(const FirStream& stream, int level, long long frame, int from, int to,
                        Sum&& sum) const noexcept;
    const double* headPartition(int p) const noexcept {
        return partitions_.data() + static_cast<std::size_t>(p) * firSpectrumStride(kFirFrameSize);
    }
    // `to` cut to the level's partitions and to the frames the stream has
    // for `frame`: the end of the partitions a level call may read.
    int levelEnd(const FirStream& stream, int level, long long frame, int to) const noexcept;
    const double* levelPartition(int level, int p) const noexcept {
        return levels_[level].data() +
               static_cast<std::size_t>(p) * firSpectrumStride(2 * std::size_t(kFirLevelSizes[level]));
    }

    int partitionCount_;
    FirLayout layout_;
    AlignedBuffer partitions_;              // head × 256 doubles
    AlignedBuffer levels_[kFirLevelCount];  // partitions × 2 N doubles
};

}  // namespace CorvaneEQ
