#include "plugin/sidechain_busses.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"

using Steinberg::Vst::AudioBusBuffers;

namespace CorvaneEQ {
namespace {

// Input busses as a host passes them: bus 0 is the main bus, each further
// bus gets its own two channel buffers (or the channel count asked for).
class HostBusses {
public:
    explicit HostBusses(std::vector<int> channelCounts) : buffers_(channelCounts.size()) {
        storage_.resize(channelCounts.size());
        pointers_.resize(channelCounts.size());
        for (std::size_t b = 0; b < channelCounts.size(); ++b) {
            storage_[b].assign(static_cast<std::size_t>(channelCounts[b]), std::array<float, 4>{});
            for (auto& channel : storage_[b]) pointers_[b].push_back(channel.data());
            buffers_[b].numChannels = channelCounts[b];
            buffers_[b].channelBuffers32 = pointers_[b].empty() ? nullptr : pointers_[b].data();
        }
    }
    AudioBusBuffers* data() { return buffers_.data(); }
    int count() const { return static_cast<int>(buffers_.size()); }
    const float* channel(int bus, int c) const { return pointers_[bus][c]; }
    void dropChannelPointer(int bus, int c) { pointers_[bus][c] = nullptr; }
    void dropBuffers(int bus) { buffers_[bus].channelBuffers32 = nullptr; }

private:
    std::vector<std::vector<std::array<float, 4>>> storage_;
    std::vector<std::vector<float*>> pointers_;
    std::vector<AudioBusBuffers> buffers_;
};

std::uint8_t bits(std::initializer_list<int> sidechainNumbers) {
    std::uint8_t mask = 0;
    for (int n : sidechainNumbers) mask = static_cast<std::uint8_t>(mask | (1u << (n - 1)));
    return mask;
}

struct Case {
    const char* what;
    int busCount;            // input busses the host passes, main bus included
    std::uint8_t mask;       // active sidechains
    std::array<int, 8> bus;  // the bus that feeds sidechain k + 1, 0 for none
};

TEST(SidechainBussesTest, ActiveSidechainsReadTheirBusses) {
    const Case cases[] = {
        {"the host passes only the active busses, in order", 3, bits({1, 3}), {1, 0, 2, 0, 0, 0, 0, 0}},
        {"every declared bus passed: sidechain k reads bus k", 9, bits({1, 3}), {1, 0, 3, 0, 0, 0, 0, 0}},
        {"all nine busses, all active", 9, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"busses of inactive sidechains carry nothing", 9, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"more active sidechains than passed busses", 2, bits({2, 5}), {0, 1, 0, 0, 0, 0, 0, 0}},
        {"main bus only", 1, 0xFF, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"eight busses: the walk, the last active one gets none", 8, 0xFF, {1, 2, 3, 4, 5, 6, 7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostBusses busses(std::vector<int>(static_cast<std::size_t>(c.busCount), 2));
        const EqSidechainPairs pairs = assignSidechainBusses(busses.data(), busses.count(), c.mask);
        for (int k = 0; k < 8; ++k) {
            const auto& pair = pairs[static_cast<std::size_t>(k)];
            if (c.bus[k] == 0) {
                EXPECT_EQ(pair.left, nullptr) << "sidechain " << k + 1;
                EXPECT_EQ(pair.right, nullptr) << "sidechain " << k + 1;
            } else {
                EXPECT_EQ(pair.left, busses.channel(c.bus[k], 0)) << "sidechain " << k + 1;
                EXPECT_EQ(pair.right, busses.channel(c.bus[k], 1)) << "sidechain " << k + 1;
            }
        }
    }
}

TEST(SidechainBussesTest, IncompleteBussesFeedNothing) {
    // Sidechains 1 to 3 active over busses 1 to 3: a mono bus, a bus without
    // buffers and a bus with a missing channel pointer all leave their
    // sidechain empty, and in the walk each still uses up its bus.
    for (int busCount : {4, 9}) {
        SCOPED_TRACE(busCount);
        std::vector<int> counts(static_cast<std::size_t>(busCount), 2);
        counts[1] = 1;
        HostBusses busses(counts);
        busses.dropBuffers(2);
        busses.dropChannelPointer(3, 1);
        const EqSidechainPairs pairs = assignSidechainBusses(busses.data(), busses.count(), bits({1, 2, 3, 4}));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(pairs[static_cast<std::size_t>(k)].left, nullptr) << k;
        if (busCount == 9) {
            EXPECT_EQ(pairs[3].left, busses.channel(4, 0));
        }
        EXPECT_EQ(completeSidechainPairs(pairs), busCount == 9 ? bits({4}) : 0);
    }
    EXPECT_EQ(completeSidechainPairs(assignSidechainBusses(nullptr, 9, 0xFF)), 0);
}

}  // namespace
}  // namespace CorvaneEQ
