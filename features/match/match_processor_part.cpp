/*
 * Turns the stored curves and three parameters into a convolution kernel and passes it between a
 * builder thread and the audio thread. The builder hashes the current inputs at each wake and
 * builds when the hash differs from the last one built. The finished kernel waits in result_ until
 * beginBlock takes it, and the kernel it replaces travels back through retired_ to be freed by the
 * builder. prepare builds the first kernel itself, and the builder starts there too, so no kernel
 * exists before prepare has run.
 */
#include "features/match/match_processor_part.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "features/match/match_curve_block.h"
#include "features/match/match_message.h"
#include "platform/thread_name.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace CorvaneEQ::Match {
namespace {

constexpr double kFallbackSampleRate = 48000.0;
constexpr auto kPollWhileOn = std::chrono::milliseconds(30);
constexpr auto kPollWhileOff = std::chrono::milliseconds(250);

// NaN fails the first test and infinity the second, so the rate that reaches signatureHash is
// finite and positive, as its cast to 64 bits requires.
double usableRate(double sampleRate) {
    return sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : kFallbackSampleRate;
}

}  // namespace

void declareMatchParams(ParamList& params) {
    // Latency-relevant because the toggle switches latencySamples between 0 and N/2 + 512.
    params.addToggle(kMatchCurveId, "Match Curve", false).latencyRelevant = true;
    params.addRange(kMatchAmountId, "Match Amount", "%", 0.0, 100.0, 100.0, 0);
    // Default index 2 of 0 to 5 is 1/3 oct, or 2/5 = 0.4 normalised; smoothing_ starts at the same
    // 0.4, so the part agrees with the list before any parameter change arrives.
    params.addList(kMatchSmoothingId, "Match Smoothing",
                   {"1 oct", "1/2 oct", "1/3 oct", "1/6 oct", "1/12 oct", "1/24 oct"}, 2);
}

ProcessorPart::ProcessorPart(EqProcessorServices& services) : services_(&services), builderFft_(kFrameSize) {
    sampleRate_.store(usableRate(services.sampleRate()), std::memory_order_relaxed);
}

ProcessorPart::~ProcessorPart() {
    {
        // stop_ is set under the mutex so that it cannot fall between the builder's test of its
        // predicate and its going to sleep, where the notification would be lost.
        std::lock_guard lock(wakeMutex_);
        stop_ = true;
    }
    wakeCondition_.notify_all();
    if (builder_.joinable()) builder_.join();
}

void ProcessorPart::prepare(double sampleRate, std::int32_t /*maxBlockSize*/) {
    const double rate = usableRate(sampleRate);
    const std::int32_t length = kernelLengthFor(rate);
    sampleRate_.store(rate, std::memory_order_relaxed);
    kernelLength_.store(length, std::memory_order_relaxed);

    // At 48 kHz this is 16384 / 512 = 32 partitions. Kernels with another count are turned away
    // here and in beginBlock.
    convolver_.prepare(length / kBlockSize);
    running_ = false;
    // A kernel of the old rate that the audio thread never took.
    std::unique_ptr<Kernel> stale;
    {
        std::lock_guard lock(resultMutex_);
        stale = std::move(result_);
    }
    stale.reset();

    // The builder may be building at this moment with its own setup; this
    // build takes one of its own, as a setup serves one thread at a time.
    const Signature signature = currentSignature();
    // Built on the calling thread, so that playback can begin with the correction in place instead
    // of waiting for the builder.
    try {
        FftSetup fft(kFrameSize);
        std::unique_ptr<Kernel> first = buildKernel(signature, fft);
        if (first && first->partitionCount == convolver_.partitionCount()) convolver_.setCurrent(std::move(first));
    } catch (...) {
        // Out of memory: no kernel yet; the builder tries at its next wake.
    }
    lastBuiltHash_.store(signatureHash(signature), std::memory_order_release);

    // The builder outlives later prepares and picks up a new rate or length through the signature,
    // so it is started once.
    if (builderStarted_) return;
    try {
        builder_ = std::thread([this] { runKernelBuilder(); });
        builderStarted_ = true;
    } catch (...) {
        // No thread to be had: the part plays prepare's kernel for good, and
        // the next prepare tries to start one again.
    }
}

