#pragma once

#include "engine/band_engine.h"
#include "engine/limits.h"
#include "engine/linear_phase.h"
#include "engine/solo_filter.h"
#include "engine/spectral_stage.h"

namespace CorvaneEQ {

// The engines of one processing path: the processor's own, and every
// surround lane's, each with its own filter states, FIR builder thread,
// spectral frames and dry rings. The audio thread writes them at every
// sample, so they start on a cache-line pair of their own: a surround
// lane's come from the heap beside whatever another instance made.
struct alignas(128) EqLaneEngines {
    // Allocates (the spectral bands) and starts the FIR builder thread;
    // linearPhase.ready() tells whether the thread could start.
    EqLaneEngines() { spectral.setBandCount(kBandCount); }
    EqLaneEngines(const EqLaneEngines&) = delete;
    EqLaneEngines& operator=(const EqLaneEngines&) = delete;

    EqBandEngine bands;
    EqEngineLinearPhase linearPhase;
    EqSpectralStage spectral;
    EqSoloFilter solo;
};

}  // namespace CorvaneEQ
