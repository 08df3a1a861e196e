// The chain of one path, piece by piece. Audio thread: nothing here
// allocates, locks, waits or throws.
#include "feature/path_chain.h"

#include <algorithm>

#include "engine/cpu_dispatch.h"

namespace CorvaneEQ {

namespace {

using std::int32_t;

// A piece into the chain's doubles and out again, compiled twice
// (engine/cpu_dispatch.h): these run on every sample of every path.
[[gnu::always_inline]] inline void piecesIn(const float* l, const float* r, double* left, double* right, int32_t n) {
    for (int32_t i = 0; i < n; ++i) left[i] = sampleIn(l[i]);
    for (int32_t i = 0; i < n; ++i) right[i] = sampleIn(r[i]);
}
[[gnu::always_inline]] inline void pieceOut(const double* x, float* y, int32_t n) {
    for (int32_t i = 0; i < n; ++i) y[i] = sampleOut(x[i]);
}
[[gnu::target("arch=x86-64-v3")]] void piecesInV3(const float* l, const float* r, double* a, double* b, int32_t n) {
    piecesIn(l, r, a, b, n);
}
void piecesInBase(const float* l, const float* r, double* a, double* b, int32_t n) { piecesIn(l, r, a, b, n); }
[[gnu::target("arch=x86-64-v3")]] void pieceOutV3(const double* x, float* y, int32_t n) { pieceOut(x, y, n); }
void pieceOutBase(const double* x, float* y, int32_t n) { pieceOut(x, y, n); }

void intoChain(const float* l, const float* r, double* left, double* right, int32_t n) {
    cpuHasX86_64V3() ? piecesInV3(l, r, left, right, n) : piecesInBase(l, r, left, right, n);
}
void outOfChain(const double* x, float* y, int32_t n) {
    cpuHasX86_64V3() ? pieceOutV3(x, y, n) : pieceOutBase(x, y, n);
}

void runStage(const EqPathObjects& path, const EqPathSettings& settings, std::uint32_t stage, double* left,
              double* right, int32_t start, int32_t count) noexcept {
    if ((settings.stageMask & stage) == 0) return;
    path.hooks.runStage(stage, left, right, start, count);
}

}  // namespace

// Each step of the chain runs over a whole piece before the next step
// starts, which is the same as running the steps sample by sample as long
// as no feature part takes part in two steps (a part's state would then
// see the steps in another order): for such parts the pieces are one
// sample long.
void EqPathChain::run(const EqPathObjects& path, const EqPathSettings& settings, const float* inL, const float* inR,
                      float* outL, float* outR, int32_t first, int32_t samples,
                      const EqSidechainPairs& pairs) noexcept {
    EqLaneEngines& engines = path.engines;
    const int32_t piece = settings.stageWise ? kPieceSize : 1;
    const int32_t end = first + samples;
    for (int32_t start = first; start < end; start += piece) {
        const int32_t count = std::min(piece, end - start);
        double* left = left_.data();
        double* right = right_.data();
        intoChain(inL + start, inR + start, left, right, count);
        // The dry rings hear every input sample, soloing or not; while a
        // crossfade runs it reads them between the writes, further down.
        const bool soloing = engines.solo.active();
        if (!soloing) engines.solo.writeDry(left, right, count);
        runStage(path, settings, kStageBeforeBands, left, right, start, count);
        if (settings.linearPhase) {
            // The detectors still measure, for the page (they read the input,
            // not the FIR's output); the FIR filters.
            engines.bands.measureBandDynamicsBlock(left, right, count, pairs, start);
            engines.linearPhase.process(left, right, count);
        } else {
            engines.bands.processBandsStereoBlock(left, right, count, pairs, start);
        }
        runStage(path, settings, kStageAfterBands, left, right, start, count);
        if (engines.spectral.running())
            for (int32_t i = 0; i < count; ++i) engines.spectral.processSample(left[i], right[i]);
        runStage(path, settings, kStageAfterSpectral, left, right, start, count);
        if (soloing) {
            for (int32_t i = 0; i < count; ++i) {
                engines.solo.writeDry(sampleIn(inL[start + i]), sampleIn(inR[start + i]));
                engines.solo.crossfade(left[i], right[i], settings.latency);
            }
        }
        runStage(path, settings, kStageAfterSolo, left, right, start, count);
        path.gain.apply(left, right, count);
        runStage(path, settings, kStageAfterOutputGain, left, right, start, count);
        outOfChain(left, outL + start, count);
        if (outR != nullptr) outOfChain(right, outR + start, count);
    }
}

}  // namespace CorvaneEQ
