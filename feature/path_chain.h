#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "engine/finite.h"
#include "engine/lane_engines.h"
#include "engine/output_gain.h"
#include "engine/sidechain_pairs.h"
#include "feature/block_context.h"

// The chain one processing path runs its samples through, free of any
// plug-in interface: plain buffers in and out, the path's engines, and the
// feature parts reached only through EqStageHooks. It lives beside the
// parts' stage bits (block_context.h) because the hooks sit at those
// positions; below this layer the positions have no names.
namespace CorvaneEQ {

// What enters the chain: a sample that is not a number, or infinite, enters
// as silence, so that no filter state is ever poisoned by it.
inline double sampleIn(float x) { return finiteOrZero(x); }

// What leaves it: always a finite float, whatever the boosts added up to: a
// value beyond the float range leaves as the largest float of its sign, a
// value that is not a number as silence.
inline float sampleOut(double x) {
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(x));
    const bool special = (bits & 0x7f800000u) == 0x7f800000u;
    const bool nan = special && (bits & 0x007fffffu) != 0;
    const std::uint32_t largest = (bits & 0x80000000u) | 0x7f7fffffu;
    return std::bit_cast<float>(nan ? 0u : (special ? largest : bits));
}

// The parts' calls at one stage position over a piece of a path: samples
// start .. start + count - 1 of the block, in place. Audio thread.
class EqStageHooks {
public:
    virtual void runStage(std::uint32_t stage, double* left, double* right, std::int32_t start,
                          std::int32_t count) noexcept = 0;

protected:
    ~EqStageHooks() = default;
};

// What one run of a path needs beyond its engines.
struct EqPathSettings {
    // "Phase Mode" is Linear: the FIR filters, the band detectors only
    // measure.
    bool linearPhase = false;
    // The latency the solo crossfade reads the dry ring at.
    std::int32_t latency = 0;
    // The union of the path's parts' stage masks; a stage position outside
    // it costs nothing.
    std::uint32_t stageMask = 0;
    // False when a part takes part in two steps of the chain: the pieces
    // are then one sample long, so that it sees every sample go through the
    // steps in order.
    bool stageWise = true;
};

// The objects of one processing path that the chain runs.
struct EqPathObjects {
    EqLaneEngines& engines;
    EqOutputGain& gain;
    EqStageHooks& hooks;
};

class EqPathChain {
public:
    // The longest piece the chain works on at a time.
    static constexpr std::int32_t kPieceSize = 256;

    // The chain over samples first .. first + samples - 1 of a block; outR
    // may be null (a lane of one speaker keeps only its left half). The
    // output may be the input: a piece is read, the solo's dry reads
    // included, before it is written. Audio thread: allocates, locks and
    // throws nothing.
    void run(const EqPathObjects& path, const EqPathSettings& settings, const float* inL, const float* inR, float* outL,
             float* outR, std::int32_t first, std::int32_t samples, const EqSidechainPairs& pairs) noexcept;

private:
    // The samples of the piece the chain is working on.
    std::array<double, kPieceSize> left_{};
    std::array<double, kPieceSize> right_{};
};

}  // namespace CorvaneEQ
