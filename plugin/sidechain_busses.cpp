/*
 * Maps the host's input busses to sidechain channel pairs for one process call and reports which
 * pairs are complete. No audio is copied: a pair holds the host's own channel pointers, so it is
 * good only for as long as those buffers are.
 */
#include "plugin/sidechain_busses.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"

namespace CorvaneEQ {

namespace {

EqChannelPair pairOf(const Steinberg::Vst::AudioBusBuffers& bus) noexcept {
    if (bus.numChannels < 2 || bus.channelBuffers32 == nullptr) return {};
    const float* left = bus.channelBuffers32[0];
    const float* right = bus.channelBuffers32[1];
    if (left == nullptr || right == nullptr) return {};
    return {left, right};
}

}  // namespace

EqSidechainPairs assignSidechainBusses(const Steinberg::Vst::AudioBusBuffers* inputs, std::int32_t numInputs,
                                       std::uint8_t activeMask) noexcept {
    EqSidechainPairs pairs{};
    if (inputs == nullptr || numInputs < 2) return pairs;
    // Here position alone decides: with mask 0b101, sidechain index 2 reads bus 3.
    if (numInputs >= 1 + kSidechainBusCount) {
        for (int k = 0; k < kSidechainBusCount; ++k)
            if (activeMask & (1u << k)) pairs[static_cast<std::size_t>(k)] = pairOf(inputs[k + 1]);
        return pairs;
    }
    // With the same mask and three busses, index 0 takes bus 1 and index 2 takes bus 2.
    std::int32_t bus = 1;
    for (int k = 0; k < kSidechainBusCount && bus < numInputs; ++k) {
        if ((activeMask & (1u << k)) == 0) continue;
        pairs[static_cast<std::size_t>(k)] = pairOf(inputs[bus]);
        // An active sidechain uses up its bus even when pairOf found it unusable, so those after
        // it keep their places.
        ++bus;
    }
    return pairs;
}

std::uint8_t completeSidechainPairs(const EqSidechainPairs& pairs) noexcept {
    std::uint8_t mask = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k)
        if (pairs[k].left != nullptr && pairs[k].right != nullptr) mask = static_cast<std::uint8_t>(mask | (1u << k));
    return mask;
}

}  // namespace CorvaneEQ