void ProcessorPart::setActive(bool /*state*/) { convolver_.reset(); }

std::int32_t ProcessorPart::latencySamples() const {
    if (!matchOn_.load(std::memory_order_relaxed)) return 0;
    std::int32_t length = kernelLength_.load(std::memory_order_relaxed);
    // Before the first prepare kernelLength_ is still 0, so the length is worked out from the rate
    // the constructor stored.
    if (length <= 0) length = kernelLengthFor(sampleRate_.load(std::memory_order_relaxed));
    // Half the symmetric FIR plus one block: 16384 taps give 8192 + 512 = 8704 samples.
    return length / 2 + kBlockSize;
}

void ProcessorPart::parameterChanged(std::uint32_t id, float normalized) {
    switch (id) {
        case kMatchCurveId: {
            const bool on = normalized >= 0.5f;
            // exchange returns the earlier state, so only a change from off to on wakes the
            // builder; repeated "on" values do nothing more.
            if (!matchOn_.exchange(on, std::memory_order_relaxed) && on) {
                // May come on the audio thread, which must not take the
                // wake mutex; a wake lost to the race is made up by the
                // builder's 30 ms poll.
                pending_.store(true, std::memory_order_relaxed);
                wakeCondition_.notify_one();
            }
            break;
        }
        case kMatchAmountId: amount_.store(normalized, std::memory_order_relaxed); break;
        case kMatchSmoothingId: smoothing_.store(normalized, std::memory_order_relaxed); break;
        default: break;
    }
}

void ProcessorPart::beginBlock(const BlockContext& /*context*/) {
    if (!matchOn_.load(std::memory_order_relaxed) || !convolver_.ready()) {
        running_ = false;
        return;
    }
    // First block after a pause: the convolver is reset so that audio from before the pause is not
    // heard now.
    if (!running_) {
        convolver_.reset();
        running_ = true;
    }
    if (convolver_.hasRetiring()) {
        std::unique_lock lock(retireMutex_, std::try_to_lock);
        // A kernel still waiting in retired_ blocks the hand-over, since overwriting it would free
        // its memory on the audio thread. The retiring kernel stays in the convolver and a later
        // block tries again.
        if (lock.owns_lock() && !retired_) retired_ = convolver_.takeRetiring();
    }
    if (!convolver_.canTakeIncoming()) return;
    // If the builder holds the lock, this block keeps the present kernel and the next one tries
    // again. A kernel of the wrong length stays in the slot for the builder or prepare to remove.
    std::unique_lock lock(resultMutex_, std::try_to_lock);
    if (lock.owns_lock() && result_ && result_->partitionCount == convolver_.partitionCount())
        convolver_.setIncoming(std::move(result_));
}

void ProcessorPart::setCurves(const MatchCurves& curves) {
    {
        std::lock_guard lock(curvesMutex_);
        curves_ = curves;
    }
    // Raised after the copy. A builder that reads the old version but already copies the new
    // curves just builds once more, when it next sees the raised version.
    curvesVersion_.fetch_add(1, std::memory_order_release);
    wakeBuilder();
}

MatchCurves ProcessorPart::curves() const {
    std::lock_guard lock(curvesMutex_);
    return curves_;
}

void ProcessorPart::wakeBuilder() {
    {
        std::lock_guard lock(wakeMutex_);
        pending_.store(true, std::memory_order_relaxed);
    }
    wakeCondition_.notify_one();
}

// The fields are read one by one, not as a snapshot. A change in between gives a different hash at
// the next wake, and so another build.
Signature ProcessorPart::currentSignature() const {
    Signature s;
    s.curvesVersion = curvesVersion_.load(std::memory_order_acquire);
    // The LFE speaker carries no program the curves were measured on.
    s.amount = services_->isLfeLane() ? 0.0f : amount_.load(std::memory_order_relaxed);
    s.smoothingIndex = smoothingIndexFor(smoothing_.load(std::memory_order_relaxed));
    s.kernelLength = kernelLength_.load(std::memory_order_relaxed);
    s.sampleRate = sampleRate_.load(std::memory_order_relaxed);
    return s;
}

