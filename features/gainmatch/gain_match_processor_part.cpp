#include "features/gainmatch/gain_match_processor_part.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "platform/clock.h"

namespace CorvaneEQ {
namespace {

constexpr std::int32_t kRingMask = GainMatchProcessorPart::kRingSize - 1;

// Written as a comparison (a NaN fails it too) so that a loop over it
// vectorises.
float finiteOrZero(float x) { return std::fabs(x) <= FLT_MAX ? x : 0.0f; }

// finiteOrZero over a run; a null source is silence.
void copyDry(const float* from, float* to, std::int32_t count) {
    if (from == nullptr) {
        std::fill_n(to, count, 0.0f);
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) to[i] = finiteOrZero(from[i]);
}

}  // namespace

void declareGainMatchParams(ParamList& params) {
    ParamDef& bypass = params.addToggle(kBypassId, "Bypass", false);
    bypass.bypass = true;
    bypass.presetSaved = false;
    ParamDef& match = params.addToggle(kGainMatchId, "Gain Match", false);
    match.canAutomate = false;
    match.presetSaved = false;
}

GainMatchProcessorPart::GainMatchProcessorPart(EqProcessorServices& services)
    : services_(&services),
      dryLeft_(std::make_unique<float[]>(kRingSize)),
      dryRight_(std::make_unique<float[]>(kRingSize)),
      shared_(std::make_shared<GainMatchShared>()) {
    mainPart_ = dynamic_cast<GainMatchProcessorPart*>(services.findProcessorPart("gainMatch"));
    if (mainPart_ == this) mainPart_ = nullptr;
    laneWeight_ = services.isLfeLane() ? 0.0 : services.channelCount() > 1 ? 1.0 : 0.5;
    prepare(48000.0, 0);
    GainMatchRegistry::instance().add(services, shared_);
}

GainMatchProcessorPart::~GainMatchProcessorPart() { GainMatchRegistry::instance().remove(shared_.get()); }

std::uint32_t GainMatchProcessorPart::stageMask() const { return kStageAfterOutputGain; }

void GainMatchProcessorPart::prepare(double sampleRate, std::int32_t /*maxBlockSize*/) {
    sampleRate_ = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
    for (KWeighting& k : kFilters_) k = designKWeighting(sampleRate_);
    rampStep_ = 1.0 / std::max(0.02 * sampleRate_, 1.0);        // 20 ms crossfade
    smoothCoef_ = 1.0 - std::exp(-1.0 / (0.06 * sampleRate_));  // 60 ms
    reset();
}

void GainMatchProcessorPart::reset() {
    std::memset(dryLeft_.get(), 0, sizeof(float) * kRingSize);
    std::memset(dryRight_.get(), 0, sizeof(float) * kRingSize);
    writeIndex_ = 0;
    clearFilters();
    estimate_ = LoudnessEstimate{};
    gain_ = 1.0;
    drySum_ = wetSum_ = 0.0;
    // No crossfade after a reset: bypassed audio starts dry.
    mix_ = bypassOn_ ? 1.0 : 0.0;
}

void GainMatchProcessorPart::clearFilters() {
    for (KWeighting& k : kFilters_) k.clear();
}

void GainMatchProcessorPart::setActive(bool active) {
    if (active) reset();
    pendingSamples_ = 0;
    laneDrySum_ = laneWetSum_ = 0.0;
}

void GainMatchProcessorPart::parameterChanged(std::uint32_t id, float normalized) {
    if (id == kBypassId) bypassOn_ = normalized >= 0.5f;
    if (id == kGainMatchId) gainMatchOn_ = normalized >= 0.5f;
}

void GainMatchProcessorPart::beginBlock(const BlockContext& context) {
    inputLeft_ = context.inputLeft;
    inputRight_ = context.inputRight != nullptr ? context.inputRight : context.inputLeft;

    if (onLane()) {
        const LaneSnapshot& s = mainPart_->snapshot_;
        // A lane that missed a block of the main path's measurement starts
        // its filters again rather than carry stale states into it.
        if (s.measuring && (!measuring_ || s.blockCounter != lastSeenCounter_ + 1)) clearFilters();
        lastSeenCounter_ = s.blockCounter;
        bypassOn_ = s.bypassOn;
        gainMatchOn_ = s.gainMatchOn;
        measuring_ = s.measuring;
        estimate_.warm = s.warm;
        mix_ = s.mix;
        gain_ = s.gain;
        estimate_.target = s.target;
        estimate_.fastAdaptSamples = s.fastAdaptSamples;
        delay_ = std::clamp(s.delay, 0, kMaxDelay);
        drySum_ = wetSum_ = 0.0;
        return;
    }

    // The lanes of the previous block have added theirs by now.
    if (pendingSamples_ > 0) runEstimate(pendingSamples_, laneDrySum_, laneWetSum_);
    pendingSamples_ = 0;
    laneDrySum_ = laneWetSum_ = 0.0;
    surround_ = services_->isSurround();
    // Looked at before it is taken: an exchange at every block would write
    // the line the page reads.
    if (shared_->fastAdaptRequest.load(std::memory_order_relaxed) &&
        shared_->fastAdaptRequest.exchange(false, std::memory_order_relaxed))
        estimate_.fastAdaptSamples = static_cast<std::int64_t>(0.6 * sampleRate_);
    delay_ = std::clamp(context.latencySamples, 0, kMaxDelay);
    const bool measuring =
        platform::clock().monotonicMs() < shared_->watchUntil.load(std::memory_order_relaxed) || gainMatchOn_;
    if (measuring && !measuring_) {
        clearFilters();
        estimate_.warm = false;
    }
    measuring_ = measuring;
    drySum_ = wetSum_ = 0.0;

    snapshot_.bypassOn = bypassOn_;
    snapshot_.gainMatchOn = gainMatchOn_;
    snapshot_.measuring = measuring_;
    snapshot_.warm = estimate_.warm;
    snapshot_.mix = mix_;
    snapshot_.gain = gain_;
    snapshot_.target = estimate_.target;
    snapshot_.fastAdaptSamples = estimate_.fastAdaptSamples;
    snapshot_.delay = delay_;
    ++snapshot_.blockCounter;
}

void GainMatchProcessorPart::processStage(std::uint32_t stage, double* left, double* right, std::int32_t firstIndex,
                                          std::int32_t count) {
    const bool idle = !measuring_ && !gainMatchOn_ && gain_ == 1.0 && !bypassOn_ && mix_ == 0.0;
    if (!idle) {
        for (std::int32_t i = 0; i < count; ++i) processSample(stage, left[i], right[i], firstIndex + i);
        return;
    }
    // Off, the output is the input; only the dry ring goes on filling, so
    // that a bypass switched on later fades to the aligned dry signal. No
    // sample is read back here, so the run goes in as a plain copy.
    if (count <= 0) return;
    const float* fromLeft = inputLeft_ != nullptr ? inputLeft_ + firstIndex : nullptr;
    const float* fromRight = inputRight_ != nullptr ? inputRight_ + firstIndex : nullptr;
    for (std::int32_t done = 0; done < count;) {
        // Up to the end of the ring, then on from its start.
        const std::int32_t length = std::min(count - done, kRingSize - writeIndex_);
        copyDry(fromLeft != nullptr ? fromLeft + done : nullptr, dryLeft_.get() + writeIndex_, length);
        copyDry(fromRight != nullptr ? fromRight + done : nullptr, dryRight_.get() + writeIndex_, length);
        writeIndex_ = (writeIndex_ + length) & kRingMask;
        done += length;
    }
}

void GainMatchProcessorPart::processSample(std::uint32_t /*stage*/, double& left, double& right,
                                           std::int32_t sampleIndex) {
    // Dry samples enter as the chain's inputs do: not finite as 0.
    dryLeft_[static_cast<std::size_t>(writeIndex_)] =
        inputLeft_ != nullptr ? finiteOrZero(inputLeft_[sampleIndex]) : 0.0f;
    dryRight_[static_cast<std::size_t>(writeIndex_)] =
        inputRight_ != nullptr ? finiteOrZero(inputRight_[sampleIndex]) : 0.0f;
    writeIndex_ = (writeIndex_ + 1) & kRingMask;
    const auto r = static_cast<std::size_t>((writeIndex_ - 1 - delay_) & kRingMask);
    const double a = dryLeft_[r];
    const double b = dryRight_[r];

    if (measuring_) {
        const double ka = kFilters_[0].process(a);
        const double kb = kFilters_[1].process(b);
        const double kl = kFilters_[2].process(left);
        const double kr = kFilters_[3].process(right);
        drySum_ += ka * ka + kb * kb;
        wetSum_ += kl * kl + kr * kr;
    }

    if (!gainMatchOn_ && gain_ == 1.0 && !bypassOn_ && mix_ == 0.0) return;

    if (gainMatchOn_) {
        gain_ += (estimate_.target - gain_) * smoothCoef_;
    } else if (gain_ != 1.0) {
        gain_ += (1.0 - gain_) * smoothCoef_;
        if (std::fabs(gain_ - 1.0) < 1e-7) gain_ = 1.0;
    }
    if (bypassOn_)
        mix_ = std::min(mix_ + rampStep_, 1.0);
    else if (mix_ > 0.0)
        mix_ = std::max(mix_ - rampStep_, 0.0);

    double wl = left;
    double wr = right;
    if (gain_ != 1.0) {
        wl *= gain_;
        wr *= gain_;
    }
    if (mix_ >= 1.0) {
        left = a;
        right = b;
    } else if (mix_ > 0.0) {
        left = wl + (a - wl) * mix_;
        right = wr + (b - wr) * mix_;
    } else {
        left = wl;
        right = wr;
    }
}

void GainMatchProcessorPart::endBlock(const BlockContext& context) {
    if (onLane()) {
        // Sums that are not finite reach the main path as they are, which
        // then skips the block.
        if (!std::isfinite(drySum_) || !std::isfinite(wetSum_)) clearFilters();
        mainPart_->laneDrySum_ += laneWeight_ * drySum_;
        mainPart_->laneWetSum_ += laneWeight_ * wetSum_;
        return;
    }
    if (surround_) {
        laneDrySum_ += drySum_;
        laneWetSum_ += wetSum_;
        pendingSamples_ = context.numSamples;
    } else {
        runEstimate(context.numSamples, drySum_, wetSum_);
    }
    publish();
}

void GainMatchProcessorPart::runEstimate(std::int64_t n, double drySum, double wetSum) {
    if (!measuring_ || n <= 0) return;
    if (!std::isfinite(drySum) || !std::isfinite(wetSum)) {
        clearFilters();
        return;
    }
    estimate_.update(n, drySum, wetSum, sampleRate_);
}

void GainMatchProcessorPart::publish() {
    // Only what changed is stored: the page reads these lines, and a value
    // stored again unchanged at every block would take them from it.
    const auto update = [](auto& field, auto value) {
        if (field.load(std::memory_order_relaxed) != value) field.store(value, std::memory_order_relaxed);
    };
    update(shared_->compDb, static_cast<float>(20.0 * std::log10(estimate_.target)));
    update(shared_->warm, estimate_.warm);
    update(shared_->measuring, measuring_);
    update(shared_->latency, delay_);
}

}  // namespace CorvaneEQ
