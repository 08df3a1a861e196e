#include "features/match/match_convolver.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace CorvaneEQ::Match {
namespace {

// 0.5 − 0.5 cos(π(i + 0.5)/512): rises from near 0 to near 1, and the
// sample centres make it symmetric, so a fade in and a fade out sum to 1.
const std::array<double, kBlockSize>& crossfadeWeights() {
    static const std::array<double, kBlockSize> weights = [] {
        std::array<double, kBlockSize> w{};
        for (int i = 0; i < kBlockSize; ++i) w[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / kBlockSize);
        return w;
    }();
    return weights;
}

}  // namespace

bool MatchConvolver::prepare(std::int32_t partitionCount) noexcept {
    current_.reset();
    incoming_.reset();
    retiring_.reset();
    partitionCount_ = 0;
    crossfadeWeights();
    try {
        if (!fft_.valid()) fft_ = FftSetup(kFrameSize);
        if (!fft_.valid() || partitionCount <= 0) return false;
        for (std::size_t c = 0; c < 2; ++c) {
            std::vector<AlignedBuffer> history;
            history.reserve(static_cast<std::size_t>(partitionCount));
            for (std::int32_t p = 0; p < partitionCount; ++p) history.emplace_back(kFrameSize);
            history_[c] = std::move(history);
            input_[c] = AlignedBuffer(kFrameSize);
        }
        accumulator_ = AlignedBuffer(kFrameSize);
        inverse_ = AlignedBuffer(kFrameSize);
    } catch (...) {
        return false;
    }
    partitionCount_ = partitionCount;
    reset();
    return true;
}

void MatchConvolver::reset() noexcept {
    for (std::size_t c = 0; c < 2; ++c) {
        for (AlignedBuffer& frame : history_[c]) frame.clear();
        input_[c].clear();
        output_[c].fill(0.0);
    }
    crossfadeBlock_.fill(0.0);
    position_ = 0;
    historyIndex_ = 0;
}

void MatchConvolver::convolve(const Kernel& kernel, const std::vector<AlignedBuffer>& history, double* out) noexcept {
    accumulator_.clear();
    const std::int32_t count = partitionCount_;
    // A shorter kernel counts its missing partitions as zeros.
    const auto used = std::min(static_cast<std::size_t>(count), kernel.partitions.size());
    for (std::size_t i = 0; i < used; ++i) {
        const std::int32_t slot = (historyIndex_ + count - static_cast<std::int32_t>(i)) % count;
        fft_.multiplyAccumulate(history[static_cast<std::size_t>(slot)].data(),
                                kernel.partitions[i].data(), accumulator_.data());
    }
    fft_.inverse(accumulator_.data(), inverse_.data());
    // Overlap-save: the second half of the circular convolution is the
    // linear one; the first half wrapped around.
    constexpr double kScale = 1.0 / kFrameSize;
    for (int i = 0; i < kBlockSize; ++i) out[i] = inverse_[static_cast<std::size_t>(kBlockSize + i)] * kScale;
}

void MatchConvolver::blockStep() noexcept {
    if (partitionCount_ <= 0) return;
    const std::array<double, kBlockSize>& weights = crossfadeWeights();
    for (std::size_t c = 0; c < 2; ++c) {
        AlignedBuffer& input = input_[c];
        fft_.forward(input.data(), history_[c][static_cast<std::size_t>(historyIndex_)].data());
        double* out = output_[c].data();
        if (current_ && !incoming_) {
            convolve(*current_, history_[c], out);
        } else if (incoming_) {
            if (current_)
                convolve(*current_, history_[c], crossfadeBlock_.data());
            else
                crossfadeBlock_.fill(0.0);
            convolve(*incoming_, history_[c], out);
            for (int i = 0; i < kBlockSize; ++i) {
                const auto k = static_cast<std::size_t>(i);
                out[i] = crossfadeBlock_[k] + weights[k] * (out[i] - crossfadeBlock_[k]);
            }
        } else {
            std::fill(out, out + kBlockSize, 0.0);
        }
        std::copy(input.begin() + kBlockSize, input.end(), input.begin());
    }
    if (incoming_) {
        // beginBlock offers a kernel only while retiring is empty, so
        // nothing is freed by this move.
        retiring_ = std::move(current_);
        current_ = std::move(incoming_);
    }
    historyIndex_ = (historyIndex_ + 1) % partitionCount_;
}

}  // namespace CorvaneEQ::Match
