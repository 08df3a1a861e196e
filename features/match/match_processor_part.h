#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/fft.h"
#include "feature/param_def.h"
#include "feature/processor_feature.h"
#include "feature/processor_services.h"
#include "features/match/match_convolver.h"
#include "features/match/match_curves.h"
#include "features/match/match_design.h"

// Curve match's processor part, after the 24 bands: it designs a long
// linear-phase FIR from the stored curves on a kernel builder thread of its
// own and plays it with MatchConvolver. While "Match Curve" is on it delays
// the signal by N/2 + 512 samples.
//
// Threads: construction, prepare, setActive, notify, the state calls and
// setCurves on the host's main thread; beginBlock, processSample and
// parameterChanged from the process call on the audio thread; the builder
// on its own. Kernels are made and freed by the builder (and by prepare
// and the destructor), never by the audio thread, which only try-locks the
// two hand-over slots.
namespace CorvaneEQ::Match {

inline constexpr std::uint32_t kMatchCurveId = 1150;
inline constexpr std::uint32_t kMatchAmountId = 1151;
inline constexpr std::uint32_t kMatchSmoothingId = 1152;

void declareMatchParams(ParamList& params);

class ProcessorPart final : public EqProcessorFeature {
public:
    explicit ProcessorPart(EqProcessorServices& services);
    // Stops and joins the builder, waiting for a build under way.
    ~ProcessorPart() override;
    ProcessorPart(const ProcessorPart&) = delete;
    ProcessorPart& operator=(const ProcessorPart&) = delete;

    std::uint32_t stageMask() const override { return kStageAfterBands; }
    void prepare(double sampleRate, std::int32_t maxBlockSize) override;
    void setActive(bool state) override;
    std::int32_t latencySamples() const override;
    bool notify(Steinberg::Vst::IMessage* message) override;
    void parameterChanged(std::uint32_t id, float normalized) override;
    void beginBlock(const BlockContext& context) override;
    void processSample(std::uint32_t /*stage*/, double& left, double& right, std::int32_t /*sampleIndex*/) override {
        if (running_) convolver_.process(left, right);
    }
    // Off, a run of samples costs one test: the base class's loop would
    // make a call per sample only to find the convolver idle.
    void processStage(std::uint32_t /*stage*/, double* left, double* right, std::int32_t /*firstIndex*/,
                      std::int32_t count) override {
        if (!running_) return;
        for (std::int32_t i = 0; i < count; ++i) convolver_.process(left[i], right[i]);
    }
    void writeComponentState(ByteWriter& writer) override;
    void readComponentState(ByteReader& reader, std::uint32_t chunkVersion) override;
    void componentStateMissing(std::uint32_t stateVersion) override;

    // New curves for the builder, which wakes at once. Main thread.
    void setCurves(const MatchCurves& curves);
    MatchCurves curves() const;

    // The hash of the kernel last built (0 before any). Any thread.
    std::uint64_t lastBuiltHash() const { return lastBuiltHash_.load(std::memory_order_acquire); }
    Signature currentSignature() const;

private:
    // Null when no kernel can be made. `fft` is a 1024-point setup of the
    // calling thread's own. Throws std::bad_alloc.
    std::unique_ptr<Kernel> buildKernel(const Signature& s, FftSetup& fft) const;
    void runKernelBuilder() noexcept;
    void wakeBuilder();

    EqProcessorServices* services_;
    MatchConvolver convolver_;  // audio thread; prepare and setActive while not processing
    bool running_ = false;      // audio thread

    // Written by parameter changes (audio or main thread), read by the
    // audio thread and the builder: relaxed, each value stands alone.
    std::atomic<bool> matchOn_{false};
    std::atomic<float> amount_{1.0f};
    std::atomic<float> smoothing_{0.4f};
    // Written by prepare, read by the builder and latency queries.
    std::atomic<double> sampleRate_{48000.0};
    std::atomic<std::int32_t> kernelLength_{0};

    mutable std::mutex curvesMutex_;
    MatchCurves curves_{};
    // Raised after the curves change (release), read by the builder before
    // it copies them (acquire), so a version never names older curves.
    std::atomic<std::uint64_t> curvesVersion_{0};

    std::thread builder_;
    bool builderStarted_ = false;  // main thread
    std::mutex wakeMutex_;
    std::condition_variable wakeCondition_;
    bool stop_ = false;  // under wakeMutex_
    std::atomic<bool> pending_{false};
    FftSetup builderFft_;  // the builder's alone
    std::atomic<std::uint64_t> lastBuiltHash_{0};

    std::mutex resultMutex_;
    std::unique_ptr<Kernel> result_;  // built, not yet taken
    std::mutex retireMutex_;
    std::unique_ptr<Kernel> retired_;  // handed back, for the builder to free
};

}  // namespace CorvaneEQ::Match