std::unique_ptr<Kernel> ProcessorPart::buildKernel(const Signature& s, FftSetup& fft) const {
    if (s.kernelLength <= 0 || !fft.valid()) return nullptr;
    const CorrectionCurve correction = buildCorrectionCurve(curves(), s.amount, s.smoothingIndex);
    const std::vector<double> taps =
        designMatchFir(s.sampleRate, s.kernelLength, [&](double hz) { return correctionDbAt(correction, hz); });
    std::unique_ptr<Kernel> kernel = partitionKernel(taps, fft);
    if (kernel) kernel->signatureHash = signatureHash(s);
    return kernel;
}

void ProcessorPart::runKernelBuilder() noexcept {
    platform::nameCurrentThread("CorvaneEQ match");
    for (;;) {
        std::unique_lock lock(wakeMutex_);
        const auto deadline = std::chrono::steady_clock::now() +
                              (matchOn_.load(std::memory_order_relaxed) ? kPollWhileOn : kPollWhileOff);
        // Amount and smoothing changes send no notification; the deadline is what finds them,
        // after at most about 30 ms while on and 250 ms while off.
        wakeCondition_.wait_until(lock, deadline, [this] { return stop_ || pending_.load(std::memory_order_relaxed); });
        if (stop_) return;
        // Cleared before the inputs are read, so a request that comes during the build sets it
        // again and the next wait returns at once.
        pending_.store(false, std::memory_order_relaxed);
        lock.unlock();

        std::unique_ptr<Kernel> doomed;
        {
            std::lock_guard retireLock(retireMutex_);
            doomed = std::move(retired_);
        }
        // Freed outside the lock the audio thread tries.
        doomed.reset();

        const Signature s = currentSignature();
        const std::uint64_t h = signatureHash(s);
        if (h == lastBuiltHash_.load(std::memory_order_acquire)) continue;
        std::unique_ptr<Kernel> kernel;
        try {
            kernel = buildKernel(s, builderFft_);
        } catch (...) {
            // Out of memory: the hash stays, so the next wake tries again.
        }
        if (!kernel) continue;
        {
            std::lock_guard resultLock(resultMutex_);
            // A kernel the audio thread never took comes back to be freed.
            std::swap(result_, kernel);
        }
        kernel.reset();
        // This is the hash of the inputs actually used. If they changed during the build, the next
        // comparison differs and a new build follows.
        lastBuiltHash_.store(h, std::memory_order_release);
    }
}

// True means the message was meant for this part, even if its data is missing or malformed; in
// that case the present curves stay.
bool ProcessorPart::notify(Steinberg::Vst::IMessage* message) {
    if (message == nullptr) return false;
    const char* id = message->getMessageID();
    if (id == nullptr || std::strcmp(id, kMatchCurvesMessage) != 0) return false;
    Steinberg::Vst::IAttributeList* attributes = message->getAttributes();
    const void* data = nullptr;
    Steinberg::uint32 size = 0;
    if (attributes == nullptr || attributes->getBinary(kMatchCurvesAttribute, data, size) != Steinberg::kResultOk ||
        data == nullptr || size == 0)
        return true;
    ByteReader reader(static_cast<const std::uint8_t*>(data), size);
    MatchCurves curves;
    if (readMatchCurveBlock(reader, curves)) setCurves(curves);
    return true;
}

void ProcessorPart::writeComponentState(ByteWriter& writer) { writeMatchCurveBlock(curves(), writer); }

void ProcessorPart::readComponentState(ByteReader& reader, std::uint32_t /*chunkVersion*/) {
    MatchCurves curves;
    // Unreadable state gives empty curves, so neither a half-read block nor the curves of the
    // state before remain in use.
    if (!readMatchCurveBlock(reader, curves)) curves = MatchCurves{};
    setCurves(curves);
}

void ProcessorPart::componentStateMissing(std::uint32_t /*stateVersion*/) { setCurves(MatchCurves{}); }

}  // namespace CorvaneEQ::Match
