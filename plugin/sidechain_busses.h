#pragma once

#include <array>
#include <cstdint>

#include "engine/sidechain_pairs.h"

namespace Steinberg::Vst {
struct AudioBusBuffers;
}

namespace CorvaneEQ {

// Which input bus feeds which sidechain in one process call. Only active
// sidechains (bit k of activeMask for "Sidechain k+1") receive audio, and
// only from a bus with at least two channels whose first two channel
// pointers are set; everything else stays empty.
//
// VST3 hosts pass buffers for every declared bus whatever its activation,
// so with all nine busses present sidechain k reads bus k + 1. A host that
// passes fewer busses passes the active ones only, in order: the active
// sidechains then take the busses after the main bus in ascending order.
EqSidechainPairs assignSidechainBusses(const Steinberg::Vst::AudioBusBuffers* inputs, std::int32_t numInputs,
                                       std::uint8_t activeMask) noexcept;

// Bit k set when pair k has both channels.
std::uint8_t completeSidechainPairs(const EqSidechainPairs& pairs) noexcept;

}  // namespace CorvaneEQ
