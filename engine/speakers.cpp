/*
 * Holds the constant table of speakers and looks up rows in it by bit. The table is built at
 * compile time and never changes, so references and pointers to its rows stay valid for the whole
 * run.
 */
#include "engine/speakers.h"

namespace CorvaneEQ {

namespace {

// The two rows of a pair name each other as partner and exactly one of them is marked left; a row
// without a partner has 0 and false. The mono speaker has no row here.
constexpr std::array<SpeakerInfo, kSpeakerCount> kTable{{
    {kSpeakerL, "L", kGroupFront, kSpeakerR, true},
    {kSpeakerR, "R", kGroupFront, kSpeakerL, false},
    {kSpeakerC, "C", kGroupCentre, 0, false},
    {kSpeakerLfe, "LFE", kGroupLfe, 0, false},
    {kSpeakerLs, "Ls", kGroupSurround, kSpeakerRs, true},
    {kSpeakerRs, "Rs", kGroupSurround, kSpeakerLs, false},
    {kSpeakerLc, "Lc", kGroupFront, kSpeakerRc, true},
    {kSpeakerRc, "Rc", kGroupFront, kSpeakerLc, false},
    {kSpeakerCs, "Cs", kGroupSurround, 0, false},
    {kSpeakerSl, "Sl", kGroupSurround, kSpeakerSr, true},
    {kSpeakerSr, "Sr", kGroupSurround, kSpeakerSl, false},
    {kSpeakerTc, "Tc", kGroupHeight, 0, false},
    {kSpeakerTfl, "Tfl", kGroupHeight, kSpeakerTfr, true},
    {kSpeakerTfc, "Tfc", kGroupHeight, 0, false},
    {kSpeakerTfr, "Tfr", kGroupHeight, kSpeakerTfl, false},
    {kSpeakerTrl, "Trl", kGroupHeight, kSpeakerTrr, true},
    {kSpeakerTrc, "Trc", kGroupHeight, 0, false},
    {kSpeakerTrr, "Trr", kGroupHeight, kSpeakerTrl, false},
    {kSpeakerLfe2, "LFE2", kGroupLfe, 0, false},
    {kSpeakerTsl, "Tsl", kGroupHeight, kSpeakerTsr, true},
    {kSpeakerTsr, "Tsr", kGroupHeight, kSpeakerTsl, false},
    {kSpeakerLcs, "Lcs", kGroupSurround, kSpeakerRcs, true},
    {kSpeakerRcs, "Rcs", kGroupSurround, kSpeakerLcs, false},
    {kSpeakerLw, "Lw", kGroupFront, kSpeakerRw, true},
    {kSpeakerRw, "Rw", kGroupFront, kSpeakerLw, false},
}};

}  // namespace

const std::array<SpeakerInfo, kSpeakerCount>& speakerTable() { return kTable; }

const SpeakerInfo* findSpeaker(SpeakerBit bit) {
    for (const SpeakerInfo& s : kTable) {
        // The whole value is compared, so 0 or a combination of bits such as L | R finds nothing.
        if (s.bit == bit) return &s;
    }
    return nullptr;
}

}  // namespace CorvaneEQ
