#include "engine/fir_convolver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace CorvaneEQ {

namespace {

constexpr std::size_t kFrame = kFirFrameSize;
constexpr std::size_t kBlock = kFirBlockSize;

void requireValid(const FftSetup& fft) {
    if (!fft.valid() || fft.size() != kFirFrameSize) throw std::runtime_error("no 256-point FFT setup");
}

}  // namespace

FirStream::FirStream(int capacity) : fft_(kFirFrameSize), capacity_(std::max(1, capacity)) {
    requireValid(fft_);
    for (auto& frame : frames_) frame = AlignedBuffer(kFrame);
    for (auto& history : history_) history = AlignedBuffer(static_cast<std::size_t>(capacity_) * kFrame);
    for (auto& accumulator : accumulators_) accumulator = AlignedBuffer(kFrame);
}

double* FirStream::clearedAccumulator(int channel) noexcept {
    accumulators_[channel].clear();
    return accumulators_[channel].data();
}

void FirStream::pushBlock() noexcept {
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    const std::size_t offset = static_cast<std::size_t>(head_) * kFrame;
    double* left = history_[kLeft].data() + offset;
    double* right = history_[kRight].data() + offset;
    double* mid = history_[kMid].data() + offset;
    double* side = history_[kSide].data() + offset;
    fft_.forward(frames_[0].data(), left);
    fft_.forward(frames_[1].data(), right);
    for (std::size_t i = 0; i < kFrame; ++i) {
        mid[i] = 0.5 * (left[i] + right[i]);
        side[i] = 0.5 * (left[i] - right[i]);
    }
    // This block is the first half of the next frame.
    for (auto& frame : frames_) std::memcpy(frame.data(), frame.data() + kBlock, kBlock * sizeof(double));
    depth_ = std::min(depth_ + 1, capacity_);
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
    depth_ = 0;
}

FirConvolver::FirConvolver(const double* taps, int count, FftSetup& fft)
    : partitionCount_(std::max(1, (std::max(0, count) + kFirBlockSize - 1) / kFirBlockSize)) {
    requireValid(fft);
    partitions_ = AlignedBuffer(static_cast<std::size_t>(partitionCount_) * kFrame);
    AlignedBuffer frame(kFrame);
    for (int p = 0; p < partitionCount_; ++p) {
        const int first = p * kFirBlockSize;
        const int length = std::clamp(count - first, 0, kFirBlockSize);
        frame.clear();
        if (length > 0) std::copy(taps + first, taps + first + length, frame.data());
        fft.forward(frame.data(), partitions_.data() + static_cast<std::size_t>(p) * kFrame);
    }
}

void FirConvolver::accumulate(const FirStream& stream, FirStream::Signal signal, double* accumulator) const noexcept {
    const int count = std::min(partitionCount_, stream.depth());
    const FftSetup& fft = stream.fft();
    for (int i = 0; i < count; ++i)
        fft.multiplyAccumulate(stream.spectrum(signal, i), partitions_.data() + static_cast<std::size_t>(i) * kFrame,
                               accumulator);
}

}  // namespace CorvaneEQ
