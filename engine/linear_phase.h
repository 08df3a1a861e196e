#pragma once

#include "engine/band.h"
#include "engine/fir_set.h"
#include "engine/fir_set_player.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace CorvaneEQ {

// The "Linear" phase mode of one processing path: FIR sets designed from the
// 24 bands on a builder thread of the engine's own, played on the audio
// thread with a crossfade from set to set. Audio and builder meet only
// through two try-locked hand-overs (the request, the finished set), so the
// audio thread never waits; sets it stops using go back to the builder to
// be freed there.
class EqEngineLinearPhase {
public:
    static constexpr int kDefaultFirLength = 4096;
    static constexpr int kMinFirLength = 2048;
    static constexpr int kMaxFirLength = 16384;

    // Starts the builder thread. Never throws: when the thread or the
    // buffers cannot be made the engine is not ready() and passes audio
    // through, and the processor fails its initialisation.
    EqEngineLinearPhase() noexcept;
    // Stops and joins the builder (a request it already has is served
    // first), then frees every set.
    ~EqEngineLinearPhase();
    EqEngineLinearPhase(const EqEngineLinearPhase&) = delete;
    EqEngineLinearPhase& operator=(const EqEngineLinearPhase&) = delete;

    bool ready() const noexcept { return player_ != nullptr; }

    // The processor's settings, from its setup (host thread, not
    // processing) or from parameter changes (audio thread). Each marks the
    // engine dirty when the value changes. Rates that are not positive
    // numbers are ignored; lengths are clamped to 2048..16384 and made even.
    void setSampleRate(double sampleRate) noexcept;
    void setFirLength(int taps) noexcept;
    void markDirty() noexcept { dirty_.store(true, std::memory_order_relaxed); }

    double sampleRate() const noexcept { return sampleRate_.load(std::memory_order_relaxed); }
    int firLength() const noexcept { return firLength_.load(std::memory_order_relaxed); }
    bool dirty() const noexcept { return dirty_.load(std::memory_order_relaxed); }
    // What the path delays by in linear phase: the FIR's centre plus the
    // convolution block. Any thread.
    int latencySamples() const noexcept { return firLength() / 2 + kFirBlockSize; }

    // --- audio thread ---

    // Every 0.02 s of linear-phase audio: installs a finished set if the
    // builder has one, hands the bands to the builder when they changed,
    // and hands back sets no longer used. Only try-locks.
    void service(std::span<const EqBand, kBandCount> bands) noexcept;

    // Takes `set` and returns true, crossfading from the current set when
    // both have one length; leaves it with the caller while the sets still
    // to be handed back fill the engine's list.
    bool install(std::unique_ptr<EqLinearFirSet>& set) noexcept;

    // One stereo sample. Until the first set is installed the sample passes
    // unchanged and undelayed.
    void process(double& left, double& right) noexcept {
        if (player_) player_->process(left, right);
    }

    void process(double* left, double* right, int count) noexcept {
        if (player_) player_->process(left, right, count);
    }

    // Forgets the audio heard so far, so re-entering linear phase or
    // re-activating never replays it; the installed set stays.
    void reset() noexcept {
        if (player_) player_->reset();
    }

    // The player's state (current and fading set, crossfade), or null when
    // not ready().
    const FirSetPlayer* player() const noexcept { return player_.get(); }

private:
    static constexpr int kHandedBackCapacity = 8;

    void runBuilder() noexcept;

    // Written by whichever thread applies the processor's settings, read by
    // the audio thread's service and by latency queries: relaxed, as each is
    // a value of its own.
    std::atomic<double> sampleRate_{48000.0};
    std::atomic<int> firLength_{kDefaultFirLength};
    std::atomic<bool> dirty_{true};

    std::unique_ptr<FirSetPlayer> player_;  // audio thread

    // Guarded by requestMutex_.
    std::mutex requestMutex_;
    std::condition_variable requestCondition_;
    bool request_ = false;
    bool stop_ = false;
    // The bands' designs only: the builder reads no running state.
    std::array<EqBandDesign, kBandCount> snapshot_{};
    double snapshotSampleRate_ = 48000.0;
    int snapshotFirLength_ = kDefaultFirLength;
    std::array<std::unique_ptr<EqLinearFirSet>, kHandedBackCapacity> handedBack_;
    int handedBackCount_ = 0;

    // Guarded by resultMutex_.
    std::mutex resultMutex_;
    std::unique_ptr<EqLinearFirSet> pending_;

    std::array<EqBandDesign, kBandCount> builderBands_{};  // builder thread
    std::thread builder_;
};

}  // namespace CorvaneEQ
