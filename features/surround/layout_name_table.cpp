/*
 * Turns a speaker-arrangement mask into the text the page shows, by a linear search of one
 * constant table, with a channel count made from the mask as the fallback.
 */
#include "features/surround/layout_name_table.h"

#include <bit>

namespace CorvaneEQ {

namespace {

// In each row the speaker count equals the number of bits set in the mask: 0x3F has six bits and
// is "5.1" with 6. Keep that when adding a row.
constexpr LayoutName kRows[] = {
    {0x80000, 1, "Mono"},
    {0x3, 2, "Stereo"},
    {0x7, 3, "3.0"},
    {0xF, 4, "3.1"},
    {0x33, 4, "4.0"},
    {0x3B, 5, "4.1"},
    {0x107, 4, "4.0 LCRS"},
    {0x10F, 5, "4.1 LCRS"},
    {0x37, 5, "5.0"},
    {0x3F, 6, "5.1"},
    {0x137, 6, "6.0"},
    {0x13F, 7, "6.1"},
    {0x633, 6, "6.0 Music"},
    {0x63B, 7, "6.1 Music"},
    {0x637, 7, "7.0"},
    {0x63F, 8, "7.1"},
    {0xF7, 7, "7.0 Cine"},
    {0xFF, 8, "7.1 Cine"},
    {0x5037, 7, "5.0.2"},
    {0x503F, 8, "5.1.2"},
    {0x3000037, 7, "5.0.2"},
    {0x300003F, 8, "5.1.2"},
    {0x2D037, 9, "5.0.4"},
    {0x2D03F, 10, "5.1.4"},
    {0x3000637, 9, "7.0.2"},
    {0x300063F, 10, "7.1.2"},
    {0x5637, 9, "7.0.2"},
    {0x563F, 10, "7.1.2"},
    {0x15637, 10, "7.0.3"},
    {0x5563F, 12, "7.2.3"},
    {0x2D637, 11, "7.0.4"},
    {0x2D63F, 12, "7.1.4"},
    {0x302D637, 13, "7.0.6"},
    {0x302D63F, 14, "7.1.6"},
    {0x2D6F7, 13, "9.0.4"},
    {0x2D6FF, 14, "9.1.4"},
    {0x180000000002D637, 13, "9.0.4"},
    {0x180000000002D63F, 14, "9.1.4"},
    {0x302D6F7, 15, "9.0.6"},
    {0x302D6FF, 16, "9.1.6"},
};

}  // namespace

std::span<const LayoutName> LayoutNameTable::rows() { return kRows; }

std::string LayoutNameTable::nameOf(std::uint64_t arrangement) {
    // The whole mask must match; a subset of a row's speakers does not count.
    for (const LayoutName& row : kRows)
        if (row.arrangement == arrangement) return row.name;
    // 0x13 has no row and three bits, so it gives "3 ch".
    return std::to_string(std::popcount(arrangement)) + " ch";
}

}  // namespace CorvaneEQ
