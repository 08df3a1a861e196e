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
        for (int i = 0; i < kBlockSize; ++i)
            w[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / kBlockSize);
        return w;
    }();
    return weights;
}

}  // namespace

bool MatchConvolver::prepare(std::int32_t partitionCount) noexcept {
    current_.reset();
    incoming_.reset();
    retiring_.reset();
    armed_ = false;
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
        for (std::size_t c = 0; c < 2; ++c) {
            currentSum_[c] = AlignedBuffer(kFrameSize);
            incomingSum_[c] = AlignedBuffer(kFrameSize);
        }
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
        currentSum_[c].clear();
        incomingSum_[c].clear();
    }
    crossfadeBlock_.fill(0.0);
    position_ = 0;
    historyIndex_ = 0;
    nextPartition_ = 1;
    armed_ = incoming_ != nullptr;
}

void MatchConvolver::accumulateUpTo(std::int32_t end) noexcept {
    const std::int32_t count = partitionCount_;
    for (std::int32_t i = nextPartition_; i < end; ++i) {
        // Partition i meets the frame i blocks older than the one being
        // collected.
        const auto slot = static_cast<std::size_t>((historyIndex_ + count - i) % count);
        const auto p = static_cast<std::size_t>(i);
        for (std::size_t c = 0; c < 2; ++c) {
            const double* frame = history_[c][slot].data();
            // A shorter kernel counts its missing partitions as zeros.
            if (current_ && p < current_->partitions.size())
                fft_.multiplyAccumulate(frame, current_->partitions[p].data(), currentSum_[c].data());
            if (armed_ && p < incoming_->partitions.size())
                fft_.multiplyAccumulate(frame, incoming_->partitions[p].data(), incomingSum_[c].data());
        }
    }
    nextPartition_ = end;
}

void MatchConvolver::finish(const Kernel& kernel, const AlignedBuffer& newest, AlignedBuffer& acc,
                            double* out) noexcept {
    if (!kernel.partitions.empty()) fft_.multiplyAccumulate(newest.data(), kernel.partitions[0].data(), acc.data());
    fft_.inverse(acc.data(), inverse_.data());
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
        AlignedBuffer& newest = history_[c][static_cast<std::size_t>(historyIndex_)];
        fft_.forward(input.data(), newest.data());
        double* out = output_[c].data();
        if (current_ && !armed_) {
            finish(*current_, newest, currentSum_[c], out);
        } else if (armed_) {
            if (current_)
                finish(*current_, newest, currentSum_[c], crossfadeBlock_.data());
            else
                crossfadeBlock_.fill(0.0);
            finish(*incoming_, newest, incomingSum_[c], out);
            for (int i = 0; i < kBlockSize; ++i) {
                const auto k = static_cast<std::size_t>(i);
                out[i] = crossfadeBlock_[k] + weights[k] * (out[i] - crossfadeBlock_[k]);
            }
        } else {
            std::fill(out, out + kBlockSize, 0.0);
        }
        std::copy(input.begin() + kBlockSize, input.end(), input.begin());
        currentSum_[c].clear();
        incomingSum_[c].clear();
    }
    if (armed_) {
        // A kernel comes in only while retiring is empty, so nothing is
        // freed by this move.
        retiring_ = std::move(current_);
        current_ = std::move(incoming_);
    }
    // A kernel that came in during the block fades in over the next.
    armed_ = incoming_ != nullptr;
    nextPartition_ = 1;
    historyIndex_ = (historyIndex_ + 1) % partitionCount_;
}

}  // namespace CorvaneEQ::Match
