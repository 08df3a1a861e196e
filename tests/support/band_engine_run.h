/*
 * Feeds two channels through a band engine one sample at a time, passing the sample index along
 * with the sidechains, and returns the result.
 */
#pragma once

#include "engine/band_engine.h"

#include <vector>

namespace CorvaneEQ::test {

inline const EqSidechainPairs kNoSidechains{};

struct Stereo {
    std::vector<double> left, right;
};

// Runs the signals through the engine sample by sample.
inline Stereo run(EqBandEngine& engine, const std::vector<double>& left, const std::vector<double>& right,
                  const EqSidechainPairs& sidechains = kNoSidechains) {
    // Copies, because the engine overwrites its arguments; right needs at least left's length.
    Stereo out{left, right};
    for (std::size_t n = 0; n < left.size(); ++n)
        engine.processBandsStereo(out.left[n], out.right[n], sidechains, static_cast<int>(n));
    return out;
}

}  // namespace CorvaneEQ::test
