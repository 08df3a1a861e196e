#pragma once

#include <array>

#include "engine/limits.h"

namespace CorvaneEQ {

// One sidechain bus's channels in the current block; either may be absent.
struct EqChannelPair {
    const float* left = nullptr;
    const float* right = nullptr;
};

// Pair k is "Sidechain k+1".
using EqSidechainPairs = std::array<EqChannelPair, kSidechainBusCount>;

}  // namespace CorvaneEQ
