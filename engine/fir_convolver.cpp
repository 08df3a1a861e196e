#include "engine/fir_convolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace CorvaneEQ {

namespace {

constexpr std::size_t kFrame = kFirFrameSize;
constexpr std::size_t kStride = firSpectrumStride(kFrame);
constexpr std::size_t kBlock = kFirBlockSize;

constexpr int periodOf(int level) noexcept { return kFirLevelSizes[level] / kFirBlockSize; }
// A period holds the two forward transforms, then the two inverse ones, in
// blocks of their own.
static_assert(kFirLevelSizes[0] >= 4 * kFirBlockSize);

// The longest level's frames start at block 0; every other level's are half
// a period later, so the blocks that end a frame (forward transforms) or
// precede a window (inverse transforms) differ between levels.
constexpr int offsetOf(int level) noexcept { return level == kFirLevelCount - 1 ? 0 : periodOf(level) / 2; }

void requireValid(const FftSetup& fft, int size) {
    if (!fft.valid() || fft.size() != size) throw std::runtime_error("no FFT setup of the partition size");
}

int ceilDiv(int a, int b) noexcept { return a <= 0 ? 0 : (a + b - 1) / b; }

std::size_t nextPowerOfTwo(std::size_t n) noexcept {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Sums of products for one signal over `count` partitions: mid and side are
// half the sum and half the difference of the channels' spectra, formed
// inside the product.
void multiplyAccumulateSignal(const FftSetup& fft, FirStream::Signal signal, const double* const* left,
                              const double* const* right, const double* const* h, int count, double* acc) noexcept {
    switch (signal) {
        case FirStream::kLeft: fft.multiplyAccumulateSum(left, h, count, acc); break;
        case FirStream::kRight: fft.multiplyAccumulateSum(right, h, count, acc); break;
        case FirStream::kMid: fft.multiplyAccumulateMixSum(left, right, 0.5, 0.5, h, count, acc); break;
        default: fft.multiplyAccumulateMixSum(left, right, 0.5, -0.5, h, count, acc); break;
    }
}

// Partitions per call of the sums: their pointers live on the stack.
constexpr int kSumGroup = 16;

}  // namespace

// ---------------------------------------------------------------- layout

int FirLayout::levelStart(int level) const noexcept {
    int start = head * kFirBlockSize;
    for (int l = 0; l < level; ++l) start += partitions[l] * kFirLevelSizes[l];
    return start;
}

// Costs per sample, measured in bench/linear_phase_bench.cpp: a level
// costs two transforms of 2 N per N samples whatever its length, a
// partition only one product per bin. So up to 2048 taps the uniform head
// is cheapest; beyond, eight head partitions bring the 512-tap level in at
// its earliest start (2 × 512 - 128 <= 1024), and past 8192 taps the
// 2048-tap level takes over where it may start (2 × 2048 - 128 <= 4096).
// A FIR on both channels reads each partition once for the two, so its
// partitions cost less and the uniform head stays cheapest up to 4096 taps
// (through the whole plug-in, 24 bells at 4096 taps: about a tenth less;
// a matrix set, with four FIRs, costs a fifth more that way).
FirLayout firLayoutFor(int taps, bool bothChannels) noexcept {
    if (taps <= (bothChannels ? 4096 : 2048)) return firUniformLayout(taps);
    FirLayout layout;
    layout.head = 8;
    if (taps <= 8192) {
        layout.partitions[0] = ceilDiv(taps - 1024, 512);
    } else {
        layout.partitions[0] = 6;
        layout.partitions[1] = ceilDiv(taps - 4096, 2048);
    }
    return layout;
}

FirLayout firUniformLayout(int taps) noexcept {
    FirLayout layout;
    layout.head = std::max(1, ceilDiv(taps, kFirBlockSize));
    return layout;
}

// ---------------------------------------------------------------- FirStream

FirStream::FirStream(int capacity) : fft_(kFirFrameSize), capacity_(std::max(1, capacity)) {
    requireValid(fft_, kFirFrameSize);
    for (auto& frame : frames_) frame = AlignedBuffer(kFrame);
    for (auto& history : history_) history = AlignedBuffer(static_cast<std::size_t>(capacity_) * kStride);
    for (auto& accumulator : accumulators_) accumulator = AlignedBuffer(kFrame);

    const int span = capacity_ > (1 << 20) ? (1 << 27) : capacity_ * kFirBlockSize;
    const FirLayout widest = firLayoutFor(span);
    int longest = kFirBlockSize;
    for (int l = 0; l < kFirLevelCount; ++l) {
        if (widest.partitions[l] == 0) continue;
        const int size = kFirLevelSizes[l];
        Level& level = levels_[l];
        // The most partitions any FIR within the span has here, and the
        // frames a set started late reads for the windows still ahead of
        // it: those reach back as far as the partitions' first tap.
        int most = widest.partitions[l], back = ceilDiv(widest.levelStart(l), size) + 1;
        for (int blocks = 1; blocks <= std::min(capacity_, 1 << 16); ++blocks) {
            const FirLayout layout = firLayoutFor(blocks * kFirBlockSize);
            if (layout.partitions[l] == 0) continue;
            most = std::max(most, layout.partitions[l]);
            back = std::max(back, ceilDiv(layout.levelStart(l), size) + 1);
        }
        level.partitions = most;
        level.slots = most + back + 1;
        level.offset = offsetOf(l);
        level.fft = FftSetup(2 * size);
        requireValid(level.fft, 2 * size);
        for (auto& history : level.history)
            history = AlignedBuffer(static_cast<std::size_t>(level.slots) * firSpectrumStride(2 * std::size_t(size)));
        inUse_ |= 1u << l;
        longest = size;
    }
    // Input back to the oldest frame kept (all of them are transformed
    // again when a level comes back into use), and output up to the
    // farthest window ahead.
    std::size_t reach = static_cast<std::size_t>(span) + 4 * static_cast<std::size_t>(longest);
    for (int l = 0; l < kFirLevelCount; ++l)
        reach = std::max(reach, static_cast<std::size_t>(levels_[l].slots + 2) * std::size_t(kFirLevelSizes[l]));
    ringSize_ = nextPowerOfTwo(reach + 2 * kBlock);
    if (inUse_ != 0) {
        for (auto& input : input_) input = AlignedBuffer(ringSize_);
        levelFrame_ = AlignedBuffer(2 * static_cast<std::size_t>(longest));
        for (Lane& lane : lanes_) {
            for (auto& channel : lane.output) channel = AlignedBuffer(ringSize_);
            for (int l = 0; l < kFirLevelCount; ++l)
                if (hasLevel(l))
                    for (auto& path : lane.accumulators[l]) path = AlignedBuffer(2 * std::size_t(kFirLevelSizes[l]));
        }
    }
}

double* FirStream::clearedAccumulator(int channel) noexcept {
    accumulators_[channel].clear();
    return accumulators_[channel].data();
}

void FirStream::pushHeadBlock() noexcept {
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    const std::size_t offset = static_cast<std::size_t>(head_) * kStride;
    for (int channel = 0; channel < 2; ++channel)
        fft_.forward(frames_[channel].data(), history_[channel].data() + offset);

    const long long block = blocks_++;
    if (!input_[0].empty()) {
        const std::size_t at = (static_cast<std::size_t>(block) * kBlock) & (ringSize_ - 1);
        for (int channel = 0; channel < 2; ++channel) {
            const double* in = frames_[channel].data() + kBlock;
            double* ring = input_[channel].data() + at;
            for (std::size_t j = 0; j < kBlock; ++j) ring[j] = std::isfinite(in[j]) ? in[j] : 0.0;
        }
    }
    // This block is the first half of the next frame.
    for (auto& frame : frames_) std::memcpy(frame.data(), frame.data() + kBlock, kBlock * sizeof(double));
}

void FirStream::transformLevels(unsigned levels) noexcept {
    if (blocks_ == 0) return;
    const long long block = blocks_ - 1;
    for (int l = 0; l < kFirLevelCount; ++l) {
        if ((inUse_ & levels & (1u << l)) == 0) continue;
        const long long t = block + 1 - levels_[l].offset;
        // Left in the block that completes the frame, right in the next:
        // one large transform per block.
        const long long phase = t % periodOf(l);
        if (t >= 0 && phase <= 1) transformLevel(l, t / periodOf(l), static_cast<int>(phase));
    }
}

void FirStream::transformLevel(int l, long long frame, int channel) noexcept {
    Level& level = levels_[l];
    const std::size_t size = 2 * static_cast<std::size_t>(kFirLevelSizes[l]);
    const std::size_t mask = ringSize_ - 1;
    // Frame f ends where block f × period + offset begins.
    const long long end = (frame * periodOf(l) + level.offset) * static_cast<long long>(kBlock);
    const std::size_t first = static_cast<std::size_t>(end - static_cast<long long>(size)) & mask;
    const std::size_t tail = std::min(size, ringSize_ - first);
    double* buffer = levelFrame_.data();
    const double* input = input_[channel].data();
    std::memcpy(buffer, input + first, tail * sizeof(double));
    std::memcpy(buffer + tail, input, (size - tail) * sizeof(double));
    level.fft.forward(buffer, level.history[channel].data() +
                                  static_cast<std::size_t>(frame % level.slots) * firSpectrumStride(size));
}

void FirStream::setLevelsInUse(unsigned mask) noexcept {
    for (int l = 0; l < kFirLevelCount; ++l) {
        const unsigned bit = 1u << l;
        if (!hasLevel(l)) continue;
        if ((mask & bit) != 0 && (inUse_ & bit) == 0) {
            // The frames completed so far, as many as are kept; older input
            // is gone from the ring and those frames count as silence.
            const long long t = blocks_ - levels_[l].offset;  // newest block + 1 - offset
            if (t >= 0) {
                const long long newest = t / periodOf(l);
                const long long oldest = std::max(0LL, newest - (levels_[l].slots - 2));
                for (auto& history : levels_[l].history) history.clear();
                for (long long f = oldest; f <= newest; ++f)
                    for (int channel = 0; channel < 2; ++channel) transformLevel(l, f, channel);
            }
        }
    }
    unsigned kept = 0;
    for (int l = 0; l < kFirLevelCount; ++l)
        if (hasLevel(l)) kept |= 1u << l;
    inUse_ = mask & kept;
}

void FirStream::clearLane(int lane) noexcept {
    for (auto& channel : lanes_[lane].output) channel.clear();
    for (auto& level : lanes_[lane].accumulators)
        for (auto& path : level) path.clear();
}

void FirStream::finishBlock(double* accumulator, double* out) noexcept {
    fft_.inverse(accumulator, accumulator);
    // The first half of the circular result wraps around the frame; the
    // second half is the linear convolution of this block.
    constexpr double scale = 1.0 / kFirFrameSize;
    for (std::size_t j = 0; j < kBlock; ++j) out[j] = accumulator[kBlock + j] * scale;
}

void FirStream::reset() noexcept {
    for (auto& frame : frames_) frame.clear();
    for (auto& history : history_) history.clear();
    for (Level& level : levels_)
        for (auto& history : level.history) history.clear();
    for (auto& input : input_) input.clear();
    for (int lane = 0; lane < kFirLaneCount; ++lane) clearLane(lane);
    head_ = 0;
    blocks_ = 0;
}

// ---------------------------------------------------------------- FirConvolver

FirConvolver::FirConvolver(const double* taps, int count, FftSetup& fft)
    : FirConvolver(taps, count, fft, firLayoutFor(count)) {}

FirConvolver::FirConvolver(const double* taps, int count, FftSetup& fft, const FirLayout& layout)
    : partitionCount_(std::max(1, ceilDiv(count, kFirBlockSize))), layout_(layout) {
    requireValid(fft, kFirFrameSize);
    layout_.head = std::max(1, layout_.head);
    count = std::max(0, count);
    // Cuts taps [first, first + size) of the FIR into a zero-padded frame of
    // 2 size and transforms it.
    auto transform = [&](FftSetup& setup, AlignedBuffer& frame, int first, int size, double* out) {
        const int length = std::clamp(count - first, 0, size);
        frame.clear();
        if (length > 0) std::copy(taps + first, taps + first + length, frame.data());
        setup.forward(frame.data(), out);
    };
    partitions_ = AlignedBuffer(static_cast<std::size_t>(layout_.head) * kStride);
    AlignedBuffer frame(kFrame);
    for (int p = 0; p < layout_.head; ++p)
        transform(fft, frame, p * kFirBlockSize, kFirBlockSize,
                  partitions_.data() + static_cast<std::size_t>(p) * kStride);
    for (int l = 0; l < kFirLevelCount; ++l) {
        const int partitions = layout_.partitions[l];
        if (partitions <= 0) continue;
        const int size = kFirLevelSizes[l];
        FftSetup setup(2 * size);
        requireValid(setup, 2 * size);
        levels_[l] = AlignedBuffer(static_cast<std::size_t>(partitions) * firSpectrumStride(2 * std::size_t(size)));
        AlignedBuffer levelFrame(2 * static_cast<std::size_t>(size));
        const int start = layout_.levelStart(l);
        for (int p = 0; p < partitions; ++p)
            transform(setup, levelFrame, start + p * size, size,
                      levels_[l].data() + static_cast<std::size_t>(p) * firSpectrumStride(2 * std::size_t(size)));
    }
}

template <class Sum>
void FirConvolver::forHeadGroups(const FirStream& stream, Sum&& sum) const noexcept {
    const int count = std::min(layout_.head, stream.capacity());
    const double* left[kSumGroup];
    const double* right[kSumGroup];
    const double* h[kSumGroup];
    for (int first = 0; first < count; first += kSumGroup) {
        const int n = std::min(kSumGroup, count - first);
        for (int i = 0; i < n; ++i) {
            left[i] = stream.spectrum(0, first + i);
            right[i] = stream.spectrum(1, first + i);
            h[i] = headPartition(first + i);
        }
        sum(left, right, h, n);
    }
}

template <class Sum>
void FirConvolver::forLevelGroups(const FirStream& stream, int level, long long frame, int from, int to,
                                  Sum&& sum) const noexcept {
    if (!stream.hasLevel(level)) return;
    to = levelEnd(stream, level, frame, to);
    const double* left[kSumGroup];
    const double* right[kSumGroup];
    const double* h[kSumGroup];
    for (int first = from; first < to; first += kSumGroup) {
        const int n = std::min(kSumGroup, to - first);
        for (int i = 0; i < n; ++i) {
            const int p = first + i;
            left[i] = stream.levelSpectrum(level, 0, frame - p);
            right[i] = stream.levelSpectrum(level, 1, frame - p);
            h[i] = levelPartition(level, p);
        }
        sum(left, right, h, n);
    }
}

void FirConvolver::accumulate(const FirStream& stream, FirStream::Signal signal, double* accumulator) const noexcept {
    forHeadGroups(stream, [&](const double* const* left, const double* const* right, const double* const* h, int n) {
        multiplyAccumulateSignal(stream.fft(), signal, left, right, h, n, accumulator);
    });
}

bool FirConvolver::sameLayout(const FirConvolver& other) const noexcept {
    if (layout_.head != other.layout_.head) return false;
    for (int l = 0; l < kFirLevelCount; ++l)
        if (layout_.partitions[l] != other.layout_.partitions[l]) return false;
    return true;
}

int FirConvolver::levelEnd(const FirStream& stream, int level, long long frame, int to) const noexcept {
    // Frames before the stream's start, and beyond what it keeps, are
    // silence.
    const long long reach = std::min<long long>(frame + 1, stream.levelPartitions(level));
    return static_cast<int>(std::min<long long>(std::min(to, layout_.partitions[level]), reach));
}

void FirConvolver::accumulateLevel(FirStream& stream, FirStream::Signal signal, int level, long long frame, int from,
                                   int to, double* accumulator) const noexcept {
    const FftSetup& fft = stream.levelFft(level);
    forLevelGroups(stream, level, frame, from, to,
                   [&](const double* const* left, const double* const* right, const double* const* h, int n) {
                       multiplyAccumulateSignal(fft, signal, left, right, h, n, accumulator);
                   });
}

void FirConvolver::accumulateStereo(const FirStream& stream, double* left, double* right) const noexcept {
    forHeadGroups(stream, [&](const double* const* a0, const double* const* a1, const double* const* h, int n) {
        stream.fft().multiplyAccumulateSumPair(a0, a1, h, n, left, right);
    });
}

void FirConvolver::accumulateLevelStereo(FirStream& stream, int level, long long frame, int from, int to, double* left,
                                         double* right) const noexcept {
    const FftSetup& fft = stream.levelFft(level);
    forLevelGroups(stream, level, frame, from, to,
                   [&](const double* const* a0, const double* const* a1, const double* const* h, int n) {
                       fft.multiplyAccumulateSumPair(a0, a1, h, n, left, right);
                   });
}

void FirConvolver::accumulateTwoFirs(const FirConvolver& first, const FirConvolver& second, const FirStream& stream,
                                     FirStream::Signal channel, double* firstSum, double* secondSum) noexcept {
    const int count = std::min(first.layout_.head, stream.capacity());
    const double* x[kSumGroup];
    const double* g[kSumGroup];
    const double* h[kSumGroup];
    for (int group = 0; group < count; group += kSumGroup) {
        const int n = std::min(kSumGroup, count - group);
        for (int i = 0; i < n; ++i) {
            x[i] = stream.spectrum(channel == FirStream::kRight ? 1 : 0, group + i);
            g[i] = first.headPartition(group + i);
            h[i] = second.headPartition(group + i);
        }
        // Products commute bit for bit, so the two kernels go where the pair
        // takes two signals and the input where it takes the kernel.
        stream.fft().multiplyAccumulateSumPair(g, h, x, n, firstSum, secondSum);
    }
}

}  // namespace CorvaneEQ
