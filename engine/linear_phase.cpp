#include "engine/linear_phase.h"

#include "engine/fir_set_build.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace CorvaneEQ {

EqEngineLinearPhase::EqEngineLinearPhase() noexcept {
    try {
        player_ = std::make_unique<FirSetPlayer>(kMaxFirLength);
    } catch (...) {
        return;  // not ready: out of memory
    }
    try {
        builder_ = std::thread([this] { runBuilder(); });
    } catch (...) {
        // No builder means no sets: the engine would pass audio through for
        // good, so it reports itself not ready instead.
        player_.reset();
    }
}

EqEngineLinearPhase::~EqEngineLinearPhase() {
    {
        std::lock_guard lock(requestMutex_);
        stop_ = true;
    }
    requestCondition_.notify_all();
    if (builder_.joinable()) builder_.join();
}

void EqEngineLinearPhase::setSampleRate(double sampleRate) noexcept {
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return;
    if (sampleRate_.exchange(sampleRate, std::memory_order_relaxed) != sampleRate) markDirty();
}

void EqEngineLinearPhase::setFirLength(int taps) noexcept {
    const int length = std::clamp(taps, kMinFirLength, kMaxFirLength) & ~1;
    if (firLength_.exchange(length, std::memory_order_relaxed) != length) markDirty();
}

bool EqEngineLinearPhase::install(std::unique_ptr<EqLinearFirSet>& set) noexcept {
    return player_ && player_->install(set, sampleRate());
}

void EqEngineLinearPhase::service(std::span<const EqBand, kBandCount> bands) noexcept {
    if (!player_) return;

    // A finished set, taken only while the player has room for what its
    // install may retire (otherwise it waits, and the builder may still
    // replace it).
    if (player_->canInstall() && resultMutex_.try_lock()) {
        std::unique_ptr<EqLinearFirSet> set = std::move(pending_);
        resultMutex_.unlock();
        // Room was checked, so the install takes the set: it is never
        // freed here.
        if (set) install(set);
    }

    // The bands when they changed, and the sets to free. When the builder
    // holds the request mutex both wait for the next service.
    if (!dirty() && player_->retiredCount() == 0) return;
    if (!requestMutex_.try_lock()) return;
    if (dirty_.exchange(false, std::memory_order_relaxed)) {
        for (std::size_t b = 0; b < snapshot_.size(); ++b) snapshot_[b] = bands[b].design();
        snapshotSampleRate_ = sampleRate();
        snapshotFirLength_ = firLength();
        request_ = true;
    }
    while (handedBackCount_ < kHandedBackCapacity && player_->retiredCount() > 0)
        handedBack_[static_cast<std::size_t>(handedBackCount_++)] = player_->takeRetired();
    requestMutex_.unlock();
    requestCondition_.notify_one();
}

void EqEngineLinearPhase::runBuilder() noexcept {
    std::array<std::unique_ptr<EqLinearFirSet>, kHandedBackCapacity> toFree;
    for (;;) {
        std::unique_lock lock(requestMutex_);
        requestCondition_.wait(lock, [this] { return request_ || stop_ || handedBackCount_ > 0; });
        for (int i = 0; i < handedBackCount_; ++i)
            toFree[static_cast<std::size_t>(i)] = std::move(handedBack_[static_cast<std::size_t>(i)]);
        handedBackCount_ = 0;
        const bool build = request_;
        if (build) {
            builderBands_ = snapshot_;
            request_ = false;
        }
        const double sampleRate = snapshotSampleRate_;
        const int firLength = snapshotFirLength_;
        const bool stop = stop_;
        lock.unlock();

        for (auto& set : toFree) set.reset();
        // A request that came with the stop is still served.
        if (!build) {
            if (stop) return;
            continue;
        }

        std::unique_ptr<EqLinearFirSet> set;
        try {
            set = buildFirSet(builderBands_, sampleRate, firLength);
        } catch (...) {
            // Out of memory: no set this time; the next change asks again.
        }
        if (!set) continue;
        std::unique_ptr<EqLinearFirSet> replaced;
        {
            std::lock_guard resultLock(resultMutex_);
            replaced = replaceFirSet(pending_, std::move(set));
        }
        // A set the audio thread never took is freed here, outside the lock
        // it try-locks.
    }
}

}  // namespace CorvaneEQ
