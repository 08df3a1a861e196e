#include "engine/fir_set_player.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace CorvaneEQ {

FirSetPlayer::FirSetPlayer(int maxFirLength)
    : stream_((std::max(1, maxFirLength) + kFirBlockSize - 1) / kFirBlockSize),
      inputLeft_(stream_.blockInput(0)),
      inputRight_(stream_.blockInput(1)) {
    // Levels come into use with the sets that need them.
    stream_.setLevelsInUse(0);
    for (auto& block : outputBlocks_) block = AlignedBuffer(kFirBlockSize);
    output_[0] = outputBlocks_[0].data();
    output_[1] = outputBlocks_[1].data();
    fadingOutput_[0] = outputBlocks_[2].data();
    fadingOutput_[1] = outputBlocks_[3].data();
}

int FirSetPlayer::crossfadeSamples(double sampleRate) noexcept {
    const double samples = 0.015 * sampleRate;
    // The comparison also turns a rate that is not a number into 1.
    if (!(samples >= 2.0)) return 1;
    return samples >= 1e9 ? 1000000000 : static_cast<int>(samples);
}

bool FirSetPlayer::install(std::unique_ptr<EqLinearFirSet>& set, double sampleRate) noexcept {
    if (!set || !canInstall()) return false;
    if (current_ && current_->firLength == set->firLength) {
        if (fading_) retire(std::move(fading_));
        fading_ = std::move(current_);
        // The old set's block for the samples still to come is already made.
        std::swap(output_, fadingOutput_);
        currentLane_ ^= 1;
        crossfadeLength_ = countdown_ = crossfadeSamples(sampleRate);
        inverseCrossfadeLength_ = 1.0 / crossfadeLength_;
    } else {
        if (fading_) retire(std::move(fading_));
        if (current_) retire(std::move(current_));
        countdown_ = 0;
    }
    current_ = std::move(set);
    stream_.setLevelsInUse(levelsInUse());
    // Output for the rest of this block, from the history as it stood at
    // the block's start: what the set would have computed there itself.
    beginFirSet(*current_, stream_, currentLane_, levelsDueBy(position_));
    playFirSetBlock(*current_, stream_, output_[0], output_[1], currentLane_);
    return true;
}

void FirSetPlayer::process(double* left, double* right, int count) noexcept {
    while (count > 0) {
        // Up to the next point where the block has work: a level's point or
        // the block's end, both multiples of kLevelStep.
        const int n = std::min(count, kLevelStep - position_ % kLevelStep);
        std::copy_n(left, n, inputLeft_ + position_);
        std::copy_n(right, n, inputRight_ + position_);
        if (current_) {
            const double* outL = output_[0] + position_;
            const double* outR = output_[1] + position_;
            int i = 0;
            if (countdown_ > 0) {
                const double* fadeL = fadingOutput_[0] + position_;
                const double* fadeR = fadingOutput_[1] + position_;
                const int fading = std::min(n, countdown_);
                for (; i < fading; ++i) {
                    const double t = 1.0 - (countdown_ - i) * inverseCrossfadeLength_;
                    left[i] = fadeL[i] + (outL[i] - fadeL[i]) * t;
                    right[i] = fadeR[i] + (outR[i] - fadeR[i]) * t;
                }
                countdown_ -= fading;
                if (countdown_ == 0) retire(std::move(fading_));
            }
            std::copy(outL + i, outL + n, left + i);
            std::copy(outR + i, outR + n, right + i);
        }
        left += n;
        right += n;
        count -= n;
        position_ += n;
        if (position_ == kFirBlockSize)
            endBlock();
        else if (position_ % kLevelStep == 0)
            levelsAt(position_);
    }
}

void FirSetPlayer::endBlock() noexcept {
    position_ = 0;
    // A crossfade that ended leaves its set's levels idle; no level is added
    // here.
    stream_.setLevelsInUse(levelsInUse());
    stream_.pushHeadBlock();
    if (current_) playFirSetBlock(*current_, stream_, output_[0], output_[1], currentLane_);
    if (fading_) playFirSetBlock(*fading_, stream_, fadingOutput_[0], fadingOutput_[1], currentLane_ ^ 1);
}

unsigned FirSetPlayer::levelsDueBy(int position) noexcept {
    unsigned levels = 0;
    for (int l = 0; l < kFirLevelCount; ++l)
        if (kLevelPosition[l] <= position) levels |= 1u << l;
    return levels;
}

void FirSetPlayer::levelsAt(int position) noexcept {
    unsigned levels = 0;
    for (int l = 0; l < kFirLevelCount; ++l)
        if (kLevelPosition[l] == position) levels |= 1u << l;
    if (levels == 0) return;
    stream_.transformLevels(levels);
    if (current_) runFirSetLevels(*current_, stream_, currentLane_, levels);
    if (fading_) runFirSetLevels(*fading_, stream_, currentLane_ ^ 1, levels);
}

unsigned FirSetPlayer::levelsInUse() const noexcept {
    return (current_ ? firSetLevels(*current_) : 0u) | (fading_ ? firSetLevels(*fading_) : 0u);
}

void FirSetPlayer::reset() noexcept {
    stream_.reset();
    for (auto& block : outputBlocks_) block.clear();
    position_ = 0;
}

void FirSetPlayer::retire(std::unique_ptr<EqLinearFirSet> set) noexcept {
    // install() keeps room for what it and the crossfade it starts retire.
    retired_[static_cast<std::size_t>(retiredCount_++)] = std::move(set);
}

std::unique_ptr<EqLinearFirSet> FirSetPlayer::takeRetired() noexcept {
    if (retiredCount_ == 0) return nullptr;
    std::unique_ptr<EqLinearFirSet> oldest = std::move(retired_[0]);
    for (int i = 1; i < retiredCount_; ++i)
        retired_[static_cast<std::size_t>(i - 1)] = std::move(retired_[static_cast<std::size_t>(i)]);
    --retiredCount_;
    return oldest;
}

}  // namespace CorvaneEQ
