#pragma once

#include <array>
#include <cstdint>

// The speakers the plug-in knows, by their VST3 speaker-arrangement bits.
// The values are those of the VST3 speaker definitions (checked against the
// SDK's header in the tests); the engine keeps its own copy so that it
// stays free of SDK types.
namespace CorvaneEQ {

using SpeakerBit = std::uint64_t;
using SpeakerArrangement = std::uint64_t;

inline constexpr SpeakerBit kSpeakerL = 1ull << 0;
inline constexpr SpeakerBit kSpeakerR = 1ull << 1;
inline constexpr SpeakerBit kSpeakerC = 1ull << 2;
inline constexpr SpeakerBit kSpeakerLfe = 1ull << 3;
inline constexpr SpeakerBit kSpeakerLs = 1ull << 4;
inline constexpr SpeakerBit kSpeakerRs = 1ull << 5;
inline constexpr SpeakerBit kSpeakerLc = 1ull << 6;
inline constexpr SpeakerBit kSpeakerRc = 1ull << 7;
inline constexpr SpeakerBit kSpeakerCs = 1ull << 8;
inline constexpr SpeakerBit kSpeakerSl = 1ull << 9;
inline constexpr SpeakerBit kSpeakerSr = 1ull << 10;
inline constexpr SpeakerBit kSpeakerTc = 1ull << 11;
inline constexpr SpeakerBit kSpeakerTfl = 1ull << 12;
inline constexpr SpeakerBit kSpeakerTfc = 1ull << 13;
inline constexpr SpeakerBit kSpeakerTfr = 1ull << 14;
inline constexpr SpeakerBit kSpeakerTrl = 1ull << 15;
inline constexpr SpeakerBit kSpeakerTrc = 1ull << 16;
inline constexpr SpeakerBit kSpeakerTrr = 1ull << 17;
inline constexpr SpeakerBit kSpeakerLfe2 = 1ull << 18;
inline constexpr SpeakerBit kSpeakerM = 1ull << 19;  // the one speaker of mono
inline constexpr SpeakerBit kSpeakerTsl = 1ull << 24;
inline constexpr SpeakerBit kSpeakerTsr = 1ull << 25;
inline constexpr SpeakerBit kSpeakerLcs = 1ull << 26;
inline constexpr SpeakerBit kSpeakerRcs = 1ull << 27;
inline constexpr SpeakerBit kSpeakerLw = 1ull << 59;
inline constexpr SpeakerBit kSpeakerRw = 1ull << 60;

inline constexpr SpeakerArrangement kArrangementMono = kSpeakerM;
inline constexpr SpeakerArrangement kArrangementStereo = kSpeakerL | kSpeakerR;

enum SpeakerGroup : std::uint8_t {
    kGroupFront = 0,
    kGroupCentre = 1,
    kGroupLfe = 2,
    kGroupSurround = 3,
    kGroupHeight = 4,
    kGroupMono = 5,  // the lane of a mono layout
};

struct SpeakerInfo {
    SpeakerBit bit;
    const char* name;
    std::uint8_t group;
    SpeakerBit partner;  // its stereo partner, 0 for none
    bool left;           // the left member of its pair
};

inline constexpr int kSpeakerCount = 25;

// The 25 known speakers in ascending bit order.
const std::array<SpeakerInfo, kSpeakerCount>& speakerTable();

// The row of a single speaker bit, or nullptr for a bit outside the table.
const SpeakerInfo* findSpeaker(SpeakerBit bit);

}  // namespace CorvaneEQ
